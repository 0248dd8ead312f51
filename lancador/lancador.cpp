// Module lancador: update, installation, flow and window.
//
// The body binds the module's globals in a fixed order: a function's default
// values are taken when it is defined, so what serves as a default is bound
// before the function that uses it.
#include "atualizador.hpp"
#include "constantes.hpp"
#include "controlador.hpp"
#include "dependencias.hpp"
#include "disposicao.hpp"
#include "download.hpp"
#include "extracao.hpp"
#include "fluxo.hpp"
#include "identidade.hpp"
#include "idioma.hpp"
#include "janela.hpp"
#include "modulo.hpp"
#include "pacote.hpp"
#include "recuperacao.hpp"
#include "runtime.hpp"
#include "textos.hpp"
#include "troca.hpp"

namespace py = pybind11;

namespace {

// Run as the main module, the launcher enters its window.
void entrar_se_principal(py::module_ &m) {
    if (!quorv::igual(m.attr("__name__"), "__main__")) return;
    m.attr("main")();
}

void inicializar(py::module_ &m) {
    lancador::init_dependencias(m);  // hashlib ... time, Path, lc, carregador
    lancador::init_constantes(m);    // CODIGO ... _LOGIN_TEXT
    lancador::init_textos(m);        // login_text
    lancador::init_idioma(m);        // login_language, save_login_language
    lancador::init_erros(m);         // ErroPacote and its two subclasses
    lancador::init_identidade(m);    // versao_instalada ... marcar_ruim
    lancador::init_pacote(m);        // conferir_pacote, conferir_pacote_offline
    lancador::init_extracao(m);      // extrair

    m.attr("TENTATIVAS_MOVER") = 5;
    m.attr("PAUSA_MOVER_S") = 0.4;
    lancador::init_troca(m);  // _mover, _apagar, instalacao_completa, instalar

    m.attr("TROCA") = lancador::disposicao::kTroca;
    lancador::init_diario(m);       // _gravar_troca
    lancador::init_recuperacao(m);  // recuperar_instalacao, reverter

    lancador::init_atualizador(m);  // SERVIDOR_ATUALIZACAO, PUBLICA_PACOTE, Atualizador
    lancador::init_download(m);     // _binario_http

    lancador::init_controlador(m);  // python_do_controlador ... abrir_controlador
    lancador::init_fluxo(m);        // iniciar
    lancador::init_janela(m);       // main

    entrar_se_principal(m);
}

}  // namespace

QUORV_MODULO(lancador, inicializar)
