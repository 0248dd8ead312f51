#include "gravacao.hpp"

#include "apoio.hpp"
#include "modulo.hpp"

namespace lancador {

using quorv::com;

namespace {

// Best effort: a temporary file that cannot be removed is left behind rather
// than hiding the error that brought us here.
void remover_temporario(const py::object &temporario) {
    if (temporario.is_none()) return;
    try {
        temporario.attr("unlink")("missing_ok"_a = true);
    } catch (py::error_already_set &erro) {
        if (!erro.matches(PyExc_OSError)) throw;
    }
}

}  // namespace

void gravar_atomico(const Globais &g, const py::object &alvo, const py::bytes &dados,
                    const char *prefixo) {
    py::object tempfile = quorv::importar("tempfile");
    py::object temporario = py::none();
    try {
        py::object arquivo = tempfile.attr("NamedTemporaryFile")(
            "wb", "dir"_a = alvo.attr("parent"), "prefix"_a = prefixo, "suffix"_a = ".tmp",
            "delete"_a = false);
        com(arquivo, [&](const py::object &f) {
            temporario = g["Path"](f.attr("name"));
            f.attr("write")(dados);
            f.attr("flush")();
            g["os"].attr("fsync")(f.attr("fileno")());
        });
        g["os"].attr("replace")(temporario, alvo);
    } catch (...) {
        remover_temporario(temporario);
        throw;
    }
    // The rename consumed it, unless os.replace left its source behind.
    remover_temporario(temporario);
}

}  // namespace lancador
