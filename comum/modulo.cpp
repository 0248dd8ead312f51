#include "modulo.hpp"

namespace py = pybind11;

namespace quorv {

int executar_modulo(PyObject *modulo, Inicializador inicializar) noexcept {
    try {
        py::detail::get_internals();
        auto m = py::reinterpret_borrow<py::module_>(modulo);
        inicializar(m);
        return 0;
    } catch (...) {
        traduzir_excecao();
        return -1;
    }
}

// As pybind11's dispatcher does: a Python error is restored as it is; any
// other exception goes to the module-local translators, then to the global
// ones, the last of which is pybind11's own (builtin_exception, the standard
// exceptions, then RuntimeError).
void traduzir_excecao() noexcept {
    try {
        throw;
    } catch (py::error_already_set &e) {
        e.restore();
    } catch (...) {
        if (py::detail::apply_exception_translators(
                py::detail::get_local_internals().registered_exception_translators))
            return;
        if (py::detail::apply_exception_translators(
                py::detail::get_internals().registered_exception_translators))
            return;
        PyErr_SetString(PyExc_SystemError, "Exception escaped from default exception translator!");
    }
}

}  // namespace quorv
