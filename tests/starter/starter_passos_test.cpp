// The starter's steps against fake Windows calls.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "passos.hpp"

namespace quorv {
namespace {

using std::u16string;

const u16string PASTA_COM_ESPACOS = u"C:\\Program Files\\Quorvane Teste";
const u16string PROGRAMA = u"\\Quorvane.exe";

struct Caixa {
    Alca dono;
    u16string texto;
    u16string titulo;
    Dword estilo;
};

struct Criacao {
    u16string aplicacao;
    u16string linha_comando;
    size_t tamanho_linha;
    AtributosSeguranca *atributos_processo;
    AtributosSeguranca *atributos_thread;
    int herdar_alcas;
    Dword flags_criacao;
    void *ambiente;
    u16string pasta_trabalho;
    std::vector<unsigned char> inicio;  // the STARTUPINFOW's bytes
};

// A Windows that answers as configured and writes down every call.
struct WindowsFalso {
    // What it answers.
    bool variavel_existe = false;
    u16string variavel;
    u16string caminho = PASTA_COM_ESPACOS + PROGRAMA;
    bool forcar_resultado_caminho = false;
    Dword resultado_caminho = 0;
    bool criar_funciona = true;
    Dword ultimo_erro = 2;
    int resposta_ignorada = 1;  // what the hardening, CloseHandle and MessageBoxW answer
    Alca processo = reinterpret_cast<Alca>(0x1110);
    Alca thread = reinterpret_cast<Alca>(0x2220);

    // What it saw.
    std::vector<std::string> chamadas;
    Dword flags_busca = 0;
    u16string pasta_dll = u"<nunca>";
    u16string nome_variavel;
    const char16_t *buffer_sonda = nullptr;
    Dword tamanho_sonda = 0;
    Alca modulo = reinterpret_cast<Alca>(1);
    const char16_t *buffer_caminho = nullptr;
    Dword tamanho_caminho = 0;
    std::vector<Criacao> criacoes;
    std::vector<Alca> fechadas;
    std::vector<Caixa> caixas;
};

WindowsFalso *falso = nullptr;

const ChamadasWindows CHAMADAS_FALSAS{
    [](Dword flags) -> int {
        falso->chamadas.push_back("SetDefaultDllDirectories");
        falso->flags_busca = flags;
        return falso->resposta_ignorada;
    },
    [](const char16_t *pasta) -> int {
        falso->chamadas.push_back("SetDllDirectoryW");
        falso->pasta_dll = pasta;
        return falso->resposta_ignorada;
    },
    [](const char16_t *nome, char16_t *valor, Dword tamanho) -> Dword {
        // As Windows does: 0 when absent or empty, the required size (with the
        // null) when the value does not fit, else the length copied.
        falso->chamadas.push_back("GetEnvironmentVariableW");
        falso->nome_variavel = nome;
        falso->buffer_sonda = valor;
        falso->tamanho_sonda = tamanho;
        if (!falso->variavel_existe) return 0;
        const u16string &v = falso->variavel;
        if (v.size() + 1 > tamanho) return static_cast<Dword>(v.size() + 1);
        v.copy(valor, v.size());
        valor[v.size()] = u'\0';
        return static_cast<Dword>(v.size());
    },
    [](Alca modulo, char16_t *caminho, Dword tamanho) -> Dword {
        // As Windows does: a path that does not fit is cut short, terminated,
        // and reported with the buffer's size.
        falso->chamadas.push_back("GetModuleFileNameW");
        falso->modulo = modulo;
        falso->buffer_caminho = caminho;
        falso->tamanho_caminho = tamanho;
        const u16string &c = falso->caminho;
        const size_t n = c.size() < tamanho ? c.size() : tamanho - 1;
        c.copy(caminho, n);
        caminho[n] = u'\0';
        if (falso->forcar_resultado_caminho) return falso->resultado_caminho;
        return c.size() < tamanho ? static_cast<Dword>(n) : tamanho;
    },
    [](const char16_t *aplicacao, char16_t *linha_comando, AtributosSeguranca *atributos_processo,
       AtributosSeguranca *atributos_thread, int herdar_alcas, Dword flags_criacao, void *ambiente,
       const char16_t *pasta_trabalho, InicioProcesso *inicio, ProcessoCriado *criado) -> int {
        falso->chamadas.push_back("CreateProcessW");
        const u16string linha = linha_comando;
        const auto *bytes = reinterpret_cast<const unsigned char *>(inicio);
        std::vector<unsigned char> copia_inicio(bytes, bytes + sizeof *inicio);
        falso->criacoes.push_back({aplicacao, linha, linha.size(), atributos_processo,
                                   atributos_thread, herdar_alcas, flags_criacao, ambiente,
                                   pasta_trabalho, std::move(copia_inicio)});
        linha_comando[0] = u'X';  // Windows may write to the command line
        if (!falso->criar_funciona) return 0;
        criado->processo = falso->processo;
        criado->thread = falso->thread;
        return 1;
    },
    []() -> Dword {
        falso->chamadas.push_back("GetLastError");
        return falso->ultimo_erro;
    },
    [](Alca alca) -> int {
        falso->chamadas.push_back("CloseHandle");
        falso->fechadas.push_back(alca);
        return falso->resposta_ignorada;
    },
    [](Alca dono, const char16_t *texto, const char16_t *titulo, Dword estilo) -> int {
        falso->chamadas.push_back("MessageBoxW");
        falso->caixas.push_back({dono, texto, titulo, estilo});
        return falso->resposta_ignorada;
    },
};

u16string falha_abrir(const u16string &codigo) {
    return u"Não consegui abrir o Quorvane (erro " + codigo +
           u" do Windows). Se o antivírus bloqueou, libere a pasta do Quorvane e tente de novo.";
}

const u16string SEM_PASTA = u"Não consegui localizar a pasta do Quorvane.";
const u16string LONGO =
    u"O caminho da pasta do Quorvane é longo demais. Mova a pasta para um caminho mais curto.";

class Passos : public ::testing::Test {
protected:
    void SetUp() override { falso = &w; }
    void TearDown() override { falso = nullptr; }

    int iniciar_lancador_() { return iniciar_lancador(CHAMADAS_FALSAS, *memoria); }

    // A folder of `n` characters under C:.
    static u16string pasta_de(size_t n) { return u"C:\\" + u16string(n - 3, u'a'); }

    WindowsFalso w;
    std::unique_ptr<Memoria> memoria = std::make_unique<Memoria>();
};

// --- the road of a good start --------------------------------------------

TEST_F(Passos, StartsThePythonOfTheInstallationAndReturnsAtOnce) {
    EXPECT_EQ(iniciar_lancador_(), SAIDA_OK);

    ASSERT_EQ(w.criacoes.size(), 1u);
    const Criacao &c = w.criacoes[0];
    EXPECT_EQ(c.aplicacao, u"C:\\Program Files\\Quorvane Teste\\runtime\\pythonw.exe");
    EXPECT_EQ(c.linha_comando,
              u"\"C:\\Program Files\\Quorvane Teste\\runtime\\pythonw.exe\" -I -S -B "
              u"\"C:\\Program Files\\Quorvane Teste\\_lancador\\iniciar.py\"");
    EXPECT_EQ(c.pasta_trabalho, PASTA_COM_ESPACOS);
    EXPECT_EQ(c.herdar_alcas, 0);
    EXPECT_EQ(c.flags_criacao, 0u);
    EXPECT_EQ(c.ambiente, nullptr);
    EXPECT_TRUE(w.caixas.empty());
}

TEST_F(Passos, NoSecurityAttributesAndAStartupInfoOfOnlyItsSize) {
    iniciar_lancador_();

    ASSERT_EQ(w.criacoes.size(), 1u);
    const Criacao &c = w.criacoes[0];
    EXPECT_EQ(c.atributos_processo, nullptr);
    EXPECT_EQ(c.atributos_thread, nullptr);
    // A STARTUPINFOW of 64-bit Windows is 104 bytes, led by its size as a
    // little-endian 32-bit number.
    std::vector<unsigned char> esperado(104, 0);
    esperado[0] = 104;
    EXPECT_EQ(c.inicio, esperado);
}

TEST_F(Passos, CallsWindowsInOrderHardeningFirstAndClosesTheThreadFirst) {
    iniciar_lancador_();

    const std::vector<std::string> esperadas{"SetDefaultDllDirectories",
                                             "SetDllDirectoryW",
                                             "GetEnvironmentVariableW",
                                             "GetModuleFileNameW",
                                             "CreateProcessW",
                                             "CloseHandle",
                                             "CloseHandle"};
    EXPECT_EQ(w.chamadas, esperadas);
    EXPECT_EQ(w.flags_busca, 0x800u);  // LOAD_LIBRARY_SEARCH_SYSTEM32
    EXPECT_EQ(w.pasta_dll, u"");
    EXPECT_EQ(w.fechadas, (std::vector<Alca>{w.thread, w.processo}));
}

TEST_F(Passos, ProbesTheSilentVariableIntoItsSmallBuffer) {
    iniciar_lancador_();

    EXPECT_EQ(w.nome_variavel, u"QUORV_ATALHO_SILENCIOSO");
    EXPECT_EQ(w.buffer_sonda, memoria->sonda);
    EXPECT_EQ(w.tamanho_sonda, 8u);
}

TEST_F(Passos, AsksForItsOwnPathIntoTheFullBuffer) {
    iniciar_lancador_();

    EXPECT_EQ(w.modulo, nullptr);
    EXPECT_EQ(w.buffer_caminho, memoria->pasta);
    EXPECT_EQ(w.tamanho_caminho, 32768u);
}

TEST_F(Passos, TheFolderEndsAtTheLastBackslash) {
    w.caminho = u"D:\\um\\dois\\Quorvane.exe";
    iniciar_lancador_();

    ASSERT_EQ(w.criacoes.size(), 1u);
    EXPECT_EQ(w.criacoes[0].pasta_trabalho, u"D:\\um\\dois");
    EXPECT_EQ(w.criacoes[0].aplicacao, u"D:\\um\\dois\\runtime\\pythonw.exe");
}

TEST_F(Passos, ABackslashAtTheStartLeavesAnEmptyFolder) {
    w.caminho = u"\\Quorvane.exe";
    iniciar_lancador_();

    ASSERT_EQ(w.criacoes.size(), 1u);
    EXPECT_EQ(w.criacoes[0].pasta_trabalho, u"");
    EXPECT_EQ(w.criacoes[0].linha_comando,
              u"\"\\runtime\\pythonw.exe\" -I -S -B \"\\_lancador\\iniciar.py\"");
}

// --- every failure, loud and silent ------------------------------------------

struct Falha {
    const char *nome;
    void (*preparar)(WindowsFalso &);
    int saida;
    u16string mensagem;
    bool tenta_abrir;
};

const Falha FALHAS[] = {
    {"PathOfNoCharacters",
     [](WindowsFalso &f) {
         f.forcar_resultado_caminho = true;
         f.resultado_caminho = 0;
     },
     SAIDA_SEM_PASTA, SEM_PASTA, false},
    {"PathCutShort", [](WindowsFalso &f) { f.caminho = u"C:\\" + u16string(32800, u'a'); },
     SAIDA_SEM_PASTA, SEM_PASTA, false},
    {"PathLengthBeyondTheBuffer",
     [](WindowsFalso &f) {
         f.forcar_resultado_caminho = true;
         f.resultado_caminho = 40000;
     },
     SAIDA_SEM_PASTA, SEM_PASTA, false},
    {"NoBackslash", [](WindowsFalso &f) { f.caminho = u"C:/Quorvane/Quorvane.exe"; },
     SAIDA_SEM_PASTA, SEM_PASTA, false},
    {"FolderTooLong",
     [](WindowsFalso &f) { f.caminho = u"C:\\" + u16string(16354, u'a') + PROGRAMA; },
     SAIDA_SEM_PASTA, LONGO, false},
    {"StartFails", [](WindowsFalso &f) { f.criar_funciona = false; }, SAIDA_FALHA_ABRIR,
     falha_abrir(u"2"), true},
};

struct Silencio {
    const char *nome;
    bool existe;
    u16string valor;
    bool silencioso;
};

const Silencio SILENCIOS[] = {
    {"Absent", false, u"", false},
    {"Empty", true, u"", false},
    {"OneCharacter", true, u"1", true},
    {"HundredCharacters", true, u16string(100, u'x'), true},  // longer than the probe
};

void PrintTo(const Falha &f, std::ostream *os) { *os << f.nome; }
void PrintTo(const Silencio &s, std::ostream *os) { *os << "silent variable " << s.nome; }

class Falhas : public Passos, public ::testing::WithParamInterface<std::tuple<Falha, Silencio>> {};

TEST_P(Falhas, ReportAndExitWithTheirCode) {
    const auto &[falha, silencio] = GetParam();
    falha.preparar(w);
    w.variavel_existe = silencio.existe;
    w.variavel = silencio.valor;

    EXPECT_EQ(iniciar_lancador_(), falha.saida);

    EXPECT_EQ(w.criacoes.size(), falha.tenta_abrir ? 1u : 0u);
    if (silencio.silencioso) {
        EXPECT_TRUE(w.caixas.empty());
    } else {
        ASSERT_EQ(w.caixas.size(), 1u);
        const Caixa &caixa = w.caixas[0];
        EXPECT_EQ(caixa.dono, nullptr);
        EXPECT_EQ(caixa.texto, falha.mensagem);
        EXPECT_EQ(caixa.titulo, u"Quorvane");
        EXPECT_EQ(caixa.estilo, 0x10u);               // MB_ICONERROR | MB_OK
        EXPECT_EQ(w.chamadas.back(), "MessageBoxW");  // nothing after the box
    }
    EXPECT_TRUE(w.fechadas.empty());
}

INSTANTIATE_TEST_SUITE_P(TodasAsFalhas, Falhas,
                         ::testing::Combine(::testing::ValuesIn(FALHAS),
                                            ::testing::ValuesIn(SILENCIOS)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).nome) + "_Silent" +
                                    std::get<1>(info.param).nome;
                         });

// The answers of the hardening calls, of closing the handles and of the box
// change nothing.
class RespostasIgnoradas : public Passos, public ::testing::WithParamInterface<int> {};

TEST_P(RespostasIgnoradas, StartStillSucceeds) {
    w.resposta_ignorada = GetParam();
    EXPECT_EQ(iniciar_lancador_(), SAIDA_OK);
    EXPECT_EQ(w.criacoes.size(), 1u);
    EXPECT_EQ(w.fechadas, (std::vector<Alca>{w.thread, w.processo}));
}

TEST_P(RespostasIgnoradas, StartFailureStillReportsOnce) {
    w.resposta_ignorada = GetParam();
    w.criar_funciona = false;
    EXPECT_EQ(iniciar_lancador_(), SAIDA_FALHA_ABRIR);
    EXPECT_EQ(w.caixas.size(), 1u);
    EXPECT_EQ(w.chamadas.back(), "MessageBoxW");
}

INSTANTIATE_TEST_SUITE_P(Respostas, RespostasIgnoradas, ::testing::Values(0, 2, -1));

TEST_F(Passos, SilentVariableDoesNotSilenceASuccess) {
    w.variavel_existe = true;
    w.variavel = u"1";
    EXPECT_EQ(iniciar_lancador_(), SAIDA_OK);
    EXPECT_EQ(w.criacoes.size(), 1u);
}

// --- the start failure ---------------------------------------------------

TEST_F(Passos, StartFailureReadsTheErrorRightAfterTheAttempt) {
    w.criar_funciona = false;
    iniciar_lancador_();

    const std::vector<std::string> esperadas{"SetDefaultDllDirectories",
                                             "SetDllDirectoryW",
                                             "GetEnvironmentVariableW",
                                             "GetModuleFileNameW",
                                             "CreateProcessW",
                                             "GetLastError",
                                             "MessageBoxW"};
    EXPECT_EQ(w.chamadas, esperadas);
}

TEST_F(Passos, StartFailureShowsTheWholeErrorCode) {
    w.criar_funciona = false;
    w.ultimo_erro = 4294967295u;
    EXPECT_EQ(iniciar_lancador_(), SAIDA_FALHA_ABRIR);
    ASSERT_EQ(w.caixas.size(), 1u);
    EXPECT_EQ(w.caixas[0].texto, falha_abrir(u"4294967295"));
}

TEST_F(Passos, StartFailureWithErrorZero) {
    w.criar_funciona = false;
    w.ultimo_erro = 0;
    iniciar_lancador_();
    ASSERT_EQ(w.caixas.size(), 1u);
    EXPECT_EQ(w.caixas[0].texto, falha_abrir(u"0"));
}

// --- lengths at the edge -------------------------------------------------

TEST_F(Passos, FolderOf16356FitsWithACommandLineOf32767) {
    const u16string pasta = pasta_de(16356);
    w.caminho = pasta + PROGRAMA;

    EXPECT_EQ(iniciar_lancador_(), SAIDA_OK);

    ASSERT_EQ(w.criacoes.size(), 1u);
    const Criacao &c = w.criacoes[0];
    EXPECT_EQ(c.tamanho_linha, 32767u);
    EXPECT_EQ(c.aplicacao, pasta + u"\\runtime\\pythonw.exe");
    EXPECT_EQ(c.linha_comando, u"\"" + pasta + u"\\runtime\\pythonw.exe\" -I -S -B \"" + pasta +
                                   u"\\_lancador\\iniciar.py\"");
    EXPECT_EQ(c.pasta_trabalho, pasta);
}

TEST_F(Passos, FolderOf16357IsTooLongAndNothingStarts) {
    w.caminho = pasta_de(16357) + PROGRAMA;

    EXPECT_EQ(iniciar_lancador_(), SAIDA_SEM_PASTA);

    EXPECT_TRUE(w.criacoes.empty());
    ASSERT_EQ(w.caixas.size(), 1u);
    EXPECT_EQ(w.caixas[0].texto, LONGO);
}

TEST_F(Passos, LongestPathWindowsGivesStillFindsTheFolder) {
    // 32767 characters: the most that fits with its null. The folder is
    // found, but its texts are too long.
    w.caminho = pasta_de(32767 - PROGRAMA.size()) + PROGRAMA;
    ASSERT_EQ(w.caminho.size(), 32767u);

    EXPECT_EQ(iniciar_lancador_(), SAIDA_SEM_PASTA);
    ASSERT_EQ(w.caixas.size(), 1u);
    EXPECT_EQ(w.caixas[0].texto, LONGO);
}

TEST_F(Passos, ApplicationPathTooLongStopsBeforeTheScriptPath) {
    // The folder plus "\runtime\pythonw.exe" is 32768 characters.
    w.caminho = pasta_de(32748) + u"\\Q";

    EXPECT_EQ(iniciar_lancador_(), SAIDA_SEM_PASTA);
    EXPECT_EQ(memoria->aplicacao[0], u'\0');
    EXPECT_EQ(memoria->script[0], u'\0');
    EXPECT_EQ(memoria->linha_comando[0], u'\0');
}

TEST_F(Passos, ScriptPathTooLongStopsBeforeTheCommandLine) {
    // The application path just fits (32767); the script path is one longer.
    const u16string pasta = pasta_de(32747);
    w.caminho = pasta + u"\\Q";

    EXPECT_EQ(iniciar_lancador_(), SAIDA_SEM_PASTA);
    EXPECT_EQ(u16string(memoria->aplicacao), pasta + u"\\runtime\\pythonw.exe");
    EXPECT_EQ(memoria->script[0], u'\0');
    EXPECT_EQ(memoria->linha_comando[0], u'\0');
    EXPECT_TRUE(w.criacoes.empty());
}

}  // namespace
}  // namespace quorv
