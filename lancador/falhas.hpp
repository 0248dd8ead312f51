// Raising the module's own error classes from C++.
#pragma once

#include <pybind11/pybind11.h>

#include "runtime.hpp"

namespace lancador {

// `raise classe(texto)`.
[[noreturn]] inline void levantar(const pybind11::object &classe, const char *texto) {
    quorv::levantar(classe(texto));
}

// `raise classe(texto) from causa`.
[[noreturn]] inline void levantar_de(const pybind11::object &classe, const char *texto,
                                     pybind11::error_already_set &causa) {
    quorv::levantar_encadeado(classe(texto), causa);
}

// `raise ValueError()`: a bare refusal that a guard further out turns into
// the caller's own error.
[[noreturn]] inline void recusar() {
    PyErr_SetNone(PyExc_ValueError);
    throw pybind11::error_already_set();
}

}  // namespace lancador
