// The launcher's window and its worker thread.
//
// Only the event-loop thread touches widgets: the worker hands every status
// text, message box and the window's destruction to it through after().
#include "janela.hpp"

#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "apoio.hpp"

namespace lancador {

using quorv::eh_um;
using quorv::igual;

namespace {

constexpr const char *kTitulo = "Quorvane";
constexpr const char *kFonte = "Segoe UI";
constexpr int kAtrasoWorkerMs = 100;
constexpr int kAtrasoFecharMs = 1500;
constexpr double kEsperaWorkerS = 5.0;
constexpr const char *kPapeisDeCor[] = {"bg",      "field",  "text", "muted",
                                        "primary", "active", "link"};

// What main's local operations share, on the event-loop thread unless noted.
struct Janela {
    Globais g;
    py::object raiz;
    py::object threading;
    py::object messagebox;  // tkinter.messagebox
    py::object w;
    py::dict lang;  // {"code": "pt" or "en"}; the worker only reads it
    py::object titulo, st, barra_idioma, btn_en, btn_pt;
    py::object muted, link;
    // The worker's message boxes: the one open, those waiting for it, and a
    // destruction that waits for them, since it would take them down unread.
    bool mensagem_aberta = false;
    // (showinfo or showwarning, text) of the boxes waiting their turn
    std::deque<std::pair<const char *, py::object>> fila;
    bool fechar_pendente = false;
    // The worker, and whether it has queued the window's end: then it has
    // nothing left but to return.
    py::object worker;
    bool fim_enfileirado = false;

    explicit Janela(const Globais &g) : g(g) {}

    py::object codigo() const { return lang["code"]; }

    // Hands the toolkit's objects to the caller and leaves None behind. The
    // event-loop thread takes them when the loop ends: a toolkit object freed
    // on the worker thread, which may hold the last reference to this state,
    // would tear the interpreter of the toolkit down from the wrong thread.
    std::vector<py::object> largar_widgets() {
        std::vector<py::object> soltos;
        for (py::object *o : {&w, &titulo, &st, &barra_idioma, &btn_en, &btn_pt}) {
            soltos.push_back(std::move(*o));
            *o = py::none();
        }
        return soltos;
    }

    // The launcher text `key` in the language current at this call.
    py::object tr(const char *key, const py::dict &values = py::dict()) const {
        return g["login_text"](codigo(), key, **values);
    }
};

using Estado = std::shared_ptr<Janela>;

void cor_dos_botoes(const Janela &j) {
    j.btn_en.attr("configure")("fg"_a = igual(j.codigo(), "en") ? j.link : j.muted);
    j.btn_pt.attr("configure")("fg"_a = igual(j.codigo(), "pt") ? j.link : j.muted);
}

void mostrar_mensagem(const Estado &j, const char *tipo, const py::object &texto);

// Saves the choice first; a preference that cannot be written changes nothing.
void trocar_idioma(const Estado &j, const py::object &cod) {
    try {
        j->g["save_login_language"](j->raiz, cod);
    } catch (py::error_already_set &erro) {
        if (!eh_um(erro, PyExc_OSError)) throw;
        mostrar_mensagem(j, "showwarning", j->tr("language_error"));
        return;
    }
    j->lang["code"] = cod;
    j->titulo.attr("configure")("text"_a = j->tr("welcome"));
    j->st.attr("configure")("text"_a = j->tr("checking"));
    cor_dos_botoes(*j);
}

// The queued end of the run: at once, or when the open box is closed.
void fechar(const Estado &j) {
    if (j->mensagem_aberta) {
        j->fechar_pendente = true;
        return;
    }
    j->w.attr("destroy")();
}

// Boxes come one at a time, in the order queued: a box shown over an open one
// would replace it unread.
void mostrar_mensagem(const Estado &j, const char *tipo, const py::object &texto) {
    j->fila.emplace_back(tipo, texto);
    if (j->mensagem_aberta) return;  // the open box's loop shows it next
    j->mensagem_aberta = true;
    try {
        while (!j->fila.empty()) {
            auto [funcao, proximo] = j->fila.front();
            j->fila.pop_front();
            j->messagebox.attr(funcao)(kTitulo, proximo, "parent"_a = j->w);
        }
    } catch (...) {
        j->fila.clear();
        j->mensagem_aberta = false;
        throw;
    }
    j->mensagem_aberta = false;
    if (j->fechar_pendente) {
        j->fechar_pendente = false;
        j->w.attr("destroy")();
    }
}

// Status callback, called on the worker thread.
py::cpp_function progresso(const Estado &j) {
    return py::cpp_function(
        [j](py::object txt) {
            j->w.attr("after")(
                0, py::cpp_function([j, txt] { j->st.attr("configure")("text"_a = txt); }));
        },
        py::arg("txt"));
}

// The worker's body: the update client and the flow, then the window's end.
void trabalho(const Estado &j) {
    py::cpp_function avisar(
        [j](py::object t) {
            return j->w.attr("after")(
                0, py::cpp_function([j, t] { mostrar_mensagem(j, "showinfo", t); }));
        },
        py::arg("t"));

    py::object resultado;
    try {
        py::object cliente = j->g["Atualizador"](j->raiz, "idioma"_a = j->codigo());
        resultado = j->g["iniciar"](j->raiz, cliente, "avisar"_a = avisar,
                                    "ao_progresso"_a = progresso(j), "idioma"_a = j->codigo());
    } catch (py::error_already_set &erro) {
        if (!eh_um(erro, PyExc_Exception)) throw;
        py::object tipo = erro.type();
        quorv::tratando(erro.value(), [&] {
            avisar(j->tr("launcher_error", py::dict("kind"_a = tipo.attr("__name__"))));
        });
        resultado = py::str("erro");
    }

    bool aberto =
        quorv::verdadeiro(resultado.attr("startswith")(py::make_tuple("aberto", "revertido")));
    py::cpp_function fim([j] { fechar(j); });
    j->fim_enfileirado = true;
    j->w.attr("after")(aberto ? kAtrasoFecharMs : 0, fim);
}

// Takes the language bar away and starts the worker.
void seguir(const Estado &j) {
    j->barra_idioma.attr("pack_forget")();
    py::object t = j->threading.attr("Thread")("target"_a = py::cpp_function([j] { trabalho(j); }),
                                               "daemon"_a = true);
    j->worker = t;
    t.attr("start")();
}

py::tuple fonte(int tamanho, const char *peso = nullptr) {
    return peso ? py::make_tuple(kFonte, tamanho, peso) : py::make_tuple(kFonte, tamanho);
}

void principal(const Globais &g) {
    auto j = std::make_shared<Janela>(g);
    j->threading = py::module_::import("threading");
    py::object tk = py::module_::import("tkinter");
    j->messagebox = py::module_::import("tkinter.messagebox");

    j->raiz = g["Path"](g["__file__"]).attr("resolve")().attr("parents")[py::int_(1)];
    g["os"].attr("chdir")(j->raiz);

    py::object w = tk.attr("Tk")();
    j->w = w;
    w.attr("title")(kTitulo);

    // The colours, read once and in this order; not every one has a widget.
    py::dict cor;
    py::object tema = g["LOGIN_THEME"];
    for (const char *papel : kPapeisDeCor) cor[papel] = tema[papel];
    py::object bg = cor["bg"];
    py::object text = cor["text"];
    j->muted = cor["muted"];
    j->link = cor["link"];

    j->lang["code"] = g["login_language"](j->raiz);

    w.attr("configure")("bg"_a = bg);
    w.attr("resizable")(false, false);

    py::object Label = tk.attr("Label");
    py::object Frame = tk.attr("Frame");
    py::object Button = tk.attr("Button");

    Label(w, "text"_a = "QUORVANE", "bg"_a = bg, "fg"_a = j->link, "font"_a = fonte(11, "bold"))
        .attr("pack")("padx"_a = 30, "pady"_a = py::make_tuple(22, 5));
    j->titulo = Label(w, "text"_a = j->tr("welcome"), "bg"_a = bg, "fg"_a = text,
                      "font"_a = fonte(21, "bold"));
    j->titulo.attr("pack")("padx"_a = 30, "pady"_a = py::make_tuple(0, 5));
    j->st = Label(w, "text"_a = j->tr("checking"), "bg"_a = bg, "fg"_a = j->muted,
                  "font"_a = fonte(10), "wraplength"_a = 355);
    j->st.attr("pack")("padx"_a = 30, "pady"_a = py::make_tuple(0, 14));

    j->barra_idioma = Frame(w, "bg"_a = bg);

    py::object botoes = Frame(j->barra_idioma, "bg"_a = bg);
    botoes.attr("pack")("pady"_a = py::make_tuple(12, 0));
    auto botao = [&](const char *rotulo, const char *cod) {
        py::object cor = igual(j->codigo(), cod) ? j->link : j->muted;
        py::object b =
            Button(botoes, "text"_a = rotulo, "bg"_a = bg, "fg"_a = cor, "relief"_a = "flat",
                   "activebackground"_a = bg, "activeforeground"_a = text,
                   "command"_a = py::cpp_function([j, cod] { trocar_idioma(j, py::str(cod)); }));
        b.attr("pack")("side"_a = "left", "padx"_a = 5);
        return b;
    };
    j->btn_en = botao("English", "en");
    j->btn_pt = botao("Português (BR)", "pt");
    // The bar shows below the status line until the worker starts.
    j->barra_idioma.attr("pack")();

    w.attr("after")(kAtrasoWorkerMs, py::cpp_function([j] { seguir(j); }));
    // Whichever way the loop ends, the toolkit's objects are freed here.
    struct Largar {
        Janela &janela;
        std::vector<py::object> soltos;
        ~Largar() { soltos = janela.largar_widgets(); }
    } largar{*j, {}};
    w.attr("mainloop")();
    // A worker that has queued the end is let finish before the interpreter
    // can shut down under it; one still in the flow (the user closed the
    // window) is not waited for.
    if (j->fim_enfileirado) j->worker.attr("join")(kEsperaWorkerS);
}

}  // namespace

void init_janela(py::module_ &m) {
    quorv::definir(m, "main", principal,
                   "The launcher: its window on this thread, the flow on a worker; returns when "
                   "the window is gone.");
}

}  // namespace lancador
