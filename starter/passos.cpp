#include "passos.hpp"

#include "formatar.hpp"

namespace quorv {

namespace {

struct Relato {
    const ChamadasWindows &windows;
    bool silencioso;

    // Shows `mensagem` unless silent and gives back `saida`; the box is modal
    // and its answer does not matter.
    int falha(const char16_t *mensagem, int saida) const {
        if (!silencioso) windows.MessageBoxW(nullptr, mensagem, TITULO, CAIXA_DE_ERRO);
        return saida;
    }
};

// Cuts `caminho` (of `tamanho` characters) at its last backslash, leaving the
// folder without a trailing one. False when there is no backslash.
bool cortar_na_pasta(char16_t *caminho, Dword tamanho) {
    for (Dword i = tamanho; i > 0; --i) {
        if (caminho[i - 1] == u'\\') {
            caminho[i - 1] = u'\0';
            return true;
        }
    }
    return false;
}

// The three texts in order; a later one is not tried once one does not fit.
bool montar_textos(Memoria &m) {
    return formatar(m.aplicacao, CAPACIDADE, u"%ls\\runtime\\pythonw.exe", m.pasta) >= 0 &&
           formatar(m.script, CAPACIDADE, u"%ls\\_lancador\\iniciar.py", m.pasta) >= 0 &&
           formatar(m.linha_comando, CAPACIDADE, u"\"%ls\" -I -S -B \"%ls\"", m.aplicacao,
                    m.script) >= 0;
}

}  // namespace

int iniciar_lancador(const ChamadasWindows &windows, Memoria &m) {
    // Libraries loaded from here on come from the system folder only, and the
    // current folder leaves the search order. Best effort: results ignored.
    windows.SetDefaultDllDirectories(BUSCA_SO_SYSTEM32);
    windows.SetDllDirectoryW(u"");

    // Set and not empty, whatever the value; a long value reports its size.
    const Relato relato{windows, windows.GetEnvironmentVariableW(VARIAVEL_SILENCIOSA, m.sonda,
                                                                 CAPACIDADE_SONDA) != 0};

    const Dword tamanho = windows.GetModuleFileNameW(nullptr, m.pasta, CAPACIDADE);
    if (tamanho == 0 || tamanho >= CAPACIDADE || !cortar_na_pasta(m.pasta, tamanho)) {
        return relato.falha(MENSAGEM_SEM_PASTA, SAIDA_SEM_PASTA);
    }
    if (!montar_textos(m)) return relato.falha(MENSAGEM_LONGA, SAIDA_SEM_PASTA);

    InicioProcesso inicio{};  // all zero but its size
    inicio.tamanho = sizeof inicio;
    ProcessoCriado criado{};
    if (windows.CreateProcessW(m.aplicacao, m.linha_comando, /*atributos_processo=*/nullptr,
                               /*atributos_thread=*/nullptr, /*herdar_alcas=*/0,
                               /*flags_criacao=*/0, /*ambiente=*/nullptr, m.pasta, &inicio,
                               &criado)) {
        // The launcher goes on by itself: never waited for. Results ignored.
        windows.CloseHandle(criado.thread);
        windows.CloseHandle(criado.processo);
        return SAIDA_OK;
    }

    const Dword erro = windows.GetLastError();
    if (formatar(m.mensagem, CAPACIDADE, MENSAGEM_FALHA_ABRIR, static_cast<unsigned long>(erro)) <
        0) {
        return SAIDA_FALHA_ABRIR;
    }
    return relato.falha(m.mensagem, SAIDA_FALHA_ABRIR);
}

}  // namespace quorv
