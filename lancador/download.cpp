// The package download: a JSON POST to the update server whose answer is
// taken as raw bytes.
#include "download.hpp"

#include "apoio.hpp"
#include "modulo.hpp"

namespace lancador {

namespace {

// Packages are large: each blocking socket step may take this long.
constexpr int kTimeoutS = 120;

py::object pedir(const Globais &g, const py::object &url, const py::object &urllib,
                 const py::object &caminho, const py::object &corpo) {
    // Not guarded: an address or a body the runtime refuses fails here, and
    // nothing is sent.
    py::object endereco = url.attr("rstrip")("/") + caminho;
    py::object dados = g["json"].attr("dumps")(corpo).attr("encode")("utf-8");
    py::object request = urllib.attr("request");
    py::object pedido = quorv::pedido_json(urllib, endereco, dados);

    py::object erros = urllib.attr("error");
    try {
        py::object resposta = request.attr("urlopen")(pedido, "timeout"_a = kTimeoutS);
        py::object resultado = py::none();
        quorv::com(resposta, [&resultado](const py::object &r) {
            py::object status = r.attr("status");
            resultado = py::make_tuple(status, r.attr("read")());
        });
        return resultado;
    } catch (py::error_already_set &e) {
        // The status is the caller's to judge; the error's body is not read.
        if (e.matches(erros.attr("HTTPError")))
            return py::make_tuple(e.value().attr("code"), py::bytes());
        if (e.matches(erros.attr("URLError")) || e.matches(PyExc_OSError) ||
            quorv::resposta_cortada(e))
            quorv::levantar_de(g["lc"].attr("SemServidor"), e);
        throw;
    }
}

py::cpp_function binario_http(const Globais &g, const py::object &url) {
    return quorv::funcao_de_pedido(
        g, url, "pedir",
        "Posts `corpo` as JSON to the base address + `caminho`; (status, body bytes).", pedir);
}

}  // namespace

void init_download(py::module_ &m) {
    quorv::definir(m, "_binario_http", binario_http, py::arg("url"),
                   "The request function that downloads packages from the server at `url`.");
}

}  // namespace lancador
