// Quorvane.exe: the wide GUI entry over the real Windows calls. Built without
// a C runtime: the entry point below is the program's own, and the few
// routines the compiler may call for itself are at the end of this file.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "passos.hpp"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows texts are UTF-16");
static_assert(quorv::BUSCA_SO_SYSTEM32 == LOAD_LIBRARY_SEARCH_SYSTEM32);
static_assert(quorv::CAIXA_DE_ERRO == (MB_ICONERROR | MB_OK));
static_assert(quorv::CAPACIDADE <= 32768, "longest Windows path and its null");
static_assert(sizeof(STARTUPINFOW) == sizeof(quorv::InicioProcesso));
static_assert(alignof(STARTUPINFOW) <= alignof(quorv::InicioProcesso));
static_assert(offsetof(STARTUPINFOW, cb) == offsetof(quorv::InicioProcesso, tamanho));
static_assert(sizeof(STARTUPINFOW::cb) == sizeof(quorv::InicioProcesso::tamanho));

namespace {

const wchar_t *w(const char16_t *texto) { return reinterpret_cast<const wchar_t *>(texto); }
wchar_t *w(char16_t *texto) { return reinterpret_cast<wchar_t *>(texto); }

using quorv::Alca;
using quorv::Dword;

constexpr quorv::ChamadasWindows WINDOWS{
    [](Dword flags) -> int { return ::SetDefaultDllDirectories(flags); },
    [](const char16_t *pasta) -> int { return ::SetDllDirectoryW(w(pasta)); },
    [](const char16_t *nome, char16_t *valor, Dword tamanho) -> Dword {
        return ::GetEnvironmentVariableW(w(nome), w(valor), tamanho);
    },
    [](Alca modulo, char16_t *caminho, Dword tamanho) -> Dword {
        return ::GetModuleFileNameW(static_cast<HMODULE>(modulo), w(caminho), tamanho);
    },
    [](const char16_t *aplicacao, char16_t *linha_comando,
       quorv::AtributosSeguranca *atributos_processo, quorv::AtributosSeguranca *atributos_thread,
       int herdar_alcas, Dword flags_criacao, void *ambiente, const char16_t *pasta_trabalho,
       quorv::InicioProcesso *inicio, quorv::ProcessoCriado *criado) -> int {
        STARTUPINFOW info_inicio;  // the steps' bytes, as they are
        __builtin_memcpy(&info_inicio, inicio, sizeof info_inicio);
        PROCESS_INFORMATION info{};
        const BOOL ok = ::CreateProcessW(
            w(aplicacao), w(linha_comando),
            reinterpret_cast<LPSECURITY_ATTRIBUTES>(atributos_processo),
            reinterpret_cast<LPSECURITY_ATTRIBUTES>(atributos_thread), herdar_alcas, flags_criacao,
            ambiente, w(pasta_trabalho), &info_inicio, &info);
        criado->processo = info.hProcess;
        criado->thread = info.hThread;
        return ok;
    },
    []() -> Dword { return ::GetLastError(); },
    [](Alca alca) -> int { return ::CloseHandle(alca); },
    [](Alca dono, const char16_t *texto, const char16_t *titulo, Dword estilo) -> int {
        return ::MessageBoxW(static_cast<HWND>(dono), w(texto), w(titulo), estilo);
    },
};

// Static storage, zero at load: five texts of 32768 characters.
quorv::Memoria memoria;

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    return quorv::iniciar_lancador(WINDOWS, memoria);
}

// The linker's name for the start of this image: the program's instance.
extern "C" IMAGE_DOS_HEADER __ImageBase;

// The entry point (/entry:inicio): what a C runtime would do for wWinMain,
// minus everything this program does not use. Its own command line is never
// looked at, so wWinMain gets an empty one.
extern "C" void inicio() {
    static wchar_t sem_argumentos[] = L"";
    const int saida = wWinMain(reinterpret_cast<HINSTANCE>(&__ImageBase), nullptr, sem_argumentos,
                               SW_SHOWDEFAULT);
    ::ExitProcess(static_cast<UINT>(saida));
}

// The compiler may call these for block copies and clears even in freestanding
// code. Written as plain loops; -ffreestanding keeps them from being turned
// back into calls to themselves.
extern "C" void *memset(void *destino, int valor, size_t n) {
    auto *d = static_cast<unsigned char *>(destino);
    while (n-- > 0) *d++ = static_cast<unsigned char>(valor);
    return destino;
}

extern "C" void *memcpy(void *destino, const void *origem, size_t n) {
    auto *d = static_cast<unsigned char *>(destino);
    const auto *o = static_cast<const unsigned char *>(origem);
    while (n-- > 0) *d++ = *o++;
    return destino;
}
