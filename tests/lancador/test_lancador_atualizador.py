"""The update client Atualizador: its decisions with stand-ins for the server
and the package functions, and its requests against a real local server."""
import re
import sys
import tarfile
from pathlib import Path

import pytest

import lancador
import vestrano
from apoio import chave_teste, construcao, pacotes
from apoio.instalacao import arquivos_da_raiz, criar_instalacao, gravar_versao
from apoio.servidor import CONSULTA, PACOTE, com_status, porta_fechada

INSTALADA = "M18.40"
PUBLICADA = 1800000000


@pytest.fixture
def raiz(tmp_path):
    """An installation root with release M18.40 published at 1800000000."""
    gravar_versao(tmp_path, INSTALADA, PUBLICADA)
    return tmp_path


def marcar(raiz, *entradas):
    (raiz / "_versoes").mkdir(exist_ok=True)
    (raiz / "_versoes" / "ruins.json").write_text(repr(list(entradas)).replace("'", '"'))


class Registro:
    """Stand-ins that record, in one list, every call made to them."""

    def __init__(self):
        self.eventos = []

    def funcao(self, nome, resultado=None, erro=None):
        def chamada(*args, **kwargs):
            self.eventos.append((nome, args, kwargs))
            if erro is not None:
                raise erro
            return resultado(*args) if callable(resultado) else resultado

        return chamada

    def nomes(self):
        return [e[0] for e in self.eventos]

    def de(self, nome):
        return [e for e in self.eventos if e[0] == nome]


@pytest.fixture
def registro(monkeypatch):
    """Recording stand-ins for the package check and the installation."""
    r = Registro()
    for nome in ("conferir_pacote_offline", "conferir_pacote", "instalar"):
        monkeypatch.setattr(lancador, nome, r.funcao(nome, {"tipo": "dublê"}))
    return r


def resposta(versao="M18.41", publicada=1800000100, **outros):
    valor = {"atual": False, "versao": versao, "publicada": publicada, "republicada": False,
             "tamanho": 4096, "manifesto": "manifesto.assinatura"}
    valor.update(outros)
    return valor


def cliente(raiz, registro, resposta_consulta, status=200, pacote=(200, b"pacote"), idioma="pt"):
    """An Atualizador whose two request functions are recording stand-ins."""
    a = lancador.Atualizador(raiz, registro.funcao("pedir_binario", pacote), idioma)
    a.pedir_json = registro.funcao("pedir_json", (status, resposta_consulta))
    return a


# --- construction ----------------------------------------------------------------------


def test_constructor_sets_plain_attributes_in_order(raiz):
    pedir = lambda caminho, corpo: (200, b"")  # noqa: E731
    a = lancador.Atualizador(str(raiz), pedir, "en")
    assert list(vars(a)) == ["raiz", "idioma", "pedir_binario", "pedir_json"]
    assert a.raiz == raiz and isinstance(a.raiz, lancador.Path)
    assert a.idioma == "en" and a.pedir_binario is pedir
    b = lancador.Atualizador(raiz=raiz, pedir_binario=pedir, idioma="pt")
    assert (b.idioma, b.pedir_binario) == ("pt", pedir)


def test_class_is_a_plain_python_class():
    assert lancador.Atualizador.__bases__ == (object,)
    assert lancador.Atualizador.__module__ == "lancador"
    assert type(lancador.Atualizador) is type
    a = lancador.Atualizador("x")
    assert a.idioma == "pt"
    a.outro = 1  # an ordinary instance dictionary
    for nome in ("verificar", "atualizar"):
        assert getattr(lancador.Atualizador, nome).__name__ == nome
    with pytest.raises(TypeError):
        lancador.Atualizador()
    # the path conversion's own error
    with pytest.raises(TypeError) as erro:
        lancador.Atualizador(None)
    with pytest.raises(TypeError) as da_conversao:
        Path(None)
    assert erro.value.args == da_conversao.value.args


def test_module_binds_the_server_address_from_the_build():
    cache = (construcao.BUILD / "CMakeCache.txt").read_text()
    [valor] = re.findall(r"^QUORV_SERVIDOR_ATUALIZACAO:STRING=(.*)$", cache, re.M)
    assert lancador.SERVIDOR_ATUALIZACAO == valor
    assert lancador.PUBLICA_PACOTE == lancador.PUBLICA_ATUALIZACAO
    nomes = list(vars(lancador))
    ordem = ["TROCA", "SERVIDOR_ATUALIZACAO", "PUBLICA_PACOTE", "Atualizador", "_binario_http",
             "python_do_controlador"]
    assert [n for n in nomes if n in ordem] == ordem


@pytest.mark.parametrize("falso", [None, 0, ""])
def test_default_request_functions_use_the_address_bound_at_construction(raiz, servidor,
                                                                        monkeypatch, falso):
    servidor.publicar("M18.41", 1800000100)
    monkeypatch.setattr(lancador, "SERVIDOR_ATUALIZACAO", servidor.url + "/")
    a = lancador.Atualizador(raiz, falso)
    monkeypatch.setattr(lancador, "SERVIDOR_ATUALIZACAO", f"http://127.0.0.1:{porta_fechada()}")
    assert a.pedir_json(CONSULTA, {"atual": None})[0] == 200
    assert a.pedir_binario(PACOTE, {"versao": "M18.41"}) == (200, servidor.oferta.dados)
    assert servidor.caminhos() == [CONSULTA, PACOTE]
    # A client made now posts to the new address.
    with pytest.raises(vestrano.SemServidor):
        lancador.Atualizador(raiz).pedir_json(CONSULTA, {})


# --- the update query --------------------------------------------------------------------

CONSULTAS = [
    # (VERSAO.txt lines, boot module present, body sent)
    (["M18.40", "x", "publicada 1800000000"], True,
     b'{"atual": "M18.40", "lancador": 7, "publicada": 1800000000}'),
    (["M18.40"], True, b'{"atual": "M18.40", "lancador": 7}'),
    # a publication of 0 is not sent
    (["M18.40", "publicada 0"], True, b'{"atual": "M18.40", "lancador": 7}'),
    # a first installation
    (None, True, b'{"atual": null, "lancador": 7}'),
    (["M18.40", "x", "publicada 1800000000"], False,
     b'{"atual": "M18.40", "lancador": 1, "publicada": 1800000000}'),
    (["vers\u00e3o"], True, b'{"atual": "vers\\u00e3o", "lancador": 7}'),
]


@pytest.mark.parametrize("linhas, com_carregador, enviado", CONSULTAS)
def test_query_body_on_the_wire(tmp_path, servidor, monkeypatch, linhas, com_carregador, enviado):
    if linhas is not None:
        (tmp_path / "VERSAO.txt").write_text("\n".join(linhas) + "\n")
    if not com_carregador:
        monkeypatch.setattr(lancador, "carregador", None)
    assert lancador.Atualizador(tmp_path).verificar() is None
    [pedido] = servidor.pedidos
    assert (pedido.metodo, pedido.caminho, pedido.corpo) == ("POST", CONSULTA, enviado)
    assert pedido.cabecalho("Content-Type") == "application/json"
    assert pedido.cabecalho("User-Agent") == "Quorvane"


def test_without_boot_module_the_package_request_still_says_7(raiz, registro, monkeypatch):
    monkeypatch.setattr(lancador, "carregador", None)
    a = cliente(raiz, registro, resposta())
    a.atualizar()
    [(_, (caminho, corpo), _)] = registro.de("pedir_json")
    assert corpo["lancador"] == 1
    [(_, (caminho, corpo), _)] = registro.de("pedir_binario")
    assert (caminho, list(corpo.items())) == (PACOTE, [("versao", "M18.41"), ("lancador", 7)])


# --- which answers lead to an installation ------------------------------------------------

NADA = [
    # the answer's status
    (500, resposta()),
    (503, {"erro": "http_503"}),
    (404, resposta()),
    ("200", resposta()),
    # not an object
    (200, [resposta()]),
    (200, None),
    (200, "atual"),
    # `atual` must be the value false itself
    (200, {k: v for k, v in resposta().items() if k != "atual"}),
    (200, resposta(atual=None)),
    (200, resposta(atual=True)),
    (200, resposta(atual=0)),
    (200, resposta(atual="")),
    (200, resposta(atual=[])),
    # `versao` must be a text
    (200, {k: v for k, v in resposta().items() if k != "versao"}),
    (200, resposta(versao=None)),
    (200, resposta(versao=1841)),
    (200, resposta(versao=True)),
    (200, resposta(versao=["M18.41"])),
    (200, resposta(versao={"M18.41": 1})),
]
# Answers that count, for the installed release.
NADA_INSTALADA = [
    (200, resposta(versao=INSTALADA, publicada=PUBLICADA)),
    (200, resposta(versao=INSTALADA, publicada=PUBLICADA + 1, republicada=False)),
    (200, resposta(versao=INSTALADA, publicada=PUBLICADA, republicada=True)),
]


@pytest.mark.parametrize("status, valor", NADA + NADA_INSTALADA)
def test_answers_that_install_nothing(raiz, registro, status, valor):
    assert cliente(raiz, registro, valor, status).verificar() is None


@pytest.mark.parametrize("status, valor", NADA)
def test_the_bad_release_list_is_read_only_for_an_answer_that_counts(raiz, registro, monkeypatch,
                                                                     status, valor):
    lidas = []
    monkeypatch.setattr(lancador, "ruins", lambda raiz: lidas.append(raiz) or set())
    assert cliente(raiz, registro, valor, status).verificar() is None
    assert lidas == []
    cliente(raiz, registro, resposta()).verificar()
    assert lidas == [raiz]


INSTALAM = [
    resposta(),
    resposta(versao="M17.1"),  # the server's word decides, not the order of versions
    resposta(versao=INSTALADA, publicada=PUBLICADA + 1, republicada=True),
    resposta(versao=INSTALADA, publicada=PUBLICADA - 1, republicada=1),
    resposta(versao=INSTALADA, publicada=None, republicada="sim"),
    # keys it does not know are ignored
    resposta(extra={"x": 1}),
]


@pytest.mark.parametrize("valor", INSTALAM)
def test_answers_that_install_come_back_unchanged(raiz, registro, valor):
    assert cliente(raiz, registro, valor).verificar() is valor


def test_status_equal_to_200_counts(raiz, registro):
    valor = resposta()
    assert cliente(raiz, registro, valor, status=200.0).verificar() is valor


def test_first_installation_goes_on_with_any_version(tmp_path, registro):
    valor = resposta(versao="M1.0")
    assert cliente(tmp_path, registro, valor).verificar() is valor
    [(_, (_, corpo), _)] = registro.de("pedir_json")
    assert corpo == {"atual": None, "lancador": 7}


def test_republished_when_no_publication_is_installed(tmp_path, registro):
    gravar_versao(tmp_path, INSTALADA)
    valor = resposta(versao=INSTALADA, publicada=PUBLICADA, republicada=True)
    assert cliente(tmp_path, registro, valor).verificar() is valor
    sem = resposta(versao=INSTALADA, publicada=PUBLICADA, republicada=False)
    assert cliente(tmp_path, registro, sem).verificar() is None


RUINS = [
    # (entries on the list, offered version, offered publication, blocked)
    (["M18.41"], "M18.41", 1800000100, True),
    (["M18.41"], "M18.41", 1900000000, True),
    (["M18.41"], "M18.41", None, True),
    (["M18.41@1800000100"], "M18.41", 1800000100, True),
    (["M18.41@1800000100"], "M18.41", 1800000101, False),
    # without a publication the identity is the bare version
    (["M18.41@1800000100"], "M18.41", None, False),
    (["M18.41@1800000100"], "M18.41", 0, False),
    (["M18.4"], "M18.41", 1800000100, False),
    ([], "M18.41", 1800000100, False),
]


@pytest.mark.parametrize("lista, versao, publicada, bloqueada", RUINS)
def test_bad_release_list(raiz, registro, lista, versao, publicada, bloqueada):
    marcar(raiz, *lista)
    valor = resposta(versao=versao, publicada=publicada)
    assert (cliente(raiz, registro, valor).verificar() is None) is bloqueada


def test_republication_of_a_bad_identity_is_refused(raiz, registro):
    marcar(raiz, f"{INSTALADA}@{PUBLICADA + 1}")
    valor = resposta(versao=INSTALADA, publicada=PUBLICADA + 1, republicada=True)
    assert cliente(raiz, registro, valor).verificar() is None


def test_query_errors_reach_the_caller(raiz, registro):
    a = cliente(raiz, registro, None)
    a.pedir_json = registro.funcao("pedir_json", erro=vestrano.SemServidor("sem rede"))
    with pytest.raises(vestrano.SemServidor):
        a.atualizar()
    assert registro.nomes() == ["pedir_json"]


@pytest.mark.parametrize(
    "retorno, tipo", [((200,), ValueError), ((200, {}, 1), ValueError), (None, TypeError)]
)
def test_request_function_must_return_a_pair(raiz, registro, retorno, tipo):
    a = cliente(raiz, registro, None)
    a.pedir_json = lambda caminho, corpo: retorno
    with pytest.raises(tipo, match="unpack"):
        a.verificar()
    b = cliente(raiz, registro, resposta(), pacote=retorno)
    with pytest.raises(tipo, match="unpack"):
        b.atualizar()


# --- atualizar ---------------------------------------------------------------------------


def test_nothing_to_install_returns_the_installed_version(raiz, registro):
    progresso = []
    a = cliente(raiz, registro, {"atual": True})
    assert a.atualizar(progresso.append) == (INSTALADA, False)
    assert progresso == [] and registro.nomes() == ["pedir_json"]


def test_nothing_to_install_on_a_first_installation(tmp_path, registro):
    assert cliente(tmp_path, registro, {"atual": True}).atualizar() == (None, False)


def test_installs_in_order_with_the_installation_read_after_the_download(raiz, registro):
    progresso = []

    def baixar(caminho, corpo):
        # The installation changes while the package comes in.
        gravar_versao(raiz, "M18.39", 1700000000)
        progresso.append("baixado")
        return (200, b"pacote")

    valor = resposta(tamanho=3 * 1024)
    a = cliente(raiz, registro, valor)
    a.pedir_binario = baixar
    assert a.atualizar(ao_progresso=progresso.append) == ("M18.41", True)

    assert progresso == [
        "Baixando a versão M18.41 (3 KB)…",
        "baixado",
        "Instalando a versão M18.41…",
    ]
    assert registro.nomes() == ["pedir_json", "conferir_pacote_offline", "instalar"]
    [(_, args, kwargs)] = registro.de("conferir_pacote_offline")
    assert args == (b"pacote", "manifesto.assinatura", lancador.PUBLICA_ATUALIZACAO, "M18.41",
                    1800000100, "M18.39", 1700000000)
    assert kwargs == {}
    [(_, args, _)] = registro.de("instalar")
    assert args == (raiz, "M18.41", b"pacote")


def test_without_progress_callback_no_text_is_made(raiz, registro, monkeypatch):
    monkeypatch.setattr(lancador, "login_text", None)
    a = cliente(raiz, registro, resposta(tamanho="grande"))
    assert a.atualizar() == ("M18.41", True)


KB = [(0, 1), (1, 1), (1023, 1), (2047, 1), (2048, 2), (1024 * 1024, 1024),
      (1024 * 1024 + 1023, 1024), (1024 * 1024 + 1024, 1025), (-5000, 1), (4096.0, 4.0),
      # a size the figure cannot be made of reads as missing
      ("grande", 1), ("4096", 1), ([4096], 1), ({"kb": 4}, 1), (None, 1)]


@pytest.mark.parametrize("tamanho, kb", KB)
def test_download_text_size_in_kb(raiz, registro, tamanho, kb):
    progresso = []
    a = cliente(raiz, registro, resposta(tamanho=tamanho), idioma="en")
    assert a.atualizar(progresso.append) == ("M18.41", True)
    assert progresso[0] == f"Downloading version M18.41 ({kb} KB)…"


def test_download_text_without_size_and_republished(raiz, registro):
    valor = resposta(versao=INSTALADA, publicada=PUBLICADA + 1, republicada=True)
    del valor["tamanho"]
    for idioma, texto in [("pt", "Baixando a versão M18.40 (publicada de novo) (1 KB)…"),
                          ("en", "Downloading version M18.40 (republished) (1 KB)…"),
                          ("fr", "Downloading version M18.40 (republished) (1 KB)…")]:
        progresso = []
        cliente(raiz, registro, valor, idioma=idioma).atualizar(progresso.append)
        assert progresso[0] == texto


@pytest.mark.parametrize(
    "status, classe",
    [(401, "ErroAutenticacaoPacote"), (403, "ErroAutenticacaoPacote"),
     (409, "ErroAutenticacaoPacote"), (404, "ErroPacote"), (206, "ErroPacote"),
     (500, "ErroPacote"), (302, "ErroPacote")],
)
def test_package_request_status(raiz, registro, status, classe):
    progresso = []
    a = cliente(raiz, registro, resposta(), pacote=(status, b"pacote"))
    with pytest.raises(lancador.ErroPacote) as erro:
        a.atualizar(progresso.append)
    assert type(erro.value) is getattr(lancador, classe)
    assert erro.value.args == (f"download recusado (http {status})",)
    # The download text came first; nothing was checked or installed.
    assert len(progresso) == 1 and progresso[0].startswith("Baixando")
    assert registro.nomes() == ["pedir_json", "pedir_binario"]


@pytest.mark.parametrize(
    "troca, esperado",
    [(lambda texto: KeyError(texto), KeyError), (str, TypeError), (lambda texto: None, TypeError)],
)
def test_package_refusal_raises_what_the_bound_error_class_makes(raiz, registro, monkeypatch,
                                                                 troca, esperado):
    monkeypatch.setattr(lancador, "ErroPacote", troca)
    a = cliente(raiz, registro, resposta(), pacote=(404, b"pacote"))
    with pytest.raises(esperado):
        a.atualizar()


def test_package_request_errors_reach_the_caller(raiz, registro):
    progresso = []
    a = cliente(raiz, registro, resposta())
    a.pedir_binario = registro.funcao("pedir_binario", erro=vestrano.SemServidor("caiu"))
    with pytest.raises(vestrano.SemServidor):
        a.atualizar(progresso.append)
    assert len(progresso) == 1


def test_refused_check_installs_nothing(raiz, registro, monkeypatch):
    erro = lancador.ErroPacote("invalid offline release signature")
    monkeypatch.setattr(lancador, "conferir_pacote_offline",
                        registro.funcao("conferir_pacote_offline", erro=erro))
    progresso = []
    with pytest.raises(lancador.ErroPacote) as info:
        cliente(raiz, registro, resposta()).atualizar(progresso.append)
    assert info.value is erro
    assert len(progresso) == 1 and "instalar" not in registro.nomes()


def test_empty_release_key_checks_a_plain_manifest(raiz, registro, monkeypatch):
    monkeypatch.setattr(lancador, "PUBLICA_ATUALIZACAO", "")
    monkeypatch.setattr(lancador, "PUBLICA_PACOTE", "outra-chave")
    assert cliente(raiz, registro, resposta()).atualizar() == ("M18.41", True)
    assert registro.nomes() == ["pedir_json", "pedir_binario", "conferir_pacote", "instalar"]
    [(_, args, _)] = registro.de("conferir_pacote")
    assert args == (b"pacote", "manifesto.assinatura", "outra-chave", "M18.41")


def test_missing_manifest_is_passed_as_none(raiz, registro):
    valor = resposta()
    del valor["manifesto"], valor["publicada"]
    cliente(raiz, registro, valor).atualizar()
    [(_, args, _)] = registro.de("conferir_pacote_offline")
    assert args[1] is None and args[4] is None


def test_answer_without_version_installs_nothing(raiz, registro):
    valor = resposta()
    del valor["versao"]
    progresso = []
    assert cliente(raiz, registro, valor).atualizar(progresso.append) == (INSTALADA, False)
    assert progresso == [] and registro.nomes() == ["pedir_json"]


def test_progress_callback_errors_pass_through(raiz, registro):
    def falhar(texto):
        raise RuntimeError(texto)

    with pytest.raises(RuntimeError, match="Baixando"):
        cliente(raiz, registro, resposta()).atualizar(falhar)
    assert registro.nomes() == ["pedir_json"]


def test_atualizar_calls_verificar_through_the_instance(raiz, registro):
    a = cliente(raiz, registro, resposta())
    a.verificar = lambda: None
    assert a.atualizar() == (INSTALADA, False)
    assert registro.nomes() == []


def test_install_errors_reach_the_caller(raiz, registro, monkeypatch):
    monkeypatch.setattr(lancador, "instalar",
                        registro.funcao("instalar", erro=PermissionError("ocupado")))
    with pytest.raises(PermissionError):
        cliente(raiz, registro, resposta()).atualizar()


# --- the real transports against the local server ------------------------------------------


def test_download_of_a_signed_release_over_http(raiz, registro, servidor):
    oferta = servidor.publicar("M18.41", 1800000100)
    progresso = []
    a = lancador.Atualizador(raiz, idioma="en")
    assert a.atualizar(progresso.append) == ("M18.41", True)

    assert servidor.caminhos() == [CONSULTA, PACOTE]
    consulta, pacote = servidor.pedidos
    assert consulta.corpo == b'{"atual": "M18.40", "lancador": 7, "publicada": 1800000000}'
    assert pacote.corpo == b'{"versao": "M18.41", "lancador": 7}'
    kb = max(1, len(oferta.dados) // 1024)
    assert progresso == [f"Downloading version M18.41 ({kb} KB)…", "Installing version M18.41…"]
    [(_, args, _)] = registro.de("conferir_pacote_offline")
    assert args == (oferta.dados, oferta.manifesto, lancador.PUBLICA_ATUALIZACAO, "M18.41",
                    1800000100, INSTALADA, PUBLICADA)
    [(_, args, _)] = registro.de("instalar")
    assert args == (raiz, "M18.41", oferta.dados)


def test_up_to_date_over_http(raiz, registro, servidor):
    servidor.publicar(INSTALADA, PUBLICADA)
    assert lancador.Atualizador(raiz).atualizar(print) == (INSTALADA, False)
    assert servidor.caminhos() == [CONSULTA]


@pytest.mark.parametrize("status, classe", [(409, "ErroAutenticacaoPacote"), (404, "ErroPacote")])
def test_refused_download_over_http(raiz, registro, servidor, status, classe):
    servidor.publicar("M18.41", 1800000100)
    servidor.status_pacote = status
    with pytest.raises(lancador.ErroPacote) as erro:
        lancador.Atualizador(raiz).atualizar()
    assert type(erro.value) is getattr(lancador, classe)
    assert str(erro.value) == f"download recusado (http {status})"
    assert registro.eventos == []


def test_server_error_on_the_query_is_not_an_error(raiz, registro, servidor):
    servidor.acoes[CONSULTA] = com_status(503, b"<html>busy</html>", "text/html")
    assert lancador.Atualizador(raiz).atualizar() == (INSTALADA, False)


def test_query_whose_answer_is_not_json_is_no_server(raiz, registro, servidor):
    servidor.acoes[CONSULTA] = com_status(200, b"<html>portal</html>", "text/html")
    with pytest.raises(vestrano.SemServidor):
        lancador.Atualizador(raiz).atualizar()


def test_no_server_at_all(raiz, monkeypatch):
    monkeypatch.setattr(lancador, "SERVIDOR_ATUALIZACAO", f"http://127.0.0.1:{porta_fechada()}")
    with pytest.raises(vestrano.SemServidor):
        lancador.Atualizador(raiz).atualizar()


# --- end to end: the real client, server, check and installation ------------------------


@pytest.fixture
def instalacao(tmp_path):
    """A whole installation of M18.40 (no publication line) with user data beside it."""
    raiz = criar_instalacao(tmp_path / "raiz", Path(sys.executable))
    (raiz / "relatorios").mkdir()
    (raiz / "relatorios" / "r1.txt").write_text("dados do usuário")
    return raiz


def test_installs_a_newer_signed_release(instalacao, servidor):
    oferta = servidor.publicar("M18.41", 1800000100)
    antes = arquivos_da_raiz(instalacao)
    assert lancador.Atualizador(instalacao).atualizar() == ("M18.41", True)

    assert (instalacao / "VERSAO.txt").read_bytes() == pacotes.versao_txt("M18.41", 1800000100)
    for nome, dados in pacotes.controlador_fonte("M18.41").items():
        assert (instalacao / nome).read_bytes() == dados
    assert (lancador.versao_instalada(instalacao), lancador.publicacao_instalada(instalacao)) == (
        "M18.41", 1800000100)
    # The previous release is kept; the user's data is untouched.
    anterior = instalacao / "_versoes" / "_anterior"
    assert (anterior / "VERSAO.txt").read_bytes() == antes["VERSAO.txt"]
    assert (anterior / "velquintor" / "controlador.py").read_bytes() == antes[
        "velquintor/controlador.py"]
    assert (instalacao / "relatorios" / "r1.txt").read_text() == "dados do usuário"
    assert not (instalacao / "_versoes" / "TROCA.json").exists()
    assert servidor.caminhos() == [CONSULTA, PACOTE]
    assert len(oferta.dados) > 0

    # The next start finds it up to date.
    assert lancador.Atualizador(instalacao).atualizar() == ("M18.41", False)


def test_the_offline_manifest_is_checked_with_the_release_key(instalacao, servidor, monkeypatch):
    # Only PUBLICA_ATUALIZACAO verifies a "pacote-offline" manifest, whatever
    # PUBLICA_PACOTE holds.
    outra = chave_teste.outra_publica()
    servidor.publicar("M18.41", 1800000100)
    monkeypatch.setattr(lancador, "PUBLICA_PACOTE", outra)
    assert lancador.Atualizador(instalacao).atualizar() == ("M18.41", True)

    servidor.publicar("M18.42", 1800000200)
    monkeypatch.setattr(lancador, "PUBLICA_PACOTE", lancador.PUBLICA_ATUALIZACAO)
    monkeypatch.setattr(lancador, "PUBLICA_ATUALIZACAO", outra)
    with pytest.raises(lancador.ErroPacote, match="^invalid offline release signature$"):
        lancador.Atualizador(instalacao).atualizar()
    assert lancador.versao_instalada(instalacao) == "M18.41"


def pacote_com_traversal(versao, publicada):
    info = tarfile.TarInfo("../fora.txt")
    info.size = 4
    arquivos = dict(pacotes.controlador_fonte(versao))
    arquivos["VERSAO.txt"] = pacotes.versao_txt(versao, publicada)
    return pacotes.tar_gz(arquivos, extras=[(info, b"fora")])


def ofertas_ruins():
    bom = pacotes.pacote("M18.41", 1800000100)
    outro = pacotes.pacote("M18.41", 1800000100, {"velquintor/__init__.py": b"x = 1\n"})
    sem_versao = pacotes.tar_gz(pacotes.controlador_fonte("M18.41"))
    traversal = pacote_com_traversal("M18.41", 1800000100)
    velho = pacotes.pacote("M18.39", 1900000000)
    return [
        # the package is not the one the manifest describes
        ("M18.41", 1800000100, outro, pacotes.manifesto_offline(bom, "M18.41", 1800000100),
         "invalid offline release signature"),
        # a manifest signed with another key
        ("M18.41", 1800000100, bom,
         pacotes.assinar_objeto({"v": 1}, assinar=lambda corpo: b"\0" * 64),
         "invalid offline release signature"),
        # older than the installed release
        ("M18.39", 1900000000, velho, None, "remote release downgrade refused"),
        # no version file in the package
        ("M18.41", 1800000100, sem_versao, None, "invalid signed package metadata"),
    ], traversal


@pytest.mark.parametrize(
    "caso", range(4), ids=["not the manifest's package", "another key", "downgrade", "no VERSAO.txt"]
)
def test_refuses_a_bad_release_and_leaves_the_installation_whole(instalacao, servidor, caso):
    versao, publicada, dados, manifesto, texto = ofertas_ruins()[0][caso]
    servidor.publicar(versao, publicada, dados=dados, manifesto=manifesto)
    antes = arquivos_da_raiz(instalacao)
    with pytest.raises(lancador.ErroPacote) as erro:
        lancador.Atualizador(instalacao).atualizar()
    assert str(erro.value) == texto
    assert arquivos_da_raiz(instalacao) == antes
    assert not (instalacao / "_versoes").exists()


def test_signed_member_that_escapes_its_folder_is_not_written(instalacao, servidor):
    _, dados = ofertas_ruins()
    servidor.publicar("M18.41", 1800000100, dados=dados)
    assert lancador.Atualizador(instalacao).atualizar() == ("M18.41", True)
    assert lancador.versao_instalada(instalacao) == "M18.41"
    escritos = [p for p in instalacao.parent.rglob("fora.txt")]
    assert escritos == []


def test_republished_release_replaces_the_same_version(instalacao, servidor):
    servidor.publicar("M18.41", 1800000100)
    assert lancador.Atualizador(instalacao).atualizar() == ("M18.41", True)
    progresso = []
    servidor.publicar("M18.41", 1800000200)
    assert lancador.Atualizador(instalacao, idioma="en").atualizar(progresso.append) == (
        "M18.41", True)
    assert lancador.identidade_instalada(instalacao) == "M18.41@1800000200"
    assert "(republished)" in progresso[0]
    # Marked bad, that publication is not fetched again.
    lancador.marcar_ruim(instalacao, "M18.41@1800000300")
    servidor.publicar("M18.41", 1800000300)
    servidor.pedidos.clear()
    assert lancador.Atualizador(instalacao).atualizar() == ("M18.41", False)
    assert servidor.caminhos() == [CONSULTA]
