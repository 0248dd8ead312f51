#include "dependencias.hpp"

#include "apoio.hpp"
#include "disposicao.hpp"
#include "modulo.hpp"

namespace lancador {

namespace {

constexpr const char *kBiblioteca[] = {"hashlib",    "json", "os",      "shutil",
                                       "subprocess", "sys",  "tarfile", "time"};

// Path(__file__).resolve(): the module's own file, absolute, links followed.
py::object arquivo_proprio(const py::module_ &m) {
    return m.attr("Path")(m.attr("__file__")).attr("resolve")();
}

// `import nome`, or none when that fails with ImportError.
py::object importar_se_houver(const char *nome) {
    try {
        return quorv::importar(nome);
    } catch (py::error_already_set &erro) {
        if (!erro.matches(PyExc_ImportError)) throw;
        return py::none();
    }
}

// vestrano, else the copy the controller package carries under the
// installation root; the root then stays first on the import path.
void ligar_lc(py::module_ &m) {
    py::object lc = importar_se_houver("vestrano");
    if (lc.is_none()) {
        py::object raiz = arquivo_proprio(m).attr("parent").attr("parent");
        m.attr("sys").attr("path").attr("insert")(0, py::str(raiz));
        lc = quorv::importar_nome(disposicao::kModuloControlador, "vestrano");
    }
    m.attr("lc") = lc;
}

// Puts the import path's former items back into the same list object.
void restaurar_caminho(const py::module_ &m, const py::handle &itens) {
    py::object caminho = m.attr("sys").attr("path");
    if (PySequence_SetSlice(caminho.ptr(), 0, PY_SSIZE_T_MAX, itens.ptr()) < 0)
        throw py::error_already_set();
}

// carregador from the import path, else from this module's own folder, else
// none. The second attempt leaves the import path as it found it.
void ligar_carregador(py::module_ &m) {
    py::object carregador = importar_se_houver("carregador");
    if (!carregador.is_none()) {
        m.attr("carregador") = carregador;
        return;
    }
    auto copia = py::reinterpret_steal<py::list>(PySequence_List(m.attr("sys").attr("path").ptr()));
    if (!copia) throw py::error_already_set();
    m.attr("caminho_importacao") = copia;
    try {
        py::object pasta = arquivo_proprio(m).attr("parent");
        m.attr("sys").attr("path").attr("insert")(0, py::str(pasta));
        m.attr("carregador") = importar_se_houver("carregador");
    } catch (...) {
        restaurar_caminho(m, copia);
        throw;
    }
    restaurar_caminho(m, copia);
}

}  // namespace

void init_dependencias(py::module_ &m) {
    for (const char *nome : kBiblioteca) m.attr(nome) = quorv::importar(nome);
    m.attr("Path") = quorv::importar("pathlib").attr("Path");
    ligar_lc(m);
    ligar_carregador(m);
}

}  // namespace lancador
