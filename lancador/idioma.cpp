#include "idioma.hpp"

#include "apoio.hpp"
#include "disposicao.hpp"
#include "gravacao.hpp"

namespace lancador {

using quorv::eh_um;
using quorv::igual;

namespace {

// Only "pt" selects Portuguese; anything else, or no readable file, English.
py::str login_language(const Globais &g, const py::object &root) {
    py::object arquivo = g["Path"](root) / py::str(disposicao::kArquivoIdioma);
    py::object texto;
    try {
        texto = ler_utf8(arquivo);
    } catch (py::error_already_set &erro) {
        if (eh_um(erro, PyExc_OSError, PyExc_UnicodeError)) return py::str("en");
        throw;
    }
    return py::str(igual(texto.attr("strip")(), "pt") ? "pt" : "en");
}

// Exactly two bytes, no line end.
void save_login_language(const Globais &g, const py::object &root, const py::object &lang) {
    py::object arquivo = g["Path"](root) / py::str(disposicao::kArquivoIdioma);
    py::bytes dados(igual(lang, "pt") ? "pt" : "en");
    gravar_atomico(g, arquivo, dados, ".idioma-");
}

}  // namespace

void init_idioma(py::module_ &m) {
    quorv::definir(m, "login_language", login_language, py::arg("root"),
                   "The saved language code under `root`: \"pt\" or \"en\".");
    quorv::definir(m, "save_login_language", save_login_language, py::arg("root"), py::arg("lang"),
                   "Saves the language code `lang` under `root`.");
}

}  // namespace lancador
