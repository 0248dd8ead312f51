// The JSON POST transport to the update server and its no-server error.
#include "transporte.hpp"

#include "apoio.hpp"
#include "ligar.hpp"
#include "modulo.hpp"
#include "runtime.hpp"

namespace vestrano {

using namespace pybind11::literals;
using quorv::verdadeiro;

namespace {

// The text of an answer body, "{}" when it is empty, read as JSON.
py::object ler_json(const quorv::Globais &g, const py::object &bruto) {
    py::object texto = bruto.attr("decode")("utf-8");
    if (!verdadeiro(texto)) texto = py::str("{}");
    return g["json"].attr("loads")(texto);
}

// Whether reading a body as JSON failed because it is none: not UTF-8, not
// JSON, or nested deeper than the reader goes.
bool nao_eh_json(const py::error_already_set &erro) {
    return quorv::eh_um(erro, PyExc_ValueError, PyExc_RecursionError);
}

// The answer to an HTTP error status: its JSON body, or {"erro": "http_<code>"}.
py::object resposta_de_erro(const quorv::Globais &g, py::error_already_set &http) {
    py::object erro = http.value();
    py::object codigo = erro.attr("code");
    try {
        return py::make_tuple(codigo, ler_json(g, erro.attr("read")()));
    } catch (py::error_already_set &e) {
        if (nao_eh_json(e)) {
            py::dict valor;
            valor["erro"] = py::str("http_") + py::str(codigo);
            return py::make_tuple(codigo, valor);
        }
        // Raised while the HTTP error was being handled, whichever way it
        // leaves.
        quorv::no_contexto_de(e, erro);
        if (quorv::resposta_cortada(e)) quorv::levantar_de(g["SemServidor"], e);
        throw;
    }
}

py::object enviar(const quorv::Globais &g, const py::object &url, const py::object &urllib,
                  const py::object &caminho, const py::object &corpo) {
    // Building the request is not guarded: a body json cannot write or an
    // address the runtime refuses fails here, before anything is sent.
    py::object dados = g["json"].attr("dumps")(corpo).attr("encode")("utf-8");
    py::object endereco = url.attr("rstrip")("/") + caminho;
    py::object request = urllib.attr("request");
    py::object pedido = quorv::pedido_json(urllib, endereco, dados);

    py::object erros = urllib.attr("error");
    py::object status, bruto;
    try {
        py::object resposta = request.attr("urlopen")(pedido, "timeout"_a = g["TIMEOUT_S"]);
        quorv::com(resposta, [&](const py::object &r) {
            status = r.attr("status");
            bruto = r.attr("read")();
        });
    } catch (py::error_already_set &e) {
        if (e.matches(erros.attr("HTTPError"))) return resposta_de_erro(g, e);
        if (e.matches(erros.attr("URLError")) || e.matches(PyExc_OSError) ||
            e.matches(PyExc_ValueError) || quorv::resposta_cortada(e))
            quorv::levantar_de(g["SemServidor"], e);
        throw;
    }
    // A success answer whose body is no JSON is no usable answer.
    try {
        return py::make_tuple(status, ler_json(g, bruto));
    } catch (py::error_already_set &e) {
        if (nao_eh_json(e)) quorv::levantar_de(g["SemServidor"], e);
        throw;
    }
}

py::cpp_function transporte_http(const quorv::Globais &g, const py::object &url) {
    return quorv::funcao_de_pedido(
        g, url, "enviar", "Posts `corpo` as JSON to the base address + `caminho`; (status, value).",
        enviar);
}

}  // namespace

void init_transporte(py::module_ &m) {
    m.attr("TIMEOUT_S") = 15;
    PyObject *sem_servidor = PyErr_NewException("vestrano.SemServidor", PyExc_Exception, nullptr);
    if (!sem_servidor) throw py::error_already_set();
    m.attr("SemServidor") = py::reinterpret_steal<py::object>(sem_servidor);

    quorv::definir(m, "transporte_http", transporte_http, py::arg("url"),
                   "The request function that posts JSON to the server at `url`.");
}

}  // namespace vestrano
