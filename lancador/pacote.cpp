// A downloaded package is checked against its signed manifest before anything
// of it is unpacked. Nothing here writes to disk.
#include "pacote.hpp"

#include "apoio.hpp"
#include "disposicao.hpp"
#include "extracao.hpp"
#include "falhas.hpp"
#include "modulo.hpp"

namespace lancador {

using quorv::com;
using quorv::eh_um;
using quorv::igual;
using quorv::verdadeiro;

namespace {

constexpr const char *kFormaVersao = R"re(M\d+\.\d+)re";
constexpr long kMaximoArquivoVersao = 1024;

constexpr const char *kAssinaturaOffline = "invalid offline release signature";
constexpr const char *kRegressao = "remote release downgrade refused";
constexpr const char *kMetadados = "invalid signed package metadata";
constexpr const char *kSemAssinatura = "manifesto sem assinatura válida";
constexpr const char *kNaoConfere = "o pacote baixado não confere com o manifesto";

// A text of the form M<digits>.<digits>, whole.
bool forma_de_versao(const py::object &versao) {
    if (!py::isinstance<py::str>(versao) || !verdadeiro(versao)) return false;
    return !quorv::importar("re").attr("fullmatch")(kFormaVersao, versao).is_none();
}

// "M18.40" -> (18, 40), compared as tuples are.
py::tuple numero(const py::object &versao) {
    py::list pedacos = versao[py::slice(1, {}, {})].attr("split")(".");
    py::list numeros;
    for (auto pedaco : pedacos)
        numeros.append(py::int_(py::reinterpret_borrow<py::object>(pedaco)));
    return py::tuple(numeros);
}

bool eh_inteiro_exato(const py::object &valor) { return Py_IS_TYPE(valor.ptr(), &PyLong_Type); }

py::object sha256_hex(const Globais &g, const py::object &dados) {
    return g["hashlib"].attr("sha256")(dados).attr("hexdigest")();
}

// The package's own VERSAO.txt names the offered version and publication.
void conferir_arquivo_versao(const Globais &g, const py::object &dados, const py::object &versao,
                             const py::object &publicada) {
    com(abrir_pacote(g, dados), [&](const py::object &tar) {
        py::list achados;
        for (auto membro : tar.attr("getmembers")()) {
            if (igual(membro.attr("name"), disposicao::kArquivoVersao)) achados.append(membro);
        }
        if (py::len(achados) != 1) recusar();
        py::object membro = achados[0];
        if (!verdadeiro(membro.attr("isfile")())) recusar();
        // Compared as the runtime compares: a sparse member may claim any size.
        if (py::object(membro.attr("size")) > py::int_(kMaximoArquivoVersao)) recusar();

        py::object bruto;
        com(tar.attr("extractfile")(membro),
            [&](const py::object &f) { bruto = f.attr("read")(); });
        py::list linhas = bruto.attr("decode")("utf-8").attr("splitlines")();
        if (py::len(linhas) < 3) recusar();
        if (!py::object(linhas[0]).equal(versao)) recusar();
        py::str esperada = py::str("publicada {}").format(publicada);
        if (!py::object(linhas[2]).equal(esperada)) recusar();
    });
}

py::object conferir_pacote_offline(const Globais &g, const py::object &dados,
                                   const py::object &manifesto, const py::object &publica,
                                   const py::object &versao, const py::object &publicada,
                                   const py::object &atual, const py::object &anterior) {
    py::object erro = g["ErroPacote"];
    py::object payload = g["lc"].attr("conferir_passe")(manifesto, publica);

    // The manifest's fields, the digest last of them; then the downgrade
    // refusal and the package's own VERSAO.txt: the archive is opened only
    // for bytes the digest vouches for.
    auto campo = [&payload](const char *nome) { return payload.attr("get")(nome); };
    if (payload.is_none() || !verdadeiro(payload)) levantar(erro, kAssinaturaOffline);
    if (!campo("v").equal(py::int_(1))) levantar(erro, kAssinaturaOffline);
    if (!igual(campo("tipo"), "pacote-offline")) levantar(erro, kAssinaturaOffline);
    if (!campo("versao").equal(versao)) levantar(erro, kAssinaturaOffline);
    if (!forma_de_versao(versao)) levantar(erro, kAssinaturaOffline);
    py::object sua_publicada = campo("publicada");
    if (!eh_inteiro_exato(sua_publicada) || !sua_publicada.equal(publicada))
        levantar(erro, kAssinaturaOffline);
    py::object tamanho = campo("tamanho");
    if (!eh_inteiro_exato(tamanho) || !tamanho.equal(py::int_(py::len(dados))))
        levantar(erro, kAssinaturaOffline);
    if (!sha256_hex(g, dados).equal(campo("sha256"))) levantar(erro, kAssinaturaOffline);

    if (forma_de_versao(atual)) {
        py::tuple nova = numero(versao);
        py::tuple instalada = numero(atual);
        if (nova < instalada) levantar(erro, kRegressao);
        if (nova.equal(instalada) && verdadeiro(anterior) && publicada < py::int_(anterior))
            levantar(erro, kRegressao);
    }

    try {
        // The manifest's own integer: the argument only equals it.
        conferir_arquivo_versao(g, dados, versao, sua_publicada);
    } catch (py::error_already_set &falha) {
        if (eh_um(falha, PyExc_ValueError, PyExc_OSError) || pacote_ilegivel(g, falha))
            levantar_de(erro, kMetadados, falha);
        throw;
    }
    return payload;
}

py::object conferir_pacote(const Globais &g, const py::object &dados, const py::object &manifesto,
                           const py::object &publica, const py::object &versao) {
    py::object erro = g["ErroPacote"];
    py::object payload = g["lc"].attr("conferir_passe")(manifesto, publica);
    if (payload.is_none() || !verdadeiro(payload)) levantar(erro, kSemAssinatura);
    if (!igual(payload.attr("get")("tipo"), "pacote")) levantar(erro, kSemAssinatura);
    if (!payload.attr("get")("versao").equal(versao)) levantar(erro, kSemAssinatura);

    if (!py::int_(py::len(dados)).equal(payload.attr("get")("tamanho")))
        levantar(erro, kNaoConfere);
    if (!sha256_hex(g, dados).equal(payload.attr("get")("sha256"))) levantar(erro, kNaoConfere);
    return payload;
}

}  // namespace

void init_pacote(py::module_ &m) {
    quorv::definir(
        m, "conferir_pacote", conferir_pacote, py::arg("dados"), py::arg("manifesto"),
        py::arg("publica"), py::arg("versao"),
        "The payload of a \"pacote\" manifest that describes `dados`; ErroPacote otherwise.");
    quorv::definir(m, "conferir_pacote_offline", conferir_pacote_offline, py::arg("dados"),
                   py::arg("manifesto"), py::arg("publica"), py::arg("versao"),
                   py::arg("publicada"), py::arg("atual") = py::none(),
                   py::arg("anterior") = py::none(),
                   "The payload of a \"pacote-offline\" manifest that describes `dados`, is no "
                   "downgrade and matches the package's VERSAO.txt; ErroPacote otherwise.");
}

}  // namespace lancador
