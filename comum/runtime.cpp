#include "runtime.hpp"

#include <string>

#include "modulo.hpp"

namespace py = pybind11;

namespace quorv {

py::object Globais::operator[](const char *nome) const {
    PyObject *valor = PyDict_GetItemString(dicionario_.ptr(), nome);
    if (!valor) {
        PyErr_Format(PyExc_NameError, "name '%s' is not defined", nome);
        throw py::error_already_set();
    }
    return py::reinterpret_borrow<py::object>(valor);
}

py::object importar_nome(const char *modulo, const char *nome) {
    py::tuple lista = py::make_tuple(nome);
    PyObject *bruto = PyImport_ImportModuleLevel(modulo, nullptr, nullptr, lista.ptr(), 0);
    if (!bruto) throw py::error_already_set();
    auto mod = py::reinterpret_steal<py::object>(bruto);
    if (PyObject *valor = PyObject_GetAttrString(mod.ptr(), nome))
        return py::reinterpret_steal<py::object>(valor);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
    PyErr_Clear();

    // A submodule still being initialised is in sys.modules but not yet an
    // attribute of its package.
    py::dict carregados = importar("sys").attr("modules");
    py::str completo(std::string(modulo) + "." + nome);
    if (carregados.contains(completo)) return carregados[completo];

    py::object arquivo = atributo_ou_none(mod, "__file__");
    // Formatted by the runtime: a file name need not be valid UTF-8.
    py::object onde = arquivo.is_none() ? py::str("unknown location") : py::str(arquivo);
    py::str texto = py::str("cannot import name '{}' from '{}' ({})").format(nome, modulo, onde);
    PyErr_SetImportError(texto.ptr(), py::str(modulo).ptr(), arquivo.ptr());
    throw py::error_already_set();
}

py::object atributo_ou_none(const py::handle &objeto, const char *nome) {
    PyObject *valor = PyObject_GetAttrString(objeto.ptr(), nome);
    if (valor) return py::reinterpret_steal<py::object>(valor);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
    PyErr_Clear();
    return py::none();
}

void levantar(const py::object &erro) {
    if (!PyExceptionInstance_Check(erro.ptr())) {
        PyErr_SetString(PyExc_TypeError, "exceptions must derive from BaseException");
        throw py::error_already_set();
    }
    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(erro.ptr())), erro.ptr());
    throw py::error_already_set();
}

void levantar_encadeado(const py::object &erro, py::error_already_set &causa) {
    py::object erro_causa = causa.value();
    if (PyObject *tb = PyException_GetTraceback(erro_causa.ptr()))
        Py_DECREF(tb);
    else if (causa.trace())
        PyException_SetTraceback(erro_causa.ptr(), causa.trace().ptr());
    py::object levantado = erro;
    if (PyExceptionInstance_Check(erro.ptr())) {
        // SetCause and SetContext each take a reference.
        PyException_SetCause(erro.ptr(), erro_causa.inc_ref().ptr());
    } else {
        levantado = py::reinterpret_borrow<py::object>(PyExc_TypeError)(
            "exceptions must derive from BaseException");
    }
    PyException_SetContext(levantado.ptr(), erro_causa.inc_ref().ptr());
    // Restore, not SetObject: the caught error is the context, not whatever
    // the caller may be handling.
    PyObject *tipo_erro = reinterpret_cast<PyObject *>(Py_TYPE(levantado.ptr()));
    Py_INCREF(tipo_erro);
    PyErr_Restore(tipo_erro, levantado.release().ptr(), nullptr);
    throw py::error_already_set();
}

void levantar_de(const py::handle &tipo, py::error_already_set &causa) {
    levantar_encadeado(tipo(py::str(causa.value())), causa);
}

void no_contexto_de(py::error_already_set &novo, const py::handle &erro) {
    PyObject *valor = novo.value().ptr();
    if (valor == erro.ptr()) return;
    if (PyObject *contexto = PyException_GetContext(valor))
        Py_DECREF(contexto);
    else
        PyException_SetContext(valor, erro.inc_ref().ptr());
}

bool resposta_cortada(const py::error_already_set &erro) {
    py::object http = importar("http.client");
    if (!erro.matches(http.attr("HTTPException"))) return false;
    return !eh_um(erro, py::object(http.attr("InvalidURL")), py::object(http.attr("NotConnected")),
                  py::object(http.attr("ImproperConnectionState")));
}

py::object pedido_json(const py::object &urllib, const py::object &endereco,
                       const py::object &dados) {
    using namespace pybind11::literals;
    py::dict cabecalhos;
    cabecalhos["Content-Type"] = "application/json";
    cabecalhos["User-Agent"] = "Quorvane";
    return urllib.attr("request").attr("Request")(endereco, "data"_a = dados,
                                                  "headers"_a = cabecalhos, "method"_a = "POST");
}

py::cpp_function funcao_de_pedido(const Globais &g, const py::object &url, const char *nome,
                                  const char *doc, Pedido pedir) {
    importar("urllib.error");
    importar("urllib.request");
    py::object urllib = importar("urllib");
    return py::cpp_function(
        [g, url, urllib, pedir](py::object caminho, py::object corpo) {
            return pedir(g, url, urllib, caminho, corpo);
        },
        py::name(nome), py::arg("caminho"), py::arg("corpo"), doc);
}

py::object formatado(const py::handle &valor) {
    PyObject *texto = PyObject_Format(valor.ptr(), nullptr);
    if (!texto) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(texto);
}

std::pair<py::object, py::object> par(const py::object &valor) {
    PyObject *iterador = PyObject_GetIter(valor.ptr());
    if (!iterador) {
        PyTypeObject *tipo = Py_TYPE(valor.ptr());
        if (PyErr_ExceptionMatches(PyExc_TypeError) && !tipo->tp_iter &&
            !PySequence_Check(valor.ptr()))
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                         tipo->tp_name);
        throw py::error_already_set();
    }
    auto it = py::reinterpret_steal<py::object>(iterador);
    py::object itens[3];
    for (int n = 0; n < 3; ++n) {
        PyObject *item = PyIter_Next(it.ptr());
        if (!item) {
            if (PyErr_Occurred()) throw py::error_already_set();
            if (n == 2) return {itens[0], itens[1]};
            PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %d)", n);
            throw py::error_already_set();
        }
        itens[n] = py::reinterpret_steal<py::object>(item);
    }
    PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 2)");
    throw py::error_already_set();
}

bool verdadeiro(const py::handle &valor) {
    int verdade = PyObject_IsTrue(valor.ptr());
    if (verdade < 0) throw py::error_already_set();
    return verdade != 0;
}

bool contem(const py::handle &sequencia, const py::handle &item) {
    int sim = PySequence_Contains(sequencia.ptr(), item.ptr());
    if (sim < 0) throw py::error_already_set();
    return sim != 0;
}

bool igual(const py::handle &valor, const char *texto) {
    py::str outro(texto);
    int sim = PyObject_RichCompareBool(valor.ptr(), outro.ptr(), Py_EQ);
    if (sim < 0) throw py::error_already_set();
    return sim != 0;
}

}  // namespace quorv
