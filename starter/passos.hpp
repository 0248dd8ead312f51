// The starter's steps, written over the few Windows calls they need so that
// the program runs them against the real calls and the tests against fakes.
// Nothing here includes a Windows header: texts are UTF-16 (char16_t), which
// is the wide character of Windows.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace quorv {

using Dword = uint32_t;
using Alca = void *;  // a Windows handle

// Every text buffer holds the longest Windows path and its terminating null.
inline constexpr size_t CAPACIDADE = 32768;
// The silent variable is only probed; its value is never read.
inline constexpr size_t CAPACIDADE_SONDA = 8;

inline constexpr int SAIDA_OK = 0;
inline constexpr int SAIDA_SEM_PASTA = 1;
inline constexpr int SAIDA_FALHA_ABRIR = 3;

// LOAD_LIBRARY_SEARCH_SYSTEM32: the system folder only.
inline constexpr Dword BUSCA_SO_SYSTEM32 = 0x00000800;
// MB_ICONERROR with MB_OK.
inline constexpr Dword CAIXA_DE_ERRO = 0x00000010;

inline constexpr char16_t VARIAVEL_SILENCIOSA[] = u"QUORV_ATALHO_SILENCIOSO";
inline constexpr char16_t TITULO[] = u"Quorvane";
inline constexpr char16_t MENSAGEM_SEM_PASTA[] = u"Não consegui localizar a pasta do Quorvane.";
inline constexpr char16_t MENSAGEM_LONGA[] =
    u"O caminho da pasta do Quorvane é longo demais. Mova a pasta para um caminho mais curto.";
inline constexpr char16_t MENSAGEM_FALHA_ABRIR[] =
    u"Não consegui abrir o Quorvane (erro %lu do Windows). Se o antivírus bloqueou, libere a "
    u"pasta do Quorvane e tente de novo.";

// What CreateProcessW hands back in its PROCESS_INFORMATION.
struct ProcessoCriado {
    Alca processo;
    Alca thread;
};

// A STARTUPINFOW of 64-bit Windows, byte for byte: its size field first, the
// rest left opaque. The binding checks the layout against the real one.
inline constexpr size_t TAMANHO_INICIO = 104;
struct alignas(8) InicioProcesso {
    Dword tamanho;
    unsigned char resto[TAMANHO_INICIO - sizeof(Dword)];
};
static_assert(sizeof(InicioProcesso) == TAMANHO_INICIO, "no padding: every byte is set");

// SECURITY_ATTRIBUTES, never looked into: the steps pass none.
struct AtributosSeguranca;

// The Windows calls the steps use, with the real calls' arguments. Only
// CreateProcessW hands its PROCESS_INFORMATION back as a ProcessoCriado.
struct ChamadasWindows {
    int (*SetDefaultDllDirectories)(Dword flags);
    int (*SetDllDirectoryW)(const char16_t *pasta);
    Dword (*GetEnvironmentVariableW)(const char16_t *nome, char16_t *valor, Dword tamanho);
    Dword (*GetModuleFileNameW)(Alca modulo, char16_t *caminho, Dword tamanho);
    int (*CreateProcessW)(const char16_t *aplicacao, char16_t *linha_comando,
                          AtributosSeguranca *atributos_processo,
                          AtributosSeguranca *atributos_thread, int herdar_alcas,
                          Dword flags_criacao, void *ambiente, const char16_t *pasta_trabalho,
                          InicioProcesso *inicio, ProcessoCriado *criado);
    Dword (*GetLastError)();
    int (*CloseHandle)(Alca alca);
    int (*MessageBoxW)(Alca dono, const char16_t *texto, const char16_t *titulo, Dword estilo);
};

// The program's texts, reserved once for its whole life: nothing is allocated.
struct Memoria {
    char16_t pasta[CAPACIDADE];  // the program's path, cut down to its folder
    char16_t aplicacao[CAPACIDADE];
    char16_t script[CAPACIDADE];
    char16_t linha_comando[CAPACIDADE];  // CreateProcessW may write to it
    char16_t mensagem[CAPACIDADE];
    char16_t sonda[CAPACIDADE_SONDA];
};

// Starts the launcher and returns the exit code.
int iniciar_lancador(const ChamadasWindows &windows, Memoria &memoria);

}  // namespace quorv
