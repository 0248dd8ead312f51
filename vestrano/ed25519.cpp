#include "ed25519.hpp"

#include <cstring>

namespace vestrano::ed25519 {

namespace {

using u128 = unsigned __int128;
constexpr uint64_t kMascara = (uint64_t(1) << 51) - 1;

uint64_t ler64(const uint8_t *b) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
    return v;
}

void gravar64(uint8_t *b, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Little-endian comparison of two 32-byte values: a < b.
bool menor32(const uint8_t a[32], const uint8_t b[32]) {
    for (int i = 31; i >= 0; --i)
        if (a[i] != b[i]) return a[i] < b[i];
    return false;
}

// p and L as 32 little-endian bytes.
constexpr uint8_t kPBytes[32] = {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
constexpr uint8_t kLBytes[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                 0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
// L = 2^252 + 27742317777372353535851937790883648493 in 64-bit words.
constexpr uint64_t kL[4] = {0x5812631a5cf5d3edULL, 0x14def9dea2f79cd6ULL, 0, 0x1000000000000000ULL};

// One carry pass: limbs below 2^52 in, limbs below 2^51 (limb 0 a little
// above) out. The carry out of limb 4 re-enters limb 0 times 19, since
// 2^255 = 19 mod p.
Corpo carregar(Corpo a) {
    for (int i = 0; i < 4; ++i) {
        a.v[i + 1] += a.v[i] >> 51;
        a.v[i] &= kMascara;
    }
    uint64_t c = a.v[4] >> 51;
    a.v[4] &= kMascara;
    a.v[0] += c * 19;
    return a;
}

// Carry of a 5x128-bit product. Each r[i] is below 2^112, so every carry
// fits 64 bits and 19 times the last one is below 2^61.
Corpo reduzir_produto(u128 r0, u128 r1, u128 r2, u128 r3, u128 r4) {
    Corpo h;
    r1 += static_cast<uint64_t>(r0 >> 51);
    h.v[0] = static_cast<uint64_t>(r0) & kMascara;
    r2 += static_cast<uint64_t>(r1 >> 51);
    h.v[1] = static_cast<uint64_t>(r1) & kMascara;
    r3 += static_cast<uint64_t>(r2 >> 51);
    h.v[2] = static_cast<uint64_t>(r2) & kMascara;
    r4 += static_cast<uint64_t>(r3 >> 51);
    h.v[3] = static_cast<uint64_t>(r3) & kMascara;
    uint64_t c = static_cast<uint64_t>(r4 >> 51);
    h.v[4] = static_cast<uint64_t>(r4) & kMascara;
    h.v[0] += c * 19;
    h.v[1] += h.v[0] >> 51;
    h.v[0] &= kMascara;
    return h;
}

Corpo quadrado_n(Corpo a, int n) {
    for (int i = 0; i < n; ++i) a = quadrado(a);
    return a;
}

// z^(2^250 - 1), with z^11 on the side: the common prefix of the addition
// chains for p - 2 = 2^255 - 21 and (p - 5)/8 = 2^252 - 3.
Corpo pot_2_250_menos_1(const Corpo &z, Corpo &z11) {
    Corpo z2 = quadrado(z);
    Corpo z9 = multiplicar(quadrado_n(z2, 2), z);
    z11 = multiplicar(z9, z2);
    Corpo z_5 = multiplicar(quadrado(z11), z9);  // 2^5 - 1
    Corpo z_10 = multiplicar(quadrado_n(z_5, 5), z_5);
    Corpo z_20 = multiplicar(quadrado_n(z_10, 10), z_10);
    Corpo z_40 = multiplicar(quadrado_n(z_20, 20), z_20);
    Corpo z_50 = multiplicar(quadrado_n(z_40, 10), z_10);
    Corpo z_100 = multiplicar(quadrado_n(z_50, 50), z_50);
    Corpo z_200 = multiplicar(quadrado_n(z_100, 100), z_100);
    return multiplicar(quadrado_n(z_200, 50), z_50);
}

// z^((p-5)/8) = z^(2^252 - 3).
Corpo pot_p58(const Corpo &z) {
    Corpo z11;
    Corpo t = pot_2_250_menos_1(z, z11);
    return multiplicar(quadrado_n(t, 2), z);
}

// 2d, used by every addition.
const Corpo kD2 = {{0x69b9426b2f159ULL, 0x35050762add7aULL, 0x3cf44c0038052ULL, 0x6738cc7407977ULL,
                    0x2406d9dc56dffULL}};

}  // namespace

// ---- field ------------------------------------------------------------------

const Corpo kD = {{0x34dca135978a3ULL, 0x1a8283b156ebdULL, 0x5e7a26001c029ULL, 0x739c663a03cbbULL,
                   0x52036cee2b6ffULL}};
const Corpo kSqrtM1 = {{0x61b274a0ea0b0ULL, 0xd5a5fc8f189dULL, 0x7ef5e9cbd0c60ULL,
                        0x78595a6804c9eULL, 0x2b8324804fc1dULL}};

Corpo corpo_de(uint64_t n) { return carregar(Corpo{{n, 0, 0, 0, 0}}); }

Corpo corpo_de_bytes(const uint8_t b[32]) {
    uint64_t w0 = ler64(b), w1 = ler64(b + 8), w2 = ler64(b + 16);
    uint64_t w3 = ler64(b + 24) & ((uint64_t(1) << 63) - 1);
    return Corpo{{w0 & kMascara, ((w0 >> 51) | (w1 << 13)) & kMascara,
                  ((w1 >> 38) | (w2 << 26)) & kMascara, ((w2 >> 25) | (w3 << 39)) & kMascara,
                  w3 >> 12}};
}

void corpo_para_bytes(uint8_t out[32], const Corpo &a) {
    // Two passes leave every limb below 2^51, so the value is below 2^255.
    Corpo h = carregar(carregar(a));
    // q = 1 exactly when the value is at least p (value + 19 reaches 2^255).
    uint64_t q = (h.v[0] + 19) >> 51;
    for (int i = 1; i < 5; ++i) q = (h.v[i] + q) >> 51;
    h.v[0] += 19 * q;
    for (int i = 0; i < 4; ++i) {
        h.v[i + 1] += h.v[i] >> 51;
        h.v[i] &= kMascara;
    }
    h.v[4] &= kMascara;  // drops the 2^255 of value - p
    gravar64(out, h.v[0] | (h.v[1] << 51));
    gravar64(out + 8, (h.v[1] >> 13) | (h.v[2] << 38));
    gravar64(out + 16, (h.v[2] >> 26) | (h.v[3] << 25));
    gravar64(out + 24, (h.v[3] >> 39) | (h.v[4] << 12));
}

Corpo somar(const Corpo &a, const Corpo &b) {
    Corpo r;
    for (int i = 0; i < 5; ++i) r.v[i] = a.v[i] + b.v[i];
    return carregar(r);
}

Corpo subtrair(const Corpo &a, const Corpo &b) {
    // a + 4p - b: 4p has limbs 2^53 - 76, 2^53 - 4, ..., each above any b limb.
    Corpo r;
    r.v[0] = a.v[0] + ((uint64_t(1) << 53) - 76) - b.v[0];
    for (int i = 1; i < 5; ++i) r.v[i] = a.v[i] + ((uint64_t(1) << 53) - 4) - b.v[i];
    return carregar(r);
}

Corpo negar(const Corpo &a) { return subtrair(Corpo{{0, 0, 0, 0, 0}}, a); }

Corpo multiplicar(const Corpo &a, const Corpo &b) {
    const uint64_t a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3], a4 = a.v[4];
    const uint64_t b0 = b.v[0], b1 = b.v[1], b2 = b.v[2], b3 = b.v[3], b4 = b.v[4];
    // Limb products at position 5 + k wrap to k times 19.
    const uint64_t b1_19 = b1 * 19, b2_19 = b2 * 19, b3_19 = b3 * 19, b4_19 = b4 * 19;
    u128 r0 =
        u128(a0) * b0 + u128(a1) * b4_19 + u128(a2) * b3_19 + u128(a3) * b2_19 + u128(a4) * b1_19;
    u128 r1 =
        u128(a0) * b1 + u128(a1) * b0 + u128(a2) * b4_19 + u128(a3) * b3_19 + u128(a4) * b2_19;
    u128 r2 = u128(a0) * b2 + u128(a1) * b1 + u128(a2) * b0 + u128(a3) * b4_19 + u128(a4) * b3_19;
    u128 r3 = u128(a0) * b3 + u128(a1) * b2 + u128(a2) * b1 + u128(a3) * b0 + u128(a4) * b4_19;
    u128 r4 = u128(a0) * b4 + u128(a1) * b3 + u128(a2) * b2 + u128(a3) * b1 + u128(a4) * b0;
    return reduzir_produto(r0, r1, r2, r3, r4);
}

Corpo quadrado(const Corpo &a) {
    const uint64_t a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3], a4 = a.v[4];
    const uint64_t a0_2 = a0 * 2, a1_2 = a1 * 2, a2_2 = a2 * 2, a3_2 = a3 * 2;
    const uint64_t a3_19 = a3 * 19, a4_19 = a4 * 19;
    u128 r0 = u128(a0) * a0 + u128(a1_2) * a4_19 + u128(a2_2) * a3_19;
    u128 r1 = u128(a0_2) * a1 + u128(a2_2) * a4_19 + u128(a3) * a3_19;
    u128 r2 = u128(a0_2) * a2 + u128(a1) * a1 + u128(a3_2) * a4_19;
    u128 r3 = u128(a0_2) * a3 + u128(a1_2) * a2 + u128(a4) * a4_19;
    u128 r4 = u128(a0_2) * a4 + u128(a1_2) * a3 + u128(a2) * a2;
    return reduzir_produto(r0, r1, r2, r3, r4);
}

Corpo inverso(const Corpo &a) {
    Corpo z11;
    Corpo t = pot_2_250_menos_1(a, z11);
    return multiplicar(quadrado_n(t, 5), z11);  // 2^255 - 32 + 11 = p - 2
}

bool e_zero(const Corpo &a) {
    uint8_t b[32];
    corpo_para_bytes(b, a);
    uint8_t o = 0;
    for (uint8_t c : b) o |= c;
    return o == 0;
}

bool iguais(const Corpo &a, const Corpo &b) { return e_zero(subtrair(a, b)); }

bool impar(const Corpo &a) {
    uint8_t b[32];
    corpo_para_bytes(b, a);
    return b[0] & 1;
}

bool raiz_x(const Corpo &y, Corpo &x) {
    const Corpo um = corpo_de(1);
    Corpo y2 = quadrado(y);
    Corpo u = subtrair(y2, um);                // y^2 - 1
    Corpo v = somar(multiplicar(kD, y2), um);  // d·y^2 + 1, never 0: d is no square
    Corpo v3 = multiplicar(quadrado(v), v);
    Corpo v7 = multiplicar(quadrado(v3), v);
    // (u/v)^((p+3)/8) = u·v^3·(u·v^7)^((p-5)/8), without an inversion.
    Corpo c = multiplicar(multiplicar(u, v3), pot_p58(multiplicar(u, v7)));
    Corpo vc2 = multiplicar(v, quadrado(c));
    if (iguais(vc2, u)) {
        // c^2 = u/v
    } else if (iguais(vc2, negar(u))) {
        c = multiplicar(c, kSqrtM1);  // (c·sqrt(-1))^2 = -c^2 = u/v
    } else {
        return false;
    }
    uint8_t b[32];
    corpo_para_bytes(b, c);
    x = corpo_de_bytes(b);
    return true;
}

// ---- points -----------------------------------------------------------------

namespace {

// A point ready to be added: (Y + X, Y - X, 2Z, 2d·T).
struct Cache {
    Corpo y_mais_x, y_menos_x, z2, t2d;
};

// The sum before its last four products: X = E·F, Y = G·H, Z = F·G, T = E·H.
struct Completo {
    Corpo E, F, G, H;
};

Cache em_cache(const Ponto &p) {
    return Cache{somar(p.Y, p.X), subtrair(p.Y, p.X), somar(p.Z, p.Z), multiplicar(p.T, kD2)};
}

// A = (Y1 - X1)(Y2 - X2), B = (Y1 + X1)(Y2 + X2), C = 2d·T1·T2, D = 2·Z1·Z2;
// E = B - A, F = D - C, G = D + C, H = B + A.
Completo somar_cache(const Ponto &p, const Cache &q) {
    Corpo a = multiplicar(subtrair(p.Y, p.X), q.y_menos_x);
    Corpo b = multiplicar(somar(p.Y, p.X), q.y_mais_x);
    Corpo c = multiplicar(p.T, q.t2d);
    Corpo d = multiplicar(p.Z, q.z2);
    return Completo{subtrair(b, a), subtrair(d, c), somar(d, c), somar(b, a)};
}

// p - q: -q = (-X, Y, Z, -T) swaps Y + X with Y - X and negates 2d·T.
Completo subtrair_cache(const Ponto &p, const Cache &q) {
    Corpo a = multiplicar(subtrair(p.Y, p.X), q.y_mais_x);
    Corpo b = multiplicar(somar(p.Y, p.X), q.y_menos_x);
    Corpo c = multiplicar(p.T, q.t2d);
    Corpo d = multiplicar(p.Z, q.z2);
    return Completo{subtrair(b, a), somar(d, c), subtrair(d, c), somar(b, a)};
}

// Doubling (T of the input unused): A = X^2, B = Y^2, C = 2Z^2, H = A + B,
// E = H - (X + Y)^2, G = A - B, F = C + G.
Completo dobrar(const Ponto &p) {
    Corpo a = quadrado(p.X);
    Corpo b = quadrado(p.Y);
    Corpo z2 = quadrado(p.Z);
    Corpo c = somar(z2, z2);
    Corpo h = somar(a, b);
    Corpo e = subtrair(h, quadrado(somar(p.X, p.Y)));
    Corpo g = subtrair(a, b);
    return Completo{e, somar(c, g), g, h};
}

Ponto para_ponto(const Completo &c) {
    return Ponto{multiplicar(c.E, c.F), multiplicar(c.G, c.H), multiplicar(c.F, c.G),
                 multiplicar(c.E, c.H)};
}

// Without T, for a point that is only doubled or compared next.
Ponto para_projetivo(const Completo &c) {
    return Ponto{multiplicar(c.E, c.F), multiplicar(c.G, c.H), multiplicar(c.F, c.G),
                 Corpo{{0, 0, 0, 0, 0}}};
}

// Signed odd digits of width w (|digit| < 2^(w-1)), lowest first, for a
// scalar below 2^256: k = sum naf[i]·2^i.
constexpr int kDigitos = 257;

void naf_janela(int8_t naf[kDigitos], const uint8_t k[32], int w) {
    uint64_t x[5] = {ler64(k), ler64(k + 8), ler64(k + 16), ler64(k + 24), 0};
    std::memset(naf, 0, kDigitos);
    const int64_t janela = int64_t(1) << w;
    for (int i = 0; i < kDigitos && (x[0] | x[1] | x[2] | x[3] | x[4]); ++i) {
        if (x[0] & 1) {
            int64_t d = static_cast<int64_t>(x[0] & (janela - 1));
            if (d >= janela / 2) d -= janela;
            naf[i] = static_cast<int8_t>(d);
            // x -= d clears the low w bits. A positive d is the low bits of
            // x itself (no borrow); a negative one may carry upwards.
            if (d > 0) {
                x[0] -= static_cast<uint64_t>(d);
            } else {
                uint64_t vai = static_cast<uint64_t>(-d);
                for (int j = 0; j < 5 && vai; ++j) {
                    x[j] += vai;
                    vai = x[j] < vai ? 1 : 0;
                }
            }
        }
        for (int j = 0; j < 4; ++j) x[j] = (x[j] >> 1) | (x[j + 1] << 63);
        x[4] >>= 1;
    }
}

// Odd multiples 1, 3, ..., 2·n - 1 of p, ready to be added.
template <int N>
void multiplos_impares(const Ponto &p, Cache (&tabela)[N]) {
    Cache dobro = em_cache(para_ponto(dobrar(p)));
    Ponto atual = p;
    tabela[0] = em_cache(atual);
    for (int i = 1; i < N; ++i) {
        atual = para_ponto(somar_cache(atual, dobro));
        tabela[i] = em_cache(atual);
    }
}

constexpr int kJanelaA = 5;  // 8 odd multiples of -A per verification
constexpr int kJanelaB = 8;  // 64 odd multiples of B, made once

struct TabelaBase {
    Cache m[1 << (kJanelaB - 2)];
};

const TabelaBase &tabela_base() {
    static const TabelaBase tabela = [] {
        TabelaBase t;
        multiplos_impares(base(), t.m);
        return t;
    }();
    return tabela;
}

Completo somar_digito(const Ponto &p, const Cache *tabela, int digito) {
    return digito > 0 ? somar_cache(p, tabela[digito / 2]) : subtrair_cache(p, tabela[-digito / 2]);
}

}  // namespace

Ponto neutro() { return Ponto{corpo_de(0), corpo_de(1), corpo_de(1), corpo_de(0)}; }

const Ponto &base() {
    // y = 4/5 with x even.
    static const Ponto b = [] {
        uint8_t codigo[32];
        std::memset(codigo, 0x66, sizeof codigo);
        codigo[0] = 0x58;
        Ponto p{};
        decodificar(codigo, p);
        return p;
    }();
    return b;
}

Ponto soma(const Ponto &a, const Ponto &b) { return para_ponto(somar_cache(a, em_cache(b))); }

Ponto vezes(const uint8_t *s, size_t n, Ponto pt) {
    Ponto r = neutro();
    for (size_t i = 0; i < n; ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            if ((s[i] >> bit) & 1) r = soma(r, pt);
            pt = soma(pt, pt);
        }
    }
    return r;
}

bool mesma_razao(const Corpo &u1, const Corpo &z1, const Corpo &u2, const Corpo &z2) {
    return iguais(multiplicar(u1, z2), multiplicar(u2, z1));
}

bool mesmo_ponto(const Ponto &a, const Ponto &b) {
    return mesma_razao(a.X, a.Z, b.X, b.Z) && mesma_razao(a.Y, a.Z, b.Y, b.Z);
}

bool decodificar(const uint8_t b[32], Ponto &pt) {
    uint8_t yb[32];
    std::memcpy(yb, b, 32);
    const bool sinal = yb[31] >> 7;
    yb[31] &= 0x7f;
    if (!menor32(yb, kPBytes)) return false;
    Corpo y = corpo_de_bytes(yb);
    Corpo x;
    static constexpr uint8_t kUm[32] = {1};
    if (std::memcmp(yb, kUm, 32) == 0) {
        // (0, 1): its x = 0 has no odd form.
        if (sinal) return false;
        x = corpo_de(0);
    } else {
        if (!raiz_x(y, x)) return false;
        // For y = p - 1, x = 0 and its "odd form" p - 0 is 0 again.
        if (impar(x) != sinal) x = negar(x);
    }
    pt = Ponto{x, y, corpo_de(1), multiplicar(x, y)};
    return true;
}

// ---- scalars ----------------------------------------------------------------

bool escalar_menor_que_l(const uint8_t s[32]) { return menor32(s, kLBytes); }

void reduzir_mod_l(const uint8_t h[64], uint8_t out[32]) {
    // Bit by bit from the top: r = 2r + bit, minus L when it reaches L.
    // r stays below L < 2^253, so 2r + 1 fits four words.
    uint64_t r[4] = {0, 0, 0, 0};
    for (int bit = 511; bit >= 0; --bit) {
        r[3] = (r[3] << 1) | (r[2] >> 63);
        r[2] = (r[2] << 1) | (r[1] >> 63);
        r[1] = (r[1] << 1) | (r[0] >> 63);
        r[0] = (r[0] << 1) | ((h[bit / 8] >> (bit % 8)) & 1);
        bool maior_igual = true;
        for (int i = 3; i >= 0; --i) {
            if (r[i] != kL[i]) {
                maior_igual = r[i] > kL[i];
                break;
            }
        }
        if (maior_igual) {
            uint64_t emprestimo = 0;
            for (int i = 0; i < 4; ++i) {
                u128 t = u128(r[i]) - kL[i] - emprestimo;
                r[i] = static_cast<uint64_t>(t);
                emprestimo = static_cast<uint64_t>(t >> 64) & 1;
            }
        }
    }
    for (int i = 0; i < 4; ++i) gravar64(out + 8 * i, r[i]);
}

// ---- verification -------------------------------------------------------------

bool equacao_vale(const Ponto &a, const Ponto &r, const uint8_t s[32], const uint8_t h[32]) {
    // [s]B + [h](-A) = R, with both scalars in one pass of doublings.
    Ponto menos_a{negar(a.X), a.Y, a.Z, negar(a.T)};
    Cache tabela_a[1 << (kJanelaA - 2)];
    multiplos_impares(menos_a, tabela_a);
    const Cache *tabela_b = tabela_base().m;

    int8_t naf_s[kDigitos], naf_h[kDigitos];
    naf_janela(naf_s, s, kJanelaB);
    naf_janela(naf_h, h, kJanelaA);

    int i = kDigitos - 1;
    while (i >= 0 && naf_s[i] == 0 && naf_h[i] == 0) --i;
    Ponto acc = neutro();
    for (; i >= 0; --i) {
        Completo c = dobrar(acc);
        if (naf_h[i]) c = somar_digito(para_ponto(c), tabela_a, naf_h[i]);
        if (naf_s[i]) c = somar_digito(para_ponto(c), tabela_b, naf_s[i]);
        acc = para_projetivo(c);
    }
    return mesmo_ponto(acc, r);
}

bool verificar(const uint8_t publica[32], const uint8_t sig[64], const Resumo &resumo) {
    Ponto a, r;
    const bool ok_a = decodificar(publica, a);
    const bool ok_r = decodificar(sig, r);
    if (!ok_a || !ok_r) return false;
    if (!escalar_menor_que_l(sig + 32)) return false;
    uint8_t digest[64], h[32];
    resumo(digest);
    reduzir_mod_l(digest, h);
    return equacao_vale(a, r, sig + 32, h);
}

}  // namespace vestrano::ed25519
