// Raising the module's own error classes from C++, and the refusals that a
// guard further out turns into one of them.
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

// `raise ValueError()`.
[[noreturn]] inline void recusar() {
    PyErr_SetNone(PyExc_ValueError);
    throw pybind11::error_already_set();
}

// `raise ValueError(texto)`: the text stays with the cause of the error the
// guard raises.
[[noreturn]] inline void recusar(const char *texto) {
    PyErr_SetString(PyExc_ValueError, texto);
    throw pybind11::error_already_set();
}

}  // namespace lancador
