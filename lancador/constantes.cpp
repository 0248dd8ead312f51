#include "constantes.hpp"

#include <string>

#include "apoio.hpp"
#include "configuracao.hpp"
#include "disposicao.hpp"
#include "textos.hpp"

namespace lancador {
namespace {

// The window's colours by role.
py::dict novo_tema() {
    py::dict tema;
    tema["bg"] = "#181213";
    tema["field"] = "#241D1F";
    tema["text"] = "#F5F1F2";
    tema["muted"] = "#B9AEB1";
    tema["primary"] = "#B81D24";
    tema["active"] = "#8E151B";
    tema["link"] = "#F06B75";
    tema["border"] = "#3A2A2D";
    return tema;
}

// A plain exception class of this module; `base` is read by the caller as
// the class is made, so later classes derive from what is bound by then.
py::object nova_classe_erro(const py::module_ &m, const char *nome, const py::handle &base) {
    std::string qualificado = py::str(m.attr("__name__")).cast<std::string>() + "." + nome;
    PyObject *classe = PyErr_NewException(qualificado.c_str(), base.ptr(), nullptr);
    if (!classe) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(classe);
}

}  // namespace

void init_constantes(py::module_ &m) {
    py::list codigo;
    for (const char *item : disposicao::kCodigo) codigo.append(item);
    m.attr("CODIGO") = py::tuple(codigo);
    m.attr("VERSOES") = disposicao::kVersoes;
    m.attr("RUINS") = disposicao::kRuins;
    m.attr("ABRIU_OK_S") = 25;
    m.attr("PUBLICA_ATUALIZACAO") = configuracao::kPublicaAtualizacao;
    m.attr("LANCADOR") = 7;
    m.attr("LOGIN_THEME") = novo_tema();
    m.attr("_LOGIN_TEXT") = nova_tabela_textos();
}

void init_erros(py::module_ &m) {
    m.attr("ErroPacote") = nova_classe_erro(m, "ErroPacote", PyExc_Exception);
    m.attr("ErroDiarioRecuperacao") =
        nova_classe_erro(m, "ErroDiarioRecuperacao", m.attr("ErroPacote"));
    m.attr("ErroAutenticacaoPacote") =
        nova_classe_erro(m, "ErroAutenticacaoPacote", m.attr("ErroPacote"));
}

}  // namespace lancador
