// What the modules' functions share: their view of the module's globals and
// small helpers for calling the runtime.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

#include "modulo.hpp"

namespace quorv {

// The module's globals, looked up by name each time a function runs, so that
// a global rebound after initialisation takes effect at once.
class Globais {
public:
    explicit Globais(const pybind11::module_ &m) : dicionario_(m.attr("__dict__")) {}

    // The global `nome`; NameError when it is not bound.
    pybind11::object operator[](const char *nome) const;

private:
    pybind11::dict dicionario_;
};

// `from modulo import nome`: a module that lacks the name fails with
// ImportError, as the import statement does, not with AttributeError.
pybind11::object importar_nome(const char *modulo, const char *nome);

// getattr(objeto, nome, None): only a missing attribute gives none.
pybind11::object atributo_ou_none(const pybind11::handle &objeto, const char *nome);

// `raise erro`: an object that is no exception gives the runtime's TypeError.
[[noreturn]] void levantar(const pybind11::object &erro);

// `raise erro from causa`.
[[noreturn]] void levantar_encadeado(const pybind11::object &erro,
                                     pybind11::error_already_set &causa);

// `raise tipo(str(causa)) from causa`.
[[noreturn]] void levantar_de(const pybind11::handle &tipo, pybind11::error_already_set &causa);

// Gives `novo`, raised while `erro` was being handled, `erro` as its context
// unless it already has one, as an except clause would.
void no_contexto_de(pybind11::error_already_set &novo, const pybind11::handle &erro);

// Runs `corpo` as the body of an except clause handling `erro`.
template <class Corpo>
auto tratando(const pybind11::handle &erro, Corpo &&corpo) -> decltype(corpo()) {
    try {
        return std::forward<Corpo>(corpo)();
    } catch (pybind11::error_already_set &novo) {
        no_contexto_de(novo, erro);
        throw;
    }
}

// An HTTP answer that http.client cannot read (cut short, no status line, a
// line too long) is no usable answer. What it raises before anything is sent
// (an address it refuses, a connection used out of turn) is not about the
// answer.
bool resposta_cortada(const pybind11::error_already_set &erro);

// urllib.request.Request (of the package `urllib` given) posting `dados`
// (JSON bytes) to `endereco` with the headers the update server expects.
pybind11::object pedido_json(const pybind11::object &urllib, const pybind11::object &endereco,
                             const pybind11::object &dados);

// What a request function does: posts `corpo` to the base address `url` +
// `caminho` through the runtime's package `urllib`.
using Pedido = pybind11::object (*)(const Globais &g, const pybind11::object &url,
                                    const pybind11::object &urllib, const pybind11::object &caminho,
                                    const pybind11::object &corpo);

// A request function f(caminho, corpo), named `nome`, that runs `pedir` for
// `url` with the runtime's urllib, imported once when the function is made.
pybind11::cpp_function funcao_de_pedido(const Globais &g, const pybind11::object &url,
                                        const char *nome, const char *doc, Pedido pedir);

// f"{valor}": the runtime's default formatting.
pybind11::object formatado(const pybind11::handle &valor);

// `a, b = valor`, with the runtime's errors for anything but a pair.
std::pair<pybind11::object, pybind11::object> par(const pybind11::object &valor);

// The truth value of `valor`, as `if valor:` takes it.
bool verdadeiro(const pybind11::handle &valor);

// `item in sequencia`, with the runtime's fallback to iteration.
bool contem(const pybind11::handle &sequencia, const pybind11::handle &item);

// `valor == texto`, as the runtime compares them.
bool igual(const pybind11::handle &valor, const char *texto);

// True when the error is an instance of one of the runtime's `tipos`.
template <class... Tipos>
bool eh_um(const pybind11::error_already_set &erro, Tipos... tipos) {
    return (erro.matches(tipos) || ...);
}

// `with gerente as recurso: corpo(recurso)`.
template <class Corpo>
void com(const pybind11::object &gerente, Corpo &&corpo) {
    pybind11::object entrar = gerente.attr("__enter__");
    pybind11::object sair = gerente.attr("__exit__");
    pybind11::object recurso = entrar();
    try {
        std::forward<Corpo>(corpo)(recurso);
    } catch (pybind11::error_already_set &erro) {
        // An error raised in C code has no traceback yet: __exit__ gets None.
        auto ou_none = [](const pybind11::object &o) { return o ? o : pybind11::none(); };
        if (!verdadeiro(sair(ou_none(erro.type()), ou_none(erro.value()), ou_none(erro.trace()))))
            throw;
        return;
    }
    sair(pybind11::none(), pybind11::none(), pybind11::none());
}

}  // namespace quorv
