// The launcher's flow: recover, update, open, roll back.
#include "fluxo.hpp"

#include <tuple>
#include <utility>

#include "apoio.hpp"
#include "disposicao.hpp"

namespace lancador {

using quorv::formatado;
using quorv::igual;
using quorv::verdadeiro;

namespace {

// How the flow answers an error of the update.
enum class Desfecho { sem_servidor, sem_autorizacao, erro_pacote, erro_gravacao };

// The first clause that matches `erro`, in the flow's fixed order; false when
// none does and the error is the caller's.
bool classificar(const Globais &g, const py::error_already_set &erro, Desfecho &desfecho) {
    if (erro.matches(g["lc"].attr("SemServidor"))) {
        desfecho = Desfecho::sem_servidor;
    } else if (erro.matches(g["ErroAutenticacaoPacote"])) {
        desfecho = Desfecho::sem_autorizacao;
    } else if (erro.matches(g["ErroPacote"])) {
        desfecho = Desfecho::erro_pacote;
    } else if (erro.matches(PyExc_OSError)) {
        desfecho = Desfecho::erro_gravacao;
    } else {
        return false;
    }
    return true;
}

class Fluxo {
public:
    Fluxo(const Globais &g, py::object raiz, py::object atualizador, py::object abrir,
          py::object avisar, py::object ao_progresso, py::object idioma)
        : g_(g),
          raiz_(g["Path"](raiz)),
          atualizador_(std::move(atualizador)),
          abrir_(std::move(abrir)),
          avisar_(std::move(avisar)),
          ao_progresso_(std::move(ao_progresso)),
          idioma_(std::move(idioma)) {}

    py::str executar() {
        if (!recuperar()) return py::str("recuperacao_bloqueada");
        versao_ = g_["versao_instalada"](raiz_);
        mudou_ = py::bool_(false);
        if (!atualizar()) return py::str("sem_autorizacao");

        if (!tem_controlador(raiz_)) {
            avisar("no_controller");
            return py::str("sem_controlador");
        }
        if (verdadeiro(ao_progresso_)) {
            py::object nome = verdadeiro(versao_) ? versao_ : py::str("");
            ao_progresso_(texto("opening", py::dict(py::arg("version") = nome)));
        }
        if (verdadeiro(abrir_(raiz_))) {
            py::object r = py::str("aberto ") + formatado(versao_);
            if (verdadeiro(mudou_)) r = r + py::str(" (atualizado)");
            return r;
        }
        return depois_da_falha();
    }

private:
    py::object texto(const char *chave, const py::dict &valores = py::dict()) const {
        return g_["login_text"](idioma_, chave, **valores);
    }

    void avisar(const char *chave, const py::dict &valores = py::dict()) const {
        avisar_(texto(chave, valores));
    }

    // False when the swap journal cannot be trusted.
    bool recuperar() {
        py::object rec;
        py::object bloqueio;
        try {
            rec = g_["recuperar_instalacao"](raiz_);
        } catch (py::error_already_set &erro) {
            if (!erro.matches(g_["ErroDiarioRecuperacao"])) throw;
            bloqueio = erro.value();
        }
        if (bloqueio) {
            quorv::tratando(bloqueio, [&] { avisar("recovery_blocked"); });
            return false;
        }
        if (igual(rec, "restaurada")) avisar("restored");
        return true;
    }

    // False when the server refused the download; every other handled
    // failure leaves the installed release to be opened.
    bool atualizar() {
        Desfecho desfecho = Desfecho::sem_servidor;
        py::object erro_tratado;
        try {
            std::tie(versao_, mudou_) = quorv::par(atualizador_.attr("atualizar")(ao_progresso_));
            return true;
        } catch (py::error_already_set &erro) {
            if (!classificar(g_, erro, desfecho)) throw;
            erro_tratado = erro.value();
        }
        return quorv::tratando(erro_tratado, [&] { return responder(desfecho); });
    }

    // The flow's answer to a handled update error.
    bool responder(Desfecho desfecho) {
        switch (desfecho) {
            case Desfecho::sem_servidor:
                avisar("offline");
                return true;
            case Desfecho::sem_autorizacao:
                avisar("unknown", py::dict(py::arg("code") = "session"));
                return false;
            case Desfecho::erro_pacote:
                avisar("update_error");
                return true;
            case Desfecho::erro_gravacao:
                avisar("write_error");
                versao_ = g_["versao_instalada"](raiz_);
                return true;
        }
        return true;
    }

    // The first open failed: roll back a release this run installed, else
    // report the controller's error.
    py::str depois_da_falha() {
        py::object ident = g_["identidade_instalada"](raiz_);
        if (verdadeiro(mudou_)) {
            py::object ruim = verdadeiro(ident) ? ident : versao_;
            if (verdadeiro(g_["reverter"](raiz_, ruim))) {
                g_["marcar_ruim"](raiz_, ruim);
                py::object anterior = g_["versao_instalada"](raiz_);
                if (anterior.equal(versao_)) {
                    avisar("reverted_same", py::dict(py::arg("version") = versao_));
                } else {
                    avisar("reverted",
                           py::dict(py::arg("version") = versao_, py::arg("previous") = anterior));
                }
                bool abriu = verdadeiro(abrir_(raiz_));
                py::object r = py::str("revertido ") + formatado(versao_) + py::str(" -> ") +
                               formatado(anterior);
                if (!abriu) r = r + py::str(" (também fechou com erro)");
                return r;
            }
        }
        avisar("controller_error");
        return py::str("fechou_com_erro");
    }

    Globais g_;
    py::object raiz_;
    py::object atualizador_;
    py::object abrir_;
    py::object avisar_;
    py::object ao_progresso_;
    py::object idioma_;
    py::object versao_;
    py::object mudou_;
};

// The flow of one start, bound as `iniciar`.
py::str executar_fluxo(const Globais &g, py::object raiz, py::object atualizador, py::object abrir,
                       py::object avisar, py::object ao_progresso, py::object idioma) {
    return Fluxo(g, std::move(raiz), std::move(atualizador), std::move(abrir), std::move(avisar),
                 std::move(ao_progresso), std::move(idioma))
        .executar();
}

}  // namespace

void init_fluxo(py::module_ &m) {
    quorv::definir(m, "iniciar", executar_fluxo, py::arg("raiz"), py::arg("atualizador"),
                   py::arg("abrir") = m.attr("abrir_controlador"),
                   py::arg("avisar") = py::module_::import("builtins").attr("print"),
                   py::arg("ao_progresso") = py::none(), py::arg("idioma") = "pt",
                   "Recovers, updates, opens the controller and rolls back a fresh release that "
                   "fails; returns the outcome as a short text.");
}

}  // namespace lancador
