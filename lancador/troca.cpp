// Installation by folder swap: the new release is unpacked beside the old
// one, the journal is on disk before the first rename, and a failed rename
// puts everything back before the error is reported.
#include "troca.hpp"

#include <algorithm>
#include <climits>

#include "apoio.hpp"
#include "disposicao.hpp"
#include "extracao.hpp"
#include "falhas.hpp"
#include "gravacao.hpp"
#include "modulo.hpp"

namespace lancador {

using quorv::contem;
using quorv::verdadeiro;

namespace {

constexpr const char *kIncompleto =
    "o pacote não tem o código inteiro (velquintor, planos e recursos)";
constexpr const char *kIlegivel = "o pacote baixado não pode ser lido";
constexpr const char *kVersaoComposta = "a versão do pacote não é um nome de pasta simples";

// The count as range() takes it: an integer, else the runtime's TypeError.
long long inteiro(const py::object &valor) {
    auto indice = py::reinterpret_steal<py::object>(PyNumber_Index(valor.ptr()));
    if (!indice) throw py::error_already_set();
    int excesso = 0;
    long long n = PyLong_AsLongLongAndOverflow(indice.ptr(), &excesso);
    if (excesso) return excesso > 0 ? LLONG_MAX : LLONG_MIN;
    if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
    return n;
}

void mover(const Globais &g, const py::object &origem_dada, const py::object &destino_dado,
           const py::object &tentativas_dadas, const py::object &dormir) {
    py::object origem = g["Path"](origem_dada);
    if (!existe(origem)) return;
    py::object destino = g["Path"](destino_dado);
    destino.attr("parent").attr("mkdir")("parents"_a = true, "exist_ok"_a = true);
    // At least one try: a move that was never tried must not pass for done.
    const long long tentativas = std::max<long long>(1, inteiro(tentativas_dadas));
    for (long long n = 0;; ++n) {
        try {
            g["os"].attr("replace")(origem, destino);
            return;
        } catch (py::error_already_set &erro) {
            if (!erro.matches(PyExc_PermissionError) || n + 1 >= tentativas) throw;
        }
        dormir(g["PAUSA_MOVER_S"]);
    }
}

// A test of the path that cannot look (stat refused) answers false, as
// newer runtimes' Path tests do.
bool teste_calado(const py::object &caminho, const char *teste) {
    try {
        return verdadeiro(caminho.attr(teste)());
    } catch (py::error_already_set &erro) {
        if (!erro.matches(PyExc_OSError)) throw;
        return false;
    }
}

void apagar(const Globais &g, const py::object &caminho_dado) {
    py::object caminho = g["Path"](caminho_dado);
    if (teste_calado(caminho, "is_dir")) {
        remover_arvore(g, caminho);
    } else if (teste_calado(caminho, "exists")) {
        try {
            caminho.attr("unlink")();
        } catch (py::error_already_set &erro) {
            if (!erro.matches(PyExc_OSError)) throw;
        }
    }
}

bool instalacao_completa(const Globais &g, const py::object &raiz_dada) {
    py::object raiz = g["Path"](raiz_dada);
    for (auto pasta : g["CODIGO"]) {
        if (!eh_pasta(raiz / pasta)) return false;
    }
    return tem_controlador(raiz);
}

void gravar_troca(const Globais &g, const py::object &raiz, const py::object &versao,
                  const py::object &existiam, const py::object &ruim) {
    py::object pasta = g["Path"](raiz) / g["VERSOES"];
    pasta.attr("mkdir")("parents"_a = true, "exist_ok"_a = true);
    py::dict diario;
    diario["versao"] = versao;
    diario["existiam"] = existiam;
    diario["ruim"] = ruim;
    py::object texto = g["json"].attr("dumps")(diario);
    gravar_atomico(g, pasta / g["TROCA"], texto.attr("encode")("utf-8"), ".troca-");
}

// `versao` names a folder inside _versoes: it must stay a single name there.
void conferir_nome_de_versao(const Globais &g, const py::object &versao) {
    py::str nome = py::str(versao);
    for (const char *proibido : {"/", "\\", ":"}) {
        if (contem(nome, py::str(proibido))) levantar(g["ErroPacote"], kVersaoComposta);
    }
}

// OSError(errno.<nome>, its text, caminho).
[[noreturn]] void erro_de_sistema(const Globais &g, const char *nome, const py::object &caminho) {
    py::object codigo = quorv::importar("errno").attr(nome);
    py::tuple argumentos =
        py::make_tuple(codigo, g["os"].attr("strerror")(codigo), py::str(caminho));
    PyErr_SetObject(PyExc_OSError, argumentos.ptr());
    throw py::error_already_set();
}

// _anterior emptied: whatever it held is gone. A leftover that could not be
// removed would later pass for a copy of the release being replaced.
void esvaziar_anterior(const Globais &g, const py::object &anterior) {
    remover_arvore(g, anterior);
    anterior.attr("mkdir")("parents"_a = true, "exist_ok"_a = true);
    if (py::len(g["os"].attr("listdir")(anterior)) == 0) return;
    erro_de_sistema(g, "ENOTEMPTY", anterior);
}

// <versao>.novo gone before the package is unpacked there. A leftover that
// could not be removed would be installed with the package, and a link in
// place of the folder would take the package outside _versoes.
void limpar_novo(const Globais &g, const py::object &novo) {
    if (verdadeiro(novo.attr("is_symlink")()))
        novo.attr("unlink")();
    else
        remover_arvore(g, novo);
    if (verdadeiro(g["os"].attr("path").attr("lexists")(novo))) erro_de_sistema(g, "EEXIST", novo);
}

// The renames of the swap, undone when one of them fails with an OSError. Any other error leaves
// the journal to the next start's recovery.
void trocar(const Globais &g, const py::object &raiz, const py::object &novo,
            const py::object &anterior, const std::vector<py::object> &itens,
            const py::object &diario) {
    std::vector<py::object> movidos, colocados;
    try {
        for (const auto &item : itens) {
            if (!existe(raiz / item)) continue;
            g["_mover"](raiz / item, anterior / item);
            movidos.push_back(item);
        }
        for (const auto &item : itens) {
            if (!existe(novo / item)) continue;
            g["_mover"](novo / item, raiz / item);
            colocados.push_back(item);
        }
    } catch (py::error_already_set &erro) {
        if (!erro.matches(PyExc_OSError)) throw;
        quorv::tratando(erro.value(), [&] {
            for (const auto &item : colocados) g["_apagar"](raiz / item);
            for (const auto &item : movidos) {
                g["_apagar"](raiz / item);
                g["_mover"](anterior / item, raiz / item);
            }
            g["_apagar"](diario);
        });
        throw;
    }
}

// extrair, with an archive it cannot read refused as a package error.
void desempacotar(const Globais &g, const py::object &dados, const py::object &novo) {
    try {
        g["extrair"](dados, novo);
    } catch (py::error_already_set &erro) {
        if (pacote_ilegivel(g, erro)) levantar_de(g["ErroPacote"], kIlegivel, erro);
        throw;
    }
}

void instalar(const Globais &g, const py::object &raiz_dada, const py::object &versao,
              const py::object &dados) {
    conferir_nome_de_versao(g, versao);
    py::object raiz = g["Path"](raiz_dada);
    py::object versoes = raiz / g["VERSOES"];
    py::object novo = versoes / py::str("{}{}").format(versao, disposicao::kSufixoNovo);
    py::object anterior = versoes / py::str(disposicao::kAnterior);
    const std::vector<py::object> itens = itens_de_codigo(g["CODIGO"]);

    limpar_novo(g, novo);
    try {
        desempacotar(g, dados, novo);
        if (!verdadeiro(g["instalacao_completa"](novo))) levantar(g["ErroPacote"], kIncompleto);
        esvaziar_anterior(g, anterior);

        py::list existiam;
        for (const auto &item : itens) {
            if (existe(raiz / item)) existiam.append(item);
        }
        g["_gravar_troca"](raiz, versao, existiam);
        py::object diario = versoes / g["TROCA"];
        trocar(g, raiz, novo, anterior, itens, diario);
        g["_apagar"](diario);
    } catch (...) {
        remover_arvore(g, novo);
        throw;
    }
    remover_arvore(g, novo);
}

}  // namespace

void init_troca(py::module_ &m) {
    quorv::definir(m, "_mover", mover, py::arg("origem"), py::arg("destino"),
                   py::arg("tentativas") = m.attr("TENTATIVAS_MOVER"),
                   py::arg("dormir") = m.attr("time").attr("sleep"),
                   "Moves `origem` to `destino` by one rename, retrying while access is refused.");
    quorv::definir(
        m, "_apagar", apagar, py::arg("caminho"),
        "Removes the folder tree or file at `caminho`, as far as it can; reports nothing.");
    quorv::definir(m, "instalacao_completa", instalacao_completa, py::arg("raiz"),
                   "Whether `raiz` holds the three code folders and the controller.");
    quorv::definir(m, "instalar", instalar, py::arg("raiz"), py::arg("versao"), py::arg("dados"),
                   "Installs the release packaged in `dados` into `raiz` by folder swap.");
}

void init_diario(py::module_ &m) {
    quorv::definir(m, "_gravar_troca", gravar_troca, py::arg("raiz"), py::arg("versao"),
                   py::arg("existiam"), py::arg("ruim") = py::none(),
                   "Writes the swap journal _versoes/TROCA.json atomically.");
}

}  // namespace lancador
