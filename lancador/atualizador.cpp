// The update client: asks the update server for a newer release, downloads
// it, verifies it against its signed manifest and installs it.
#include "atualizador.hpp"

#include "apoio.hpp"
#include "configuracao.hpp"
#include "modulo.hpp"

namespace lancador {

using quorv::verdadeiro;

namespace {

constexpr const char *kConsulta = "/v1/atualizacao";
constexpr const char *kPacote = "/v1/pacote";
// The level a launcher without the boot module reports in its query.
constexpr int kLancadorSemCarregador = 1;

// The body of __init__.
void preparar_cliente(const Globais &g, const py::object &self, const py::object &raiz,
                      const py::object &pedir_binario, const py::object &idioma) {
    self.attr("raiz") = g["Path"](raiz);
    self.attr("idioma") = idioma;
    // Read at each construction, so a client can be pointed elsewhere.
    py::object servidor = g["SERVIDOR_ATUALIZACAO"];
    self.attr("pedir_binario") =
        verdadeiro(pedir_binario) ? pedir_binario : g["_binario_http"](servidor);
    self.attr("pedir_json") = g["lc"].attr("transporte_http")(servidor);
}

// The answer when a release should be installed, else none.
py::object verificar(const Globais &g, const py::object &self) {
    py::object raiz = self.attr("raiz");
    py::object atual = g["versao_instalada"](raiz);
    py::dict corpo;
    corpo["atual"] = atual;
    corpo["lancador"] =
        verdadeiro(g["carregador"]) ? g["LANCADOR"] : py::int_(kLancadorSemCarregador);
    py::object publicada = g["publicacao_instalada"](raiz);
    if (verdadeiro(publicada)) corpo["publicada"] = publicada;

    auto [status, resposta] = quorv::par(self.attr("pedir_json")(kConsulta, corpo));
    if (status.not_equal(py::int_(200)) || !PyDict_Check(resposta.ptr())) return py::none();
    // Only the JSON value false itself means "not up to date".
    if (!resposta.attr("get")("atual").is(py::bool_(false))) return py::none();

    // An answer that names no version as text offers nothing.
    py::object versao = resposta.attr("get")("versao");
    if (!py::isinstance<py::str>(versao)) return py::none();
    py::object ruins = g["ruins"](raiz);
    if (quorv::contem(ruins, versao)) return py::none();
    py::object ident = g["identidade"](versao, resposta.attr("get")("publicada"));
    if (quorv::contem(ruins, ident)) return py::none();

    if (!versao.equal(atual)) return resposta;
    // The installed version published again.
    if (verdadeiro(resposta.attr("get")("republicada")) &&
        resposta.attr("get")("publicada").not_equal(publicada))
        return resposta;
    return py::none();
}

// max(1, tamanho // 1024); a size the figure cannot be made of (a text, a
// list) reads as missing.
py::object kb_de(const py::object &tamanho) {
    try {
        PyObject *cociente = PyNumber_FloorDivide(tamanho.ptr(), py::int_(1024).ptr());
        if (!cociente) throw py::error_already_set();
        auto kb = py::reinterpret_steal<py::object>(cociente);
        return quorv::importar("builtins").attr("max")(1, kb);
    } catch (py::error_already_set &erro) {
        if (!erro.matches(PyExc_TypeError)) throw;
        return py::int_(1);
    }
}

py::object texto_download(const Globais &g, const py::object &idioma, const py::object &nova) {
    py::object versao = nova["versao"];
    py::object de_novo = verdadeiro(nova.attr("get")("republicada"))
                             ? g["login_text"](idioma, "republished")
                             : py::str("");
    py::object kb = kb_de(nova.attr("get")("tamanho", 0));
    return g["login_text"](idioma, "download", "version"_a = versao, "again"_a = de_novo,
                           "kb"_a = kb);
}

// Raises the package error for a download that did not deliver.
[[noreturn]] void download_recusado(const Globais &g, const char *classe,
                                    const py::object &status) {
    py::object texto = py::str("download recusado (http ") + py::str(status) + py::str(")");
    quorv::levantar(g[classe](texto));
}

py::object atualizar(const Globais &g, const py::object &self, const py::object &ao_progresso) {
    py::object raiz = self.attr("raiz");
    py::object nova = self.attr("verificar")();
    if (!verdadeiro(nova)) return py::make_tuple(g["versao_instalada"](raiz), false);

    py::object idioma = self.attr("idioma");
    if (verdadeiro(ao_progresso)) ao_progresso(texto_download(g, idioma, nova));

    py::dict pedido;
    pedido["versao"] = nova["versao"];
    pedido["lancador"] = g["LANCADOR"];
    auto [status, dados] = quorv::par(self.attr("pedir_binario")(kPacote, pedido));
    py::tuple recusados = py::make_tuple(401, 403, 409);
    if (quorv::contem(recusados, status)) download_recusado(g, "ErroAutenticacaoPacote", status);
    if (status.not_equal(py::int_(200))) download_recusado(g, "ErroPacote", status);

    // Each value in its own statement: C++ leaves the order in which a
    // call's arguments are evaluated open.
    py::object publica = g["PUBLICA_ATUALIZACAO"];
    if (verdadeiro(publica)) {
        py::object manifesto = nova.attr("get")("manifesto");
        py::object versao = nova["versao"];
        py::object publicada = nova.attr("get")("publicada");
        // Read again: the installation as it is now, after the download.
        py::object atual = g["versao_instalada"](raiz);
        py::object anterior = g["publicacao_instalada"](raiz);
        g["conferir_pacote_offline"](dados, manifesto, publica, versao, publicada, atual, anterior);
    } else {
        py::object manifesto = nova.attr("get")("manifesto");
        py::object versao = nova["versao"];
        g["conferir_pacote"](dados, manifesto, g["PUBLICA_PACOTE"], versao);
    }

    if (verdadeiro(ao_progresso))
        ao_progresso(g["login_text"](idioma, "install", "version"_a = nova["versao"]));
    g["instalar"](raiz, nova["versao"], dados);
    return py::make_tuple(nova["versao"], true);
}

// __init__ is made with the C API: pybind11 takes any function of that name
// for the constructor of one of its own classes, and this class is not one.
PyObject *atualizador_init(PyObject *modulo, PyObject *args, PyObject *kwargs) {
    static const char *nomes[] = {"self", "raiz", "pedir_binario", "idioma", nullptr};
    PyObject *self = nullptr, *raiz = nullptr, *pedir_binario = Py_None, *idioma = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|OO:__init__", const_cast<char **>(nomes),
                                     &self, &raiz, &pedir_binario, &idioma))
        return nullptr;
    try {
        Globais g(py::reinterpret_borrow<py::module_>(modulo));
        py::object lingua =
            idioma ? py::reinterpret_borrow<py::object>(idioma) : py::object(py::str("pt"));
        preparar_cliente(g, py::reinterpret_borrow<py::object>(self),
                         py::reinterpret_borrow<py::object>(raiz),
                         py::reinterpret_borrow<py::object>(pedir_binario), lingua);
    } catch (...) {
        quorv::traduzir_excecao();
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyMethodDef kAtualizadorInit = {
    "__init__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(atualizador_init)),
    METH_VARARGS | METH_KEYWORDS,
    "__init__($self, /, raiz, pedir_binario=None, idioma='pt')\n--\n\n"
    "An update client for the installation at `raiz`."};

py::object metodo_init(py::module_ &m) {
    PyObject *funcao = PyCFunction_NewEx(&kAtualizadorInit, m.ptr(), m.attr("__name__").ptr());
    if (!funcao) throw py::error_already_set();
    auto f = py::reinterpret_steal<py::object>(funcao);
    PyObject *metodo = PyInstanceMethod_New(f.ptr());
    if (!metodo) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(metodo);
}

}  // namespace

void init_atualizador(py::module_ &m) {
    m.attr("SERVIDOR_ATUALIZACAO") = configuracao::kServidorAtualizacao;
    // The key of "pacote" manifests, used only while PUBLICA_ATUALIZACAO is empty.
    m.attr("PUBLICA_PACOTE") = configuracao::kPublicaAtualizacao;

    py::dict corpo;
    corpo["__module__"] = m.attr("__name__");
    corpo["__doc__"] = "Update client: queries the update server, downloads and installs.";
    py::object builtins = quorv::importar("builtins");
    py::object cls =
        builtins.attr("type")("Atualizador", py::make_tuple(builtins.attr("object")), corpo);

    cls.attr("__init__") = metodo_init(m);
    quorv::definir_metodo(m, cls, "verificar", verificar,
                          "The server's answer when a release should be installed, else None.");
    quorv::definir_metodo(m, cls, "atualizar", atualizar, py::arg("ao_progresso") = py::none(),
                          "Installs the release the server offers; (version, changed).");
    m.attr("Atualizador") = cls;
}

}  // namespace lancador
