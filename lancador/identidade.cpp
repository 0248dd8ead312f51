#include "identidade.hpp"

#include "apoio.hpp"
#include "disposicao.hpp"
#include "gravacao.hpp"
#include "modulo.hpp"

namespace lancador {

using quorv::eh_um;
using quorv::igual;
using quorv::verdadeiro;

namespace {

// `MARCO = "M18.40"` at the very start of a line of the package's __init__.py.
constexpr const char *kMarco = R"re(^MARCO\s*=\s*["']([^"']+)["'])re";

// The version named in velquintor/__init__.py, or none.
py::object versao_do_pacote(const py::object &raiz) {
    try {
        py::object texto = ler_utf8(init_do_controlador(raiz));
        py::object re = quorv::importar("re");
        py::object achado = re.attr("search")(kMarco, texto, re.attr("M"));
        return achado.is_none() ? py::none() : achado.attr("group")(1);
    } catch (py::error_already_set &erro) {
        if (eh_um(erro, PyExc_OSError, PyExc_ValueError)) return py::none();
        throw;
    }
}

// First line of VERSAO.txt, stripped; a file that cannot be opened falls back
// to the package's own mark, an empty first line does not.
py::object versao_instalada(const Globais &g, const py::object &raiz_dada) {
    py::object raiz = g["Path"](raiz_dada);
    py::object texto;
    try {
        texto = ler_utf8(raiz / py::str(disposicao::kArquivoVersao));
    } catch (py::error_already_set &erro) {
        if (!erro.matches(PyExc_OSError)) throw;
        return versao_do_pacote(raiz);
    }
    // Read with universal newlines: every line end is "\n" by now.
    py::object versao = texto.attr("partition")("\n")[py::int_(0)].attr("strip")();
    return verdadeiro(versao) ? versao : py::none();
}

// The first "publicada <digits>" line after line 1, as an integer.
py::object publicacao_instalada(const Globais &g, const py::object &raiz) {
    py::object linhas;
    try {
        linhas =
            ler_utf8(g["Path"](raiz) / py::str(disposicao::kArquivoVersao)).attr("splitlines")();
    } catch (py::error_already_set &erro) {
        if (eh_um(erro, PyExc_OSError, PyExc_ValueError)) return py::none();
        throw;
    }
    const size_t total = py::len(linhas);
    for (size_t i = 1; i < total; ++i) {
        py::list palavras = linhas[py::int_(i)].attr("split")();
        if (py::len(palavras) == 2 && igual(palavras[0], "publicada") &&
            verdadeiro(palavras[1].attr("isdigit")()))
            return py::int_(palavras[1]);
    }
    return py::none();
}

// "<versao>@<publicada>" when both are known, else `versao` unchanged.
py::object identidade(const py::object &versao, const py::object &publicada) {
    if (!verdadeiro(versao) || !verdadeiro(publicada)) return versao;
    py::object texto = quorv::formatado(versao);
    return texto + py::str("@") + quorv::formatado(publicada);
}

py::object identidade_instalada(const Globais &g, const py::object &raiz) {
    py::object versao = g["versao_instalada"](raiz);
    py::object publicada = g["publicacao_instalada"](raiz);
    return g["identidade"](versao, publicada);
}

py::object lista_ruins(const Globais &g, const py::object &raiz) {
    return g["Path"](raiz) / g["VERSOES"] / g["RUINS"];
}

// The entries of the list as the launcher writes it: the texts of a JSON
// array (or the keys of an object); anything else in it is passed over. A
// list that cannot be read or parsed counts as empty.
py::object ruins(const Globais &g, const py::object &raiz) {
    py::object valor;
    try {
        valor = g["json"].attr("loads")(ler_utf8(lista_ruins(g, raiz)));
    } catch (py::error_already_set &erro) {
        if (eh_um(erro, PyExc_OSError, PyExc_ValueError)) return py::set();
        throw;
    }
    if (py::isinstance<py::dict>(valor)) return py::set(valor);
    py::set entradas;
    if (!py::isinstance<py::list>(valor)) return entradas;
    for (auto entrada : valor) {
        if (py::isinstance<py::str>(entrada)) entradas.add(entrada);
    }
    return entradas;
}

// Adds `versao` to the list. The list is replaced in one rename, so a write
// that fails half-way leaves the former list whole.
void marcar_ruim(const Globais &g, const py::object &raiz, const py::object &versao) {
    py::object pasta = g["Path"](raiz) / g["VERSOES"];
    pasta.attr("mkdir")("parents"_a = true, "exist_ok"_a = true);
    py::object conjunto = g["ruins"](raiz);
    conjunto.attr("add")(versao);
    py::object ordenada = quorv::importar("builtins").attr("sorted")(conjunto);
    py::object texto = g["json"].attr("dumps")(ordenada);
    gravar_atomico(g, lista_ruins(g, raiz), texto.attr("encode")("utf-8"), ".ruins-");
}

}  // namespace

void init_identidade(py::module_ &m) {
    quorv::definir(m, "versao_instalada", versao_instalada, py::arg("raiz"),
                   "The installed version, or None.");
    quorv::definir(m, "publicacao_instalada", publicacao_instalada, py::arg("raiz"),
                   "The installed publication time, or None.");
    m.def("identidade", &identidade, py::arg("versao"), py::arg("publicada") = py::none(),
          "The release identity \"<versao>@<publicada>\", or `versao` when either is missing.");
    quorv::definir(m, "identidade_instalada", identidade_instalada, py::arg("raiz"),
                   "The identity of the installed release, or None.");
    quorv::definir(m, "ruins", ruins, py::arg("raiz"), "The set of releases marked bad.");
    quorv::definir(m, "marcar_ruim", marcar_ruim, py::arg("raiz"), py::arg("versao"),
                   "Adds `versao` to the list of bad releases.");
}

}  // namespace lancador
