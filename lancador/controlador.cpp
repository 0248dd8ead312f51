// How the controller is started: its interpreter, its argument list, and the
// start with a short watch.
#include "controlador.hpp"

#include "apoio.hpp"
#include "disposicao.hpp"

namespace lancador {

using quorv::eh_um;
using quorv::verdadeiro;

namespace {

constexpr double kPausaS = 0.5;

// is_file, with an error while looking counted as no file.
bool arquivo_existe(const py::object &caminho) {
    try {
        return eh_arquivo(caminho);
    } catch (py::error_already_set &e) {
        if (eh_um(e, PyExc_OSError, PyExc_ValueError)) return false;
        throw;
    }
}

py::object python_do_controlador(const Globais &g, const py::object &raiz) {
    py::object pasta = g["Path"](raiz) / py::str(disposicao::kRuntime);
    for (const char *nome : disposicao::kInterpretes) {
        py::object candidato = pasta / py::str(nome);
        if (arquivo_existe(candidato)) return py::str(candidato);
    }
    return g["sys"].attr("executable");
}

bool do_runtime(const Globais &g, const py::object &executavel, const py::object &raiz) {
    py::object Path = g["Path"];
    try {
        py::object esquerda = Path(executavel).attr("resolve")().attr("parent");
        py::object direita = (Path(raiz) / py::str(disposicao::kRuntime)).attr("resolve")();
        return esquerda.equal(direita);
    } catch (py::error_already_set &e) {
        if (eh_um(e, PyExc_OSError, PyExc_ValueError)) return false;
        throw;
    }
}

py::list comando_controlador(const Globais &g, const py::object &raiz, const py::object &python) {
    py::object interprete = verdadeiro(python) ? python : g["python_do_controlador"](raiz);
    py::list cmd;
    cmd.append(interprete);
    if (verdadeiro(g["_do_runtime"](interprete, raiz))) {
        for (auto flag : g["FLAGS_ISOLADO"]) cmd.append(flag);
    }
    py::object carregador = g["carregador"];
    if (carregador.is_none()) {
        cmd.append("-m");
        cmd.append(disposicao::kModuloControlador);
        return cmd;
    }
    py::object pasta = g["Path"](carregador.attr("__file__")).attr("resolve")().attr("parent");
    cmd.append("-c");
    cmd.append(carregador.attr("boot")(pasta));
    cmd.append(disposicao::kModuloControlador);
    return cmd;
}

// The clock is looked up at every reading.
py::object abrir_controlador(const Globais &g, const py::object &raiz, const py::object &python,
                             const py::object &esperar_s, const py::object &popen,
                             const py::object &dormir) {
    py::object cmd = g["comando_controlador"](raiz, python);
    py::object p = popen(cmd, "cwd"_a = py::str(raiz));
    auto agora = [&g] { return g["time"].attr("monotonic")(); };
    py::object fim = agora() + esperar_s;
    while (agora() < fim) {
        py::object rc = p.attr("poll")();
        if (!rc.is_none()) return py::bool_(rc.equal(py::int_(0)));
        dormir(kPausaS);
    }
    return py::bool_(true);
}

}  // namespace

void init_controlador(py::module_ &m) {
    quorv::definir(m, "python_do_controlador", python_do_controlador, py::arg("raiz"),
                   "The interpreter for the controller: the runtime's own, else ours.");

    m.attr("FLAGS_ISOLADO") = py::make_tuple("-I", "-S", "-B");

    quorv::definir(m, "_do_runtime", do_runtime, py::arg("executavel"), py::arg("raiz"),
                   "Whether `executavel` lies in the installation's runtime folder.");
    quorv::definir(m, "comando_controlador", comando_controlador, py::arg("raiz"),
                   py::arg("python") = py::none(),
                   "The controller's argument list: through the boot text, or -m without it.");
    // The defaults are taken now, from the globals bound by then.
    quorv::definir(m, "abrir_controlador", abrir_controlador, py::arg("raiz"),
                   py::arg("python") = py::none(), py::arg("esperar_s") = m.attr("ABRIU_OK_S"),
                   py::arg("popen") = m.attr("subprocess").attr("Popen"),
                   py::arg("dormir") = m.attr("time").attr("sleep"),
                   "Starts the controller and watches it: true when it runs on or exited with 0.");
}

}  // namespace lancador
