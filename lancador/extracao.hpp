#pragma once

#include <pybind11/pybind11.h>

#include "runtime.hpp"

namespace lancador {

// extrair: the regular files of the code items from a package, and nothing
// else.
void init_extracao(pybind11::module_ &m);

// The package `dados` (gzip-compressed tar bytes) opened for reading, as a
// tarfile.TarFile.
pybind11::object abrir_pacote(const quorv::Globais &g, const pybind11::object &dados);

// Whether `erro` is one the runtime raises for package bytes it cannot
// unpack: tarfile.TarError, EOFError (gzip data cut off) or zlib.error.
bool pacote_ilegivel(const quorv::Globais &g, const pybind11::error_already_set &erro);

}  // namespace lancador
