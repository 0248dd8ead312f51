"""A downloaded package is checked against its signed manifest: the fields,
the size and digest, a downgrade, and the package's own VERSAO.txt."""
import gzip
import hashlib
import tarfile
import zlib

import pytest

import lancador
from apoio import chave_teste, pacotes
from apoio.pacotes import membro

VERSAO, PUBLICADA = "M18.40", 1800000000


def pacote(versao=VERSAO, publicada=PUBLICADA, **arquivos):
    return pacotes.pacote(versao, publicada, {**pacotes.controlador_fonte(versao), **arquivos})


def offline(dados, versao=VERSAO, publicada=PUBLICADA, atual=None, anterior=None, **trocas):
    """Checks `dados` as offered; `trocas` change the signed payload's fields
    (its_versao and its_publicada stand for versao and publicada)."""
    payload = {"v": 1, "tipo": "pacote-offline", "versao": versao, "publicada": publicada,
               "tamanho": len(dados), "sha256": hashlib.sha256(dados).hexdigest()}
    payload.update({nome.removeprefix("its_"): valor for nome, valor in trocas.items()})
    manifesto = pacotes.assinar_objeto(payload)
    return lancador.conferir_pacote_offline(dados, manifesto, chave_teste.PUBLICA, versao,
                                            publicada, atual, anterior)


def recusa(texto, funcao, *args, **kwargs):
    with pytest.raises(lancador.ErroPacote) as erro:
        funcao(*args, **kwargs)
    assert type(erro.value) is lancador.ErroPacote and erro.value.args == (texto,)
    return erro.value


# --- conferir_pacote_offline: a good package -----------------------------------------

def test_offline_returns_the_payload():
    dados = pacote()
    manifesto = pacotes.manifesto_offline(dados, VERSAO, PUBLICADA, extra="ignorado")
    payload = lancador.conferir_pacote_offline(
        dados=dados, manifesto=manifesto, publica=chave_teste.PUBLICA, versao=VERSAO,
        publicada=PUBLICADA, atual=VERSAO, anterior=PUBLICADA)
    assert payload == {"v": 1, "tipo": "pacote-offline", "versao": VERSAO, "publicada": PUBLICADA,
                       "tamanho": len(dados), "sha256": hashlib.sha256(dados).hexdigest(),
                       "extra": "ignorado"}


# --- downgrade refusal, over an installed M18.40 published at 1800000000 ---------------

DOWNGRADES = [
    ("M18.39", PUBLICADA),
    ("M18.5", PUBLICADA),  # 5 is less than 40
    ("M18.40", PUBLICADA - 1),
    ("M17.99", PUBLICADA + 10),
]
ACEITOS = [
    ("M18.40", PUBLICADA, "M18.40", PUBLICADA),
    ("M18.40", PUBLICADA + 1, "M18.40", PUBLICADA),
    ("M18.41", 1700000000, "M18.40", PUBLICADA),
    ("M19.0", 1, "M18.40", PUBLICADA),
    ("M18.05", PUBLICADA, "M18.5", PUBLICADA),  # the same numbers
    # nothing to compare with
    ("M1.0", 1, None, PUBLICADA),
    ("M1.0", 1, "", PUBLICADA),
    ("M1.0", 1, "dev", PUBLICADA),
    ("M1.0", 1, "M18.40x", PUBLICADA),
    ("M18.40", 1, "M18.40", None),
    ("M18.40", 1, "M18.40", 0),
    # a text of digits is read as a number
    ("M18.40", PUBLICADA, "M18.40", str(PUBLICADA)),
]


@pytest.mark.parametrize("versao, publicada", DOWNGRADES)
def test_downgrade_is_refused(versao, publicada):
    recusa("remote release downgrade refused", offline, pacote(versao, publicada), versao,
           publicada, atual=VERSAO, anterior=PUBLICADA)


@pytest.mark.parametrize("versao, publicada, atual, anterior", ACEITOS)
def test_not_a_downgrade(versao, publicada, atual, anterior):
    assert offline(pacote(versao, publicada), versao, publicada, atual, anterior)["versao"] == versao


def test_installed_publication_that_is_no_number_raises_value_error():
    with pytest.raises(ValueError):
        offline(pacote(), atual=VERSAO, anterior="ontem")


# --- field tests --------------------------------------------------------------------

CAMPOS_ACEITOS = [
    {"v": 1.0},
    {"v": True},
]
CAMPOS_RECUSADOS = [
    {"v": "1"},
    {"v": 2},
    {"v": None},
    {"tipo": "pacote"},
    {"tipo": None},
    {"its_versao": "M18.41"},
    {"its_versao": None},
    {"its_publicada": 1800000000.0},
    {"its_publicada": True},
    {"its_publicada": str(PUBLICADA)},
    {"its_publicada": PUBLICADA + 1},
    {"tamanho": True},
    {"tamanho": 1.0},
    {"tamanho": 10},
    {"sha256": "0" * 64},
    {"sha256": None},
]


@pytest.mark.parametrize("trocas", CAMPOS_ACEITOS)
def test_fields_that_pass(trocas):
    assert offline(pacote(), **trocas)["v"] == trocas["v"]


@pytest.mark.parametrize("trocas", CAMPOS_RECUSADOS)
def test_fields_that_fail(trocas):
    recusa("invalid offline release signature", offline, pacote(), **trocas)


@pytest.mark.parametrize("faltando", ["v", "tipo", "versao", "publicada", "tamanho", "sha256"])
def test_a_missing_field_fails(faltando):
    dados = pacote()
    payload = {"v": 1, "tipo": "pacote-offline", "versao": VERSAO, "publicada": PUBLICADA,
               "tamanho": len(dados), "sha256": hashlib.sha256(dados).hexdigest()}
    del payload[faltando]
    recusa("invalid offline release signature", lancador.conferir_pacote_offline, dados,
           pacotes.assinar_objeto(payload), chave_teste.PUBLICA, VERSAO, PUBLICADA)


def test_upper_case_digest_fails():
    dados = pacote()
    recusa("invalid offline release signature", offline, dados,
           sha256=hashlib.sha256(dados).hexdigest().upper())


@pytest.mark.parametrize("versao", ["M18.40 ", " M18.40", "M18", "18.40", "m18.40", "M18.40.1", ""])
def test_offered_version_of_another_form_fails_even_when_signed(versao):
    recusa("invalid offline release signature", offline, pacote(versao), versao)


def test_package_one_byte_longer_fails():
    dados = pacote()
    manifesto = pacotes.manifesto_offline(dados, VERSAO, PUBLICADA)
    recusa("invalid offline release signature", lancador.conferir_pacote_offline, dados + b"\0",
           manifesto, chave_teste.PUBLICA, VERSAO, PUBLICADA)


@pytest.mark.parametrize("manifesto", [
    None,
    b"x.y",
    "",
    pacotes.assinar_objeto({"v": 1}, assinar=lambda corpo: bytes(64)),
])
def test_unverified_manifest_fails(manifesto):
    recusa("invalid offline release signature", lancador.conferir_pacote_offline, pacote(),
           manifesto, chave_teste.PUBLICA, VERSAO, PUBLICADA)


def test_manifest_signed_with_another_key_fails():
    from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

    outra = Ed25519PrivateKey.generate()
    dados = pacote()
    payload = {"v": 1, "tipo": "pacote-offline", "versao": VERSAO, "publicada": PUBLICADA,
               "tamanho": len(dados), "sha256": hashlib.sha256(dados).hexdigest()}
    recusa("invalid offline release signature", lancador.conferir_pacote_offline, dados,
           pacotes.assinar_objeto(payload, assinar=outra.sign), chave_teste.PUBLICA, VERSAO,
           PUBLICADA)


def test_no_digest_and_no_archive_before_the_fields_hold(monkeypatch):
    dados = pacote()
    digest = hashlib.sha256(dados).hexdigest()

    def conferir(**trocas):
        payload = {"v": 1, "tipo": "pacote-offline", "versao": VERSAO, "publicada": PUBLICADA,
                   "tamanho": len(dados), "sha256": digest, **trocas}
        manifesto = pacotes.assinar_objeto(payload)
        chamadas.clear()
        return lancador.conferir_pacote_offline(dados, manifesto, chave_teste.PUBLICA, VERSAO,
                                                PUBLICADA)

    chamadas = []
    sha256, abrir = hashlib.sha256, tarfile.open
    monkeypatch.setattr(hashlib, "sha256", lambda *a: (chamadas.append("sha256"), sha256(*a))[1])
    monkeypatch.setattr(tarfile, "open", lambda *a, **k: (chamadas.append("tar"), abrir(*a, **k))[1])
    recusa("invalid offline release signature", conferir, tamanho=len(dados) + 1)
    assert chamadas == []
    recusa("invalid offline release signature", conferir, sha256="0" * 64)
    assert chamadas == ["sha256"]
    conferir()
    assert chamadas == ["sha256", "tar"]


# --- the package's VERSAO.txt -------------------------------------------------------

def sem_versao(*extras):
    return pacotes.tar_gz(pacotes.controlador_fonte(VERSAO), extras)


LINHA3 = f"publicada {PUBLICADA}"
ARQUIVOS_RECUSADOS = {
    "missing": sem_versao(),
    "only ./VERSAO.txt": sem_versao(membro("./VERSAO.txt", pacotes.versao_txt(VERSAO, PUBLICADA))),
    "in a folder": sem_versao(membro("velquintor/VERSAO.txt", pacotes.versao_txt(VERSAO, PUBLICADA))),
    "two of them": sem_versao(membro("VERSAO.txt", pacotes.versao_txt(VERSAO, PUBLICADA)),
                              membro("VERSAO.txt", pacotes.versao_txt(VERSAO, PUBLICADA))),
    "1025 bytes": sem_versao(membro("VERSAO.txt", f"{VERSAO}\nx\n{LINHA3}\n".encode().ljust(1025, b"#"))),
    # A sparse member's size comes from its header, whatever its data.
    "sparse, 2000 bytes": sem_versao(membro("VERSAO.txt", pacotes.versao_txt(VERSAO, PUBLICADA),
                                            pax_headers={"GNU.sparse.realsize": "2000"})),
    "sparse, 2**70 bytes": sem_versao(membro("VERSAO.txt", pacotes.versao_txt(VERSAO, PUBLICADA),
                                             pax_headers={"GNU.sparse.realsize": str(2**70)})),
    "a symbolic link": sem_versao(membro("VERSAO.txt", tipo=tarfile.SYMTYPE, linkname="planos/v")),
    "a folder": sem_versao(membro("VERSAO.txt", tipo=tarfile.DIRTYPE)),
    "two lines": sem_versao(membro("VERSAO.txt", f"{VERSAO}\n{LINHA3}\n".encode())),
    "trailing blank": sem_versao(membro("VERSAO.txt", f"{VERSAO} \nx\n{LINHA3}".encode())),
    "byte-order mark": sem_versao(membro("VERSAO.txt", f"\ufeff{VERSAO}\nx\n{LINHA3}".encode())),
    "two blanks": sem_versao(membro("VERSAO.txt", f"{VERSAO}\nx\npublicada  {PUBLICADA}".encode())),
    "other publication": sem_versao(membro("VERSAO.txt", f"{VERSAO}\nx\npublicada 1".encode())),
    "other version": sem_versao(membro("VERSAO.txt", f"M18.41\nx\n{LINHA3}".encode())),
    "not UTF-8": sem_versao(membro("VERSAO.txt", f"{VERSAO}\n\xff\n{LINHA3}".encode("latin-1"))),
}
CAUSAS = {"missing": ValueError, "not UTF-8": UnicodeDecodeError}


@pytest.mark.parametrize("caso", sorted(ARQUIVOS_RECUSADOS))
def test_version_file_that_fails(caso):
    erro = recusa("invalid signed package metadata", offline, ARQUIVOS_RECUSADOS[caso])
    assert type(erro.__cause__) is CAUSAS.get(caso, ValueError)


@pytest.mark.parametrize("dados, causa", [
    (b"not a gzip archive", tarfile.ReadError),
    (gzip.compress(b"not a tar archive" * 40), tarfile.ReadError),
    # signed as they are: gzip data cut off, a deflate stream broken half-way
    (pacotes.cortado(pacotes.pacote_grande(VERSAO, PUBLICADA)), EOFError),
    (pacotes.bloco_invalido(pacotes.pacote_grande(VERSAO, PUBLICADA)), zlib.error),
], ids=["not gzip", "not tar", "cut half-way", "broken deflate"])
def test_unreadable_archive_fails_with_its_error_as_cause(dados, causa):
    erro = recusa("invalid signed package metadata", offline, dados)
    assert type(erro.__cause__) is causa


ARQUIVOS_ACEITOS = {
    "1024 bytes": f"{VERSAO}\nx\n{LINHA3}\n".encode().ljust(1024, b"#"),
    "CR LF": f"{VERSAO}\r\nx\r\n{LINHA3}\r\n".encode(),
    "no last line end": f"{VERSAO}\nx\n{LINHA3}".encode(),
    "more lines": f"{VERSAO}\n\n{LINHA3}\npublicada 1\n".encode(),
}


@pytest.mark.parametrize("caso", sorted(ARQUIVOS_ACEITOS))
def test_version_file_that_passes(caso):
    assert offline(sem_versao(membro("VERSAO.txt", ARQUIVOS_ACEITOS[caso])))["versao"] == VERSAO


# --- conferir_pacote ----------------------------------------------------------------

def simples(dados, versao=VERSAO, **trocas):
    payload = {"tipo": "pacote", "versao": versao, "tamanho": len(dados),
               "sha256": hashlib.sha256(dados).hexdigest()}
    payload.update({nome.removeprefix("its_"): valor for nome, valor in trocas.items()})
    manifesto = pacotes.assinar_objeto(payload)
    return lancador.conferir_pacote(dados, manifesto, chave_teste.PUBLICA, versao)


def test_simple_manifest_returns_the_payload():
    dados = b"x" * 1234
    manifesto = pacotes.manifesto_simples(dados, "qualquer", tamanho=1234.0)
    payload = lancador.conferir_pacote(dados=dados, manifesto=manifesto,
                                       publica=chave_teste.PUBLICA, versao="qualquer")
    assert payload == {"tipo": "pacote", "versao": "qualquer", "tamanho": 1234.0,
                       "sha256": hashlib.sha256(dados).hexdigest()}


@pytest.mark.parametrize("trocas", [
    {"tipo": "pacote-offline"},
    {"tipo": None},
    {"its_versao": "M18.41"},
])
def test_simple_manifest_fields_that_fail(trocas):
    recusa("manifesto sem assinatura válida", simples, b"x" * 1234, **trocas)


def test_simple_manifest_unverified_fails():
    recusa("manifesto sem assinatura válida", lancador.conferir_pacote, b"x", None,
           chave_teste.PUBLICA, VERSAO)
    recusa("manifesto sem assinatura válida", lancador.conferir_pacote, b"x",
           pacotes.assinar_objeto({}), chave_teste.PUBLICA, VERSAO)


def test_simple_manifest_package_that_does_not_match():
    dados = b"x" * 1234
    manifesto = pacotes.manifesto_simples(dados, VERSAO)
    recusa("o pacote baixado não confere com o manifesto", lancador.conferir_pacote,
           dados + b"x", manifesto, chave_teste.PUBLICA, VERSAO)
    recusa("o pacote baixado não confere com o manifesto", simples, dados, sha256="0" * 64)
    recusa("o pacote baixado não confere com o manifesto", simples, dados,
           sha256=hashlib.sha256(dados).hexdigest().upper())
