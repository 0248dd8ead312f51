// Binding the modules' functions that read the module's globals.
//
// Such a function is plain C++: its first parameter is the globals view
// (`const Globais &g`), the others are Python objects. `definir` binds it
// under its Python name with the globals made from the module once, at
// binding time, and passed in front of whatever Python gives. Argument
// names, defaults and the docstring go to pybind11 as they would to m.def,
// and the signature pybind11 writes is the function's own, each parameter
// taken by value (`raiz: object`) and the return type as declared.
#pragma once

#include <pybind11/pybind11.h>

#include <type_traits>
#include <utility>

#include "runtime.hpp"

namespace quorv {

// `f` with the globals `g` bound in front.
template <class R, class... A>
auto com_globais(const Globais &g, R (*f)(const Globais &, A...)) {
    return [g, f](std::decay_t<A>... a) -> R { return f(g, std::move(a)...); };
}

// m.def(nome, ...) for a function of the module's globals.
template <class R, class... A, class... Extra>
void definir(pybind11::module_ &m, const char *nome, R (*f)(const Globais &, A...),
             const Extra &...extra) {
    m.def(nome, com_globais(Globais(m), f), extra...);
}

// The same, bound as the method `nome` of `classe`, a plain Python class the
// module `m` makes: `self` comes first among f's Python parameters.
template <class R, class... A, class... Extra>
void definir_metodo(const pybind11::module_ &m, const pybind11::object &classe, const char *nome,
                    R (*f)(const Globais &, A...), const Extra &...extra) {
    classe.attr(nome) = pybind11::cpp_function(com_globais(Globais(m), f), pybind11::name(nome),
                                               pybind11::is_method(classe), extra...);
}

}  // namespace quorv
