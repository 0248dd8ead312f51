// What the module's binding files share: the pybind11 alias and its literals
// ("nome"_a = valor), the globals view, the binder and the runtime helpers.
#pragma once

#include <pybind11/pybind11.h>

#include "ligar.hpp"
#include "runtime.hpp"

namespace lancador {

namespace py = pybind11;
using namespace pybind11::literals;
using quorv::Globais;

// The text of `arquivo`, read as UTF-8 with universal newlines.
inline py::object ler_utf8(const py::object &arquivo) {
    return arquivo.attr("read_text")("encoding"_a = "utf-8");
}

}  // namespace lancador
