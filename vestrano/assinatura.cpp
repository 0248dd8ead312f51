// Ed25519 verification: the library's verifier first, the module's own as
// the fallback, and the arithmetic behind it on the runtime's integers.
#include "assinatura.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "apoio.hpp"
#include "ed25519.hpp"
#include "ligar.hpp"
#include "runtime.hpp"

namespace vestrano {

using quorv::verdadeiro;

namespace {

namespace ed = ed25519;

// Conversions between the runtime's integers (of any size and sign) and
// field elements. Holds the module's p.
struct Inteiros {
    py::object p;

    ed::Corpo corpo(const py::handle &n) const {
        py::object r = resto(n, p);  // the non-negative residue, also of negatives
        if (!PyLong_Check(r.ptr())) throw py::type_error("coordinates must be integers");
        std::string b = r.attr("to_bytes")(32, "little").cast<std::string>();
        return ed::corpo_de_bytes(reinterpret_cast<const uint8_t *>(b.data()));
    }

    static py::int_ inteiro(const ed::Corpo &c) {
        uint8_t b[32];
        ed::corpo_para_bytes(b, c);
        py::bytes bytes(reinterpret_cast<const char *>(b), sizeof b);
        auto tipo_int =
            py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject *>(&PyLong_Type));
        return tipo_int.attr("from_bytes")(bytes, "little");
    }

    // Unpacks (X, Y, Z, T) as `X, Y, Z, T = pt` would, unconverted.
    static std::vector<py::object> coordenadas(const py::handle &pt) {
        std::vector<py::object> c;
        for (py::handle item : py::iter(pt)) {
            if (c.size() == 4) throw py::value_error("too many values to unpack (expected 4)");
            c.push_back(py::reinterpret_borrow<py::object>(item));
        }
        if (c.size() < 4)
            throw py::value_error("not enough values to unpack (expected 4, got " +
                                  std::to_string(c.size()) + ")");
        return c;
    }

    ed::Ponto ponto(const py::handle &pt) const {
        std::vector<py::object> c = coordenadas(pt);
        return ed::Ponto{corpo(c[0]), corpo(c[1]), corpo(c[2]), corpo(c[3])};
    }

    static py::tuple tupla(const ed::Ponto &pt) {
        return py::make_tuple(inteiro(pt.X), inteiro(pt.Y), inteiro(pt.Z), inteiro(pt.T));
    }
};

// x from y and the sign bit, on the runtime's integers.
py::object x_de(const Inteiros &n, const py::object &y, const py::object &sinal) {
    if (y >= n.p) return py::none();
    // x2 = (y^2 - 1)/(d·y^2 + 1) is exactly 0 only for y = ±1 (d·y^2 + 1 is
    // never 0 mod p). y = p - 1 is not caught here: it goes on with x = 0.
    if (y.equal(py::int_(1)) || y.equal(py::int_(-1))) {
        if (verdadeiro(sinal)) return py::none();
        return py::int_(0);
    }
    ed::Corpo x;
    if (!ed::raiz_x(n.corpo(y), x)) return py::none();
    py::int_ inteiro_x = Inteiros::inteiro(x);
    py::int_ bit(ed::impar(x) ? 1 : 0);
    if (bit.not_equal(sinal)) return n.p - inteiro_x;  // p - 0 = p for (0, -1)
    return std::move(inteiro_x);
}

py::object ponto_de(const Inteiros &n, const py::object &b) {
    if (py::len(b) != 32) return py::none();
    auto tipo_int = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject *>(&PyLong_Type));
    py::object v = tipo_int.attr("from_bytes")(b, "little");
    py::object sinal = v >> py::int_(255);
    py::object y = v & ((py::int_(1) << py::int_(255)) - py::int_(1));
    py::object x = x_de(n, y, sinal);
    if (x.is_none()) return py::none();
    return py::make_tuple(x, y, 1, resto(x * y, n.p));
}

// X1·Z2 = X2·Z1, and only then Y1·Z2 = Y2·Z1: the Ys are not even read
// when the Xs differ. T is not compared.
bool iguais(const Inteiros &n, const py::object &a, const py::object &b) {
    std::vector<py::object> ca = Inteiros::coordenadas(a), cb = Inteiros::coordenadas(b);
    const ed::Corpo z1 = n.corpo(ca[2]), z2 = n.corpo(cb[2]);
    if (!ed::mesma_razao(n.corpo(ca[0]), z1, n.corpo(cb[0]), z2)) return false;
    return ed::mesma_razao(n.corpo(ca[1]), z1, n.corpo(cb[1]), z2);
}

py::object vezes(const Inteiros &n, const py::object &s, const py::object &pt) {
    // `while s > 0` decides first: a zero or negative s of any kind gives
    // the neutral element; only a positive s must be an integer.
    if (!(s > py::int_(0))) return py::make_tuple(0, 1, 1, 0);
    py::object k = py::reinterpret_steal<py::object>(PyNumber_Index(s.ptr()));
    if (!k) throw py::error_already_set();
    auto bits = k.attr("bit_length")().cast<size_t>();
    std::string bytes = k.attr("to_bytes")((bits + 7) / 8, "little").cast<std::string>();
    ed::Ponto p = n.ponto(pt);
    return Inteiros::tupla(
        ed::vezes(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), p));
}

bool conferir_puro(const quorv::Globais &g, const py::object &publica, const py::object &msg,
                   const py::object &sig) {
    if (py::len(publica) != 32 || py::len(sig) != 64) return false;
    const std::string pub = bytes_de(publica);
    const std::string assinatura = bytes_de(sig);
    if (pub.size() != 32 || assinatura.size() != 64) return false;

    // h = SHA-512(R || A || msg), with R and A as received; asked for only
    // once A, R and s have passed, so the message is read only then.
    auto resumo = [&](uint8_t digest[64]) {
        py::gil_scoped_acquire gil;
        std::string dados = assinatura.substr(0, 32) + pub + bytes_de(msg);
        py::object sha512 = g["hashlib"].attr("sha512");
        std::string d = sha512(py::bytes(dados)).attr("digest")().cast<std::string>();
        if (d.size() != 64) throw py::value_error("a SHA-512 digest has 64 bytes");
        std::copy(d.begin(), d.end(), digest);
    };
    py::gil_scoped_release livre;
    return ed::verificar(reinterpret_cast<const uint8_t *>(pub.data()),
                         reinterpret_cast<const uint8_t *>(assinatura.data()), resumo);
}

py::object conferir_assinatura(const quorv::Globais &g, const py::object &publica,
                               const py::object &msg, const py::object &sig) {
    py::object chave_publica, assinatura_invalida;
    try {
        chave_publica = quorv::importar_nome("cryptography.hazmat.primitives.asymmetric.ed25519",
                                             "Ed25519PublicKey");
        assinatura_invalida = quorv::importar_nome("cryptography.exceptions", "InvalidSignature");
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ImportError)) throw;
        return g["_conferir_puro"](publica, msg, sig);
    }
    try {
        py::object chave = chave_publica.attr("from_public_bytes")(publica);
        chave.attr("verify")(sig, msg);
        return py::bool_(true);
    } catch (py::error_already_set &e) {
        if (e.matches(assinatura_invalida) || e.matches(PyExc_ValueError)) return py::bool_(false);
        throw;
    }
}

// The curve's constants as the runtime's integers, in the order they
// depend on each other (_GX needs _x).
void definir_constantes(py::module_ &m, const Inteiros &n) {
    py::object pow = py::module_::import("builtins").attr("pow");
    py::object p = n.p;
    py::object um = py::int_(1);
    m.attr("_P") = p;
    m.attr("_Q") =
        (um << py::int_(252)) + py::reinterpret_steal<py::object>(PyLong_FromString(
                                    "27742317777372353535851937790883648493", nullptr, 10));
    m.attr("_D") = resto(py::int_(-121665) * pow(121666, p - py::int_(2), p), p);
    m.attr("_SQRT_M1") = pow(2, (p - um).attr("__floordiv__")(4), p);
    py::object gy = resto(py::int_(4) * pow(5, p - py::int_(2), p), p);
    m.attr("_GY") = gy;
    py::object gx = x_de(n, gy, py::int_(0));
    m.attr("_GX") = gx;
    m.attr("_G") = py::make_tuple(gx, gy, 1, resto(gx * gy, p));
}

}  // namespace

void init_assinatura(py::module_ &m) {
    Inteiros n{(py::int_(1) << py::int_(255)) - py::int_(19)};

    m.def(
        "_x", [n](py::object y, py::object sinal) { return x_de(n, y, sinal); }, py::arg("y"),
        py::arg("sinal"), "x of the curve point with this y and sign bit, or None.");
    m.def(
        "_ponto", [n](py::object b) { return ponto_de(n, b); }, py::arg("b"),
        "The point (X, Y, Z, T) that 32 bytes encode, or None.");
    m.def(
        "_soma",
        [n](py::object a, py::object b) {
            return Inteiros::tupla(ed::soma(n.ponto(a), n.ponto(b)));
        },
        py::arg("a"), py::arg("b"), "The sum of two points (unified addition).");
    m.def(
        "_vezes", [n](py::object s, py::object pt) { return vezes(n, s, pt); }, py::arg("s"),
        py::arg("pt"), "The point multiplied by s (double-and-add).");
    m.def(
        "_iguais", [n](py::object a, py::object b) { return iguais(n, a, b); }, py::arg("a"),
        py::arg("b"), "True when both stand for the same affine point.");
    quorv::definir(m, "_conferir_puro", conferir_puro, py::arg("publica"), py::arg("msg"),
                   py::arg("sig"), "The module's own Ed25519 verifier.");
    quorv::definir(m, "conferir_assinatura", conferir_assinatura, py::arg("publica"),
                   py::arg("msg"), py::arg("sig"),
                   "True when `sig` is a valid Ed25519 signature of `msg` under `publica`.");

    definir_constantes(m, n);
}

}  // namespace vestrano
