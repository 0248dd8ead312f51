#include "textos.hpp"

#include "apoio.hpp"

namespace lancador {

using quorv::igual;

namespace {

struct Texto {
    const char *chave;
    const char *ingles;
    const char *portugues;
};

// Format strings of str.format; "…" is the one character U+2026.
constexpr Texto kTextos[] = {
    {"welcome", "Welcome back", "Bem-vindo de volta"},
    // The status line until the worker's first text.
    {"checking", "Checking for updates…", "Procurando atualizações…"},
    {"launcher_error", "Launcher error ({kind}). Reopen Quorvane. If it persists, contact support.",
     "Erro no lançador ({kind}). Reabra o Quorvane. Se persistir, contate o suporte."},
    {"language_error", "Could not save your language preference.",
     "Não foi possível salvar a preferência de idioma."},
    {"recovery_blocked",
     "The update recovery record is invalid. Your files have been preserved. Contact support "
     "before trying to repair the installation.",
     "O registro de recuperação da atualização está inválido. Seus arquivos foram preservados. "
     "Entre em contato com o suporte antes de tentar reparar a instalação."},
    {"restored", "An update was interrupted. Restored the previous version.",
     "Uma atualização tinha sido interrompida no meio: voltei para a versão anterior."},
    {"offline", "The update server did not answer. Opening the installed version.",
     "Sem resposta do servidor: abrindo a versão instalada."},
    {"update_error", "The update could not be installed. Opening the installed version.",
     "A atualização não foi instalada: abrindo a versão instalada."},
    {"write_error",
     "The update could not be installed (file write error). Opening the installed version.",
     "A atualização não foi instalada (erro ao gravar os arquivos): abrindo a versão instalada."},
    {"no_controller",
     "The controller has not been downloaded. Reopen Quorvane with an internet connection. If it "
     "persists, contact support.",
     "O controlador ainda não foi baixado: reabra o Quorvane com a internet conectada. Se "
     "persistir, contate o suporte."},
    {"opening", "Opening Quorvane {version}…", "Abrindo o Quorvane {version}…"},
    {"reverted_same",
     "The republished version {version} failed to open. Restored its previous publication.",
     "A versão {version} publicada de novo não abriu: voltei para a publicação anterior dela."},
    {"reverted", "Version {version} failed to open. Restored {previous}.",
     "A versão {version} não abriu: voltei para a {previous}."},
    {"controller_error",
     "The controller closed with an error. See relatorios/controlador/CONSOLE.log.",
     "O controlador fechou com erro ao abrir. Veja relatorios/controlador/CONSOLE.log."},
    {"download", "Downloading version {version}{again} ({kb} KB)…",
     "Baixando a versão {version}{again} ({kb} KB)…"},
    // `again` in download: follows the version straight away.
    {"republished", " (republished)", " (publicada de novo)"},
    {"install", "Installing version {version}…", "Instalando a versão {version}…"},
    {"unknown",
     "The server refused the download of this version. Please try again or contact support "
     "({code}).",
     "O servidor recusou o download desta versão. Tente novamente ou contate o suporte ({code})."},
};

// The key is looked up before the language: an unknown key fails in either.
py::object login_text(const Globais &g, const py::object &lang, const py::object &key,
                      const py::kwargs &values) {
    py::object par = g["_LOGIN_TEXT"][key];
    py::object texto = par[py::int_(igual(lang, "pt") ? 1 : 0)];
    return texto.attr("format")(**values);
}

}  // namespace

py::dict nova_tabela_textos() {
    py::dict tabela;
    for (const Texto &t : kTextos) tabela[t.chave] = py::make_tuple(t.ingles, t.portugues);
    return tabela;
}

void init_textos(py::module_ &m) {
    quorv::definir(m, "login_text", login_text, py::arg("lang"), py::arg("key"),
                   "The launcher text `key` in language `lang`, filled in.");
}

}  // namespace lancador
