// The installation's layout: the names of its files and folders, and the
// small path tests the module makes in it.
//
// CODIGO, VERSOES, RUINS and TROCA are module globals, read each time a
// function runs, so that a caller can point them elsewhere: only their
// first values are spelled here. The other names are fixed.
#pragma once

#include <vector>

#include "apoio.hpp"

namespace lancador {

namespace disposicao {

// The controller package, and its module the controller is started as.
inline constexpr char kPacoteControlador[] = "velquintor";
inline constexpr char kInitControlador[] = "__init__.py";
inline constexpr char kModuloControlador[] = "velquintor.controlador";

// First values of CODIGO (the code folders, the controller's first),
// VERSOES (the folder beside them for what the swaps keep), RUINS (the
// bad-release list in VERSOES) and TROCA (the swap journal in VERSOES).
inline constexpr const char *kCodigo[] = {kPacoteControlador, "planos", "recursos"};
inline constexpr char kVersoes[] = "_versoes";
inline constexpr char kRuins[] = "ruins.json";
inline constexpr char kTroca[] = "TROCA.json";

// In the root, beside the code folders: the release's version and
// publication, and the window's language.
inline constexpr char kArquivoVersao[] = "VERSAO.txt";
inline constexpr char kArquivoIdioma[] = "idioma.txt";

// In VERSOES: the release a swap replaced, the one a rollback or a recovery
// set aside, and "<versao>.novo", a package being unpacked.
inline constexpr char kAnterior[] = "_anterior";
inline constexpr char kRuim[] = "_ruim";
inline constexpr char kSufixoNovo[] = ".novo";

// The installation's own interpreter folder and its interpreters, the one
// without a console first.
inline constexpr char kRuntime[] = "runtime";
inline constexpr const char *kInterpretes[] = {"pythonw.exe", "python.exe"};

}  // namespace disposicao

// Path.exists(), is_dir() and is_file(), as `if` takes them.
inline bool existe(const py::object &caminho) {
    return quorv::verdadeiro(caminho.attr("exists")());
}
inline bool eh_pasta(const py::object &caminho) {
    return quorv::verdadeiro(caminho.attr("is_dir")());
}
inline bool eh_arquivo(const py::object &caminho) {
    return quorv::verdadeiro(caminho.attr("is_file")());
}

// <raiz>/velquintor/__init__.py: without it there is no controller to open.
inline py::object init_do_controlador(const py::object &raiz) {
    return raiz / py::str(disposicao::kPacoteControlador) / py::str(disposicao::kInitControlador);
}

// Whether <raiz> has its controller.
inline bool tem_controlador(const py::object &raiz) {
    return eh_arquivo(init_do_controlador(raiz));
}

// Best effort: what cannot be removed stays.
inline void remover_arvore(const Globais &g, const py::object &pasta) {
    g["shutil"].attr("rmtree")(pasta, "ignore_errors"_a = true);
}

// The code items in their fixed order: CODIGO, then VERSAO.txt.
inline std::vector<py::object> itens_de_codigo(const py::object &codigo) {
    std::vector<py::object> itens;
    for (auto pasta : codigo) itens.push_back(py::reinterpret_borrow<py::object>(pasta));
    itens.push_back(py::str(disposicao::kArquivoVersao));
    return itens;
}

}  // namespace lancador
