// Recovery finishes or undoes an interrupted swap as its journal says;
// rollback puts the previous release back under a journal of its own. Both
// only rename, so running them again after an interruption is safe.
#include "recuperacao.hpp"

#include <vector>

#include "apoio.hpp"
#include "disposicao.hpp"
#include "falhas.hpp"

namespace lancador {

using quorv::contem;
using quorv::eh_um;
using quorv::verdadeiro;

namespace {

constexpr const char *kDiarioInvalido = "invalid update recovery journal; files preserved";

// Adds `ident` to the bad-release list when it names a release (a non-empty
// text).
void marcar_se_nomeada(const Globais &g, const py::object &raiz, const py::object &ident) {
    if (py::isinstance<py::str>(ident) && verdadeiro(ident)) g["marcar_ruim"](raiz, ident);
}

struct Diario {
    py::list existiam;
    py::object ruim;
};

// The journal as written by _gravar_troca, or ValueError / OSError.
Diario ler_diario(const Globais &g, const py::object &arquivo) {
    py::object valor = g["json"].attr("loads")(ler_utf8(arquivo));
    if (!py::isinstance<py::dict>(valor)) recusar("invalid journal");
    py::dict objeto = valor;
    constexpr const char *kCampos = "invalid journal fields";
    py::object existiam = objeto.attr("get")("existiam");
    if (!py::isinstance<py::list>(existiam)) recusar(kCampos);

    py::set permitidos;
    for (const auto &item : itens_de_codigo(g["CODIGO"])) permitidos.add(item);
    py::set vistos;
    for (auto nome : existiam) {
        if (!py::isinstance<py::str>(nome) || !permitidos.contains(nome)) recusar(kCampos);
    }
    for (auto nome : existiam) {
        if (vistos.contains(nome)) recusar(kCampos);
        vistos.add(nome);
    }
    py::object ruim = objeto.attr("get")("ruim");
    if (!ruim.is_none() && !py::isinstance<py::str>(ruim)) recusar(kCampos);
    return Diario{existiam, ruim};
}

py::object recuperar_instalacao(const Globais &g, const py::object &raiz_dada) {
    py::object raiz = g["Path"](raiz_dada);
    py::object versoes = raiz / g["VERSOES"];
    py::object arquivo = versoes / g["TROCA"];
    if (!eh_arquivo(arquivo)) return py::none();

    Diario diario;
    try {
        diario = ler_diario(g, arquivo);
    } catch (py::error_already_set &erro) {
        if (eh_um(erro, PyExc_OSError, PyExc_ValueError))
            levantar_de(g["ErroDiarioRecuperacao"], kDiarioInvalido, erro);
        throw;
    }

    py::object anterior = versoes / py::str(disposicao::kAnterior);
    py::object ruim = versoes / py::str(disposicao::kRuim);
    remover_arvore(g, ruim);
    for (const auto &item : itens_de_codigo(g["CODIGO"])) {
        if (contem(diario.existiam, item)) {
            if (!existe(anterior / item)) continue;
            g["_mover"](raiz / item, ruim / item);
            g["_mover"](anterior / item, raiz / item);
        } else {
            g["_mover"](raiz / item, ruim / item);
        }
    }
    for (auto novo : versoes.attr("glob")(py::str("*") + py::str(disposicao::kSufixoNovo)))
        remover_arvore(g, py::reinterpret_borrow<py::object>(novo));
    marcar_se_nomeada(g, raiz, diario.ruim);
    g["_apagar"](arquivo);
    return py::str(py::len(diario.existiam) != 0 ? "restaurada" : "limpa");
}

bool reverter(const Globais &g, const py::object &raiz_dada, const py::object &ruim_ident) {
    py::object raiz = g["Path"](raiz_dada);
    py::object versoes = raiz / g["VERSOES"];
    py::object anterior = versoes / py::str(disposicao::kAnterior);
    py::object ruim = versoes / py::str(disposicao::kRuim);
    if (!eh_pasta(anterior / py::str(disposicao::kPacoteControlador))) return false;

    remover_arvore(g, ruim);
    const std::vector<py::object> itens = itens_de_codigo(g["CODIGO"]);
    py::list existiam;
    for (const auto &item : itens) {
        if (existe(anterior / item)) existiam.append(item);
    }
    g["_gravar_troca"](raiz, g["versao_instalada"](anterior), existiam, ruim_ident);
    for (const auto &item : itens) {
        g["_mover"](raiz / item, ruim / item);
        g["_mover"](anterior / item, raiz / item);
    }
    // Marked before the journal goes: until then a death leaves the mark to
    // the next start's recovery.
    marcar_se_nomeada(g, raiz, ruim_ident);
    g["_apagar"](versoes / g["TROCA"]);
    return true;
}

}  // namespace

void init_recuperacao(py::module_ &m) {
    quorv::definir(m, "recuperar_instalacao", recuperar_instalacao, py::arg("raiz"),
                   "Finishes or undoes an interrupted swap: \"restaurada\", \"limpa\", or None "
                   "without a journal.");
    quorv::definir(m, "reverter", reverter, py::arg("raiz"), py::arg("ruim_ident") = py::none(),
                   "Puts the previous release back and sets the current one aside; False "
                   "without one.");
}

}  // namespace lancador
