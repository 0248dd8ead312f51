// Multi-phase initialisation for the project's extension modules.
//
// The import system creates the module object and sets __file__ before the
// exec slot runs, so an initialiser can read its own file. pybind11 is used
// inside the slot on the module object the runtime made.
#pragma once

#include <pybind11/pybind11.h>

namespace quorv {

using Inicializador = void (*)(pybind11::module_ &);

// Runs `inicializar` on the module; a raised error becomes the import's error.
int executar_modulo(PyObject *modulo, Inicializador inicializar) noexcept;

// Inside a catch block of a C entry point (the exec slot, a method made with
// the C API): sets the Python error for the C++ exception being handled, the
// one pybind11 would set had it left a bound function.
void traduzir_excecao() noexcept;

// Imports a module by name, as `import nome` would.
inline pybind11::module_ importar(const char *nome) { return pybind11::module_::import(nome); }

}  // namespace quorv

// Defines PyInit_<nome> for a module whose body is `inicializar`.
#define QUORV_MODULO(nome, inicializar)                                            \
    static int quorv_exec_##nome(PyObject *modulo) {                               \
        return ::quorv::executar_modulo(modulo, inicializar);                      \
    }                                                                              \
    static PyModuleDef_Slot quorv_slots_##nome[] = {                               \
        {Py_mod_exec, reinterpret_cast<void *>(quorv_exec_##nome)}, {0, nullptr}}; \
    static PyModuleDef quorv_def_##nome = {                                        \
        PyModuleDef_HEAD_INIT, #nome,   nullptr, 0,      nullptr,                  \
        quorv_slots_##nome,    nullptr, nullptr, nullptr};                         \
    extern "C" PyMODINIT_FUNC PyInit_##nome() { return PyModuleDef_Init(&quorv_def_##nome); }
