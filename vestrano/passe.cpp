// Signed objects: "<payload>.<signature>", both base64url, the payload a
// JSON object and the signature an Ed25519 signature over its bytes.
#include "passe.hpp"

#include <string>

#include "apoio.hpp"
#include "ligar.hpp"
#include "runtime.hpp"

namespace vestrano {

using quorv::verdadeiro;

namespace {

// base64url with the "=" padding put back before the runtime decodes it.
py::object b64url(const quorv::Globais &g, const py::object &txt) {
    const size_t n = py::len(txt);
    py::str padding(std::string((4 - n % 4) % 4, '='));
    // A text only: bytes + str raises the runtime's TypeError here.
    PyObject *completo = PyNumber_Add(txt.ptr(), padding.ptr());
    if (!completo) throw py::error_already_set();
    return g["base64"].attr("urlsafe_b64decode")(py::reinterpret_steal<py::object>(completo));
}

bool falha_de_leitura(const py::error_already_set &e) {
    return e.matches(PyExc_ValueError) || e.matches(PyExc_TypeError);
}

py::object conferir_passe(const quorv::Globais &g, const py::object &passe,
                          const py::object &publica_b64) {
    if (!PyUnicode_Check(passe.ptr())) return py::none();
    if (!passe.attr("count")(".").equal(py::int_(1))) return py::none();
    if (!verdadeiro(publica_b64)) return py::none();
    py::object partes = passe.attr("split")(".");

    py::object corpo, sig, pub;
    try {
        py::object decodificar = g["_b64url"];
        corpo = decodificar(partes[py::int_(0)]);
        sig = decodificar(partes[py::int_(1)]);
        pub = g["base64"].attr("b64decode")(publica_b64);
    } catch (py::error_already_set &e) {
        if (falha_de_leitura(e)) return py::none();
        throw;
    }

    // What is signed is the payload's bytes, exactly as they are then read.
    if (!verdadeiro(g["conferir_assinatura"](pub, corpo, sig))) return py::none();

    py::object valor;
    try {
        valor = g["json"].attr("loads")(corpo.attr("decode")("utf-8"));
    } catch (py::error_already_set &e) {
        if (e.matches(PyExc_ValueError)) return py::none();
        throw;
    }
    if (!PyDict_Check(valor.ptr())) return py::none();
    return valor;
}

}  // namespace

void init_passe(py::module_ &m) {
    quorv::definir(m, "_b64url", b64url, py::arg("txt"),
                   "The bytes a base64url text stands for; the padding may be left out.");
    quorv::definir(m, "conferir_passe", conferir_passe, py::arg("passe"), py::arg("publica_b64"),
                   "The JSON object a signed object carries when its signature holds, else None.");
}

}  // namespace vestrano
