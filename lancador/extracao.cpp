// Unpacking a package: only plain files under the code folders (and the
// top-level VERSAO.txt) are written, and only below the destination.
#include "extracao.hpp"

#include "apoio.hpp"
#include "disposicao.hpp"
#include "falhas.hpp"
#include "modulo.hpp"

namespace lancador {

using quorv::com;
using quorv::contem;
using quorv::igual;
using quorv::verdadeiro;

namespace {

constexpr const char *kSemControlador = "o pacote não tem o controlador";

// The parts of a member's name that may be written under the destination,
// or an empty list for a member that is passed over: anything but a regular
// file, an absolute name, a ".." part, a drive or stream colon, or a name
// outside the code items.
py::list partes_aceitas(const Globais &g, const py::handle &membro) {
    if (!verdadeiro(membro.attr("isfile")())) return py::list();
    py::str nome = membro.attr("name").attr("replace")("\\", "/");
    if (verdadeiro(nome.attr("startswith")("/"))) return py::list();
    py::list partes = nome.attr("split")("/");
    if (contem(partes, py::str(".."))) return py::list();
    if (contem(nome, py::str(":"))) return py::list();
    if (!contem(g["CODIGO"], partes[0]) && !igual(nome, disposicao::kArquivoVersao))
        return py::list();
    return partes;
}

void escrever_membro(const Globais &g, const py::object &tar, const py::handle &membro,
                     const py::object &alvo) {
    alvo.attr("parent").attr("mkdir")("parents"_a = true, "exist_ok"_a = true);
    py::object abrir = quorv::importar("builtins").attr("open");
    py::object copiar = g["shutil"].attr("copyfileobj");
    com(tar.attr("extractfile")(membro), [&](const py::object &origem) {
        com(abrir(alvo, "wb"), [&](const py::object &saida) { copiar(origem, saida); });
    });
}

void extrair(const Globais &g, const py::object &dados, const py::object &destino_dado) {
    py::object destino = g["Path"](destino_dado);
    com(abrir_pacote(g, dados), [&](const py::object &tar) {
        for (auto membro : tar.attr("getmembers")()) {
            py::list partes = partes_aceitas(g, membro);
            if (py::len(partes) == 0) continue;
            // Empty and "." parts add nothing to the path.
            py::object alvo = destino.attr("joinpath")(*partes);
            escrever_membro(g, tar, membro, alvo);
        }
    });
    if (!tem_controlador(destino)) levantar(g["ErroPacote"], kSemControlador);
}

}  // namespace

py::object abrir_pacote(const Globais &g, const py::object &dados) {
    py::object memoria = quorv::importar("io").attr("BytesIO")(dados);
    return g["tarfile"].attr("open")("fileobj"_a = memoria, "mode"_a = "r:gz");
}

bool pacote_ilegivel(const Globais &g, const py::error_already_set &erro) {
    return quorv::eh_um(erro, py::object(g["tarfile"].attr("TarError")), PyExc_EOFError,
                        py::object(quorv::importar("zlib").attr("error")));
}

void init_extracao(py::module_ &m) {
    quorv::definir(
        m, "extrair", extrair, py::arg("dados"), py::arg("destino"),
        "Writes the regular files of the code items in the package `dados` under `destino`.");
}

}  // namespace lancador
