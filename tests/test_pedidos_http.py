"""What the two JSON POST functions (vestrano.transporte_http's enviar and
lancador._binario_http's pedir) do alike, against the local update server."""
import http.client
import json
import sys
import urllib.error
import urllib.request

import pytest

from apoio.pedidos import ENVIADOS, FUNCOES, PrazosVistos, sem_servidor
from apoio.servidor import calar, com_status, cortar, escrever, parar, porta_fechada, resetar

CAMINHO = "/v1/pacote"


@pytest.fixture(params=FUNCOES, ids=str)
def funcao(request):
    return request.param


@pytest.fixture
def prazos(monkeypatch):
    return PrazosVistos(monkeypatch)


def sem_resposta(funcao, url, tipo_causa, caminho=CAMINHO):
    """Posts to `url`: SemServidor, chained to a `tipo_causa`; returns the error."""
    with pytest.raises(Exception) as erro:
        funcao.fazer(url)(caminho, {})
    sem_servidor(erro, tipo_causa)
    return erro.value


# --- the request ------------------------------------------------------------------


@pytest.mark.parametrize(
    "sufixo, caminho_recebido",
    [("", CAMINHO), ("/", CAMINHO), ("///", CAMINHO), ("/base//", "/base" + CAMINHO)],
)
def test_post_goes_to_the_exact_address_with_headers_and_body(funcao, servidor, sufixo,
                                                             caminho_recebido):
    servidor.acao = com_status(200, b'{"atual": true}')
    corpo = {"versao": "M18.40", "lancador": 7, "pedido": "ação", "lista": [1, None]}
    resposta = funcao.fazer(servidor.url + sufixo)(CAMINHO, corpo)
    assert resposta == (200, funcao.sucesso(b'{"atual": true}', {"atual": True}))

    [pedido] = servidor.pedidos
    assert (pedido.metodo, pedido.caminho) == ("POST", caminho_recebido)
    assert pedido.cabecalho("Content-Type") == "application/json"
    assert pedido.cabecalho("User-Agent") == "Quorvane"
    assert pedido.corpo == json.dumps(corpo).encode("utf-8") == (
        b'{"versao": "M18.40", "lancador": 7, "pedido": "a\\u00e7\\u00e3o", "lista": [1, null]}')
    assert pedido.cabecalho("Content-Length") == str(len(pedido.corpo))


def test_takes_keywords_and_each_call_makes_a_new_function(funcao, servidor):
    servidor.acao = com_status(200, b"{}")
    a = funcao.fazer(url=servidor.url)
    b = funcao.fazer(servidor.url)
    assert a is not b and callable(a)
    assert a(caminho="/x", corpo=[1, "b"]) == (200, funcao.sucesso(b"{}", {}))
    assert servidor.pedidos[0].corpo == b'[1, "b"]'


def test_request_waits_the_functions_time_out(funcao, servidor, prazos):
    servidor.acao = com_status(200, b"{}")
    assert funcao.fazer(servidor.url)(CAMINHO, {}) == (200, funcao.sucesso(b"{}", {}))
    assert prazos.vistos == [funcao.prazo_padrao]


# --- answers --------------------------------------------------------------------

# (body, the same as JSON)
VALORES = [
    (b'{"atual": false, "versao": "M18.41"}', {"atual": False, "versao": "M18.41"}),
    (b"[1, 2]", [1, 2]),
    (b'"texto"', "texto"),
    (b"3.5", 3.5),
    (b"true", True),
    (b"null", None),
    (b"", {}),
    (b' \n{"a": 1}\n', {"a": 1}),
]
SUCESSOS = [(status, corpo, valor) for status in (200, 201) for corpo, valor in VALORES] + [
    (204, b"", {}), (206, b"[1, 2]", [1, 2])]


@pytest.mark.parametrize("status, corpo, valor", SUCESSOS,
                         ids=[f"{s} {c[:12]!r}" for s, c, _ in SUCESSOS])
def test_success_returns_status_and_body(funcao, servidor, status, corpo, valor):
    servidor.acao = com_status(status, corpo)
    resposta = funcao.fazer(servidor.url)(CAMINHO, {"versao": "M18.40"})
    esperado = funcao.sucesso(corpo, valor)
    assert resposta == (status, esperado)
    assert type(resposta) is tuple and type(resposta[1]) is type(esperado)


@pytest.mark.parametrize("status", [401, 403, 404, 409, 500, 503])
@pytest.mark.parametrize("corpo, valor", VALORES, ids=[repr(v[0]) for v in VALORES])
def test_error_status_returns_the_code(funcao, servidor, status, corpo, valor):
    servidor.acao = com_status(status, corpo, "application/json")
    assert funcao.fazer(servidor.url)(CAMINHO, {}) == funcao.erro_http(status, valor)


# --- no usable answer -------------------------------------------------------------


@pytest.mark.parametrize(
    "acao, tipo_causa",
    [
        (cortar(200, enviados=ENVIADOS), http.client.IncompleteRead),
        (escrever(b"NOT HTTP AT ALL\r\n\r\n"), http.client.BadStatusLine),
        (escrever(b"HTTP/1.1 200 " + b"x" * 70000 + b"\r\n\r\n"), http.client.LineTooLong),
        (escrever(b"HTTP/2.0 200 OK\r\n\r\n{}"), http.client.UnknownProtocol),
    ],
    ids=["200 cut short", "no HTTP status line", "status line too long", "HTTP/2.0"],
)
def test_answer_the_http_client_cannot_read_is_no_server(funcao, servidor, acao, tipo_causa):
    # A dropped answer is no usable answer, like a reset connection: the
    # launcher then opens the installed release.
    servidor.acao = acao
    sem_resposta(funcao, servidor.url, tipo_causa)


def test_refused_connection(funcao):
    erro = sem_resposta(funcao, f"http://127.0.0.1:{porta_fechada()}", urllib.error.URLError)
    assert isinstance(erro.__cause__.reason, ConnectionRefusedError)


def test_raised_inside_a_callers_except_block_the_context_is_still_the_cause(funcao):
    try:
        raise KeyError("the caller's own")
    except KeyError:
        sem_resposta(funcao, f"http://127.0.0.1:{porta_fechada()}", urllib.error.URLError)


def test_name_that_does_not_resolve(funcao):
    sem_resposta(funcao, "http://quorvane-servidor.invalid", urllib.error.URLError)


def test_reset_connection(funcao, servidor):
    servidor.acao = resetar
    sem_resposta(funcao, servidor.url, OSError)


def test_tls_handshake_failure(funcao, servidor):
    sem_resposta(funcao, f"https://127.0.0.1:{servidor.porta}", urllib.error.URLError)
    assert servidor.pedidos == []


def test_server_that_sends_nothing_times_out(funcao, servidor, prazos, monkeypatch):
    servidor.acao = calar(servidor)
    pedir = funcao.fazer(servidor.url)
    # Asked for after the function was made; a fixed time-out is shortened
    # at the call instead.
    esperado = funcao.prazo(monkeypatch, 0.3)
    prazos.curto = 0.3
    with pytest.raises(Exception) as erro:
        pedir(CAMINHO, {})
    causa = sem_servidor(erro, OSError)
    assert str(erro.value) == str(causa) and "timed out" in str(causa)
    assert prazos.vistos == [esperado]
    assert len(servidor.pedidos) == 1


def test_body_that_stops_coming_is_no_server(funcao, servidor, prazos, monkeypatch):
    servidor.acao = parar(servidor, 200, enviados=ENVIADOS)
    funcao.prazo(monkeypatch, 0.3)
    prazos.curto = 0.3
    sem_resposta(funcao, servidor.url, TimeoutError)


# --- failures before anything is sent -----------------------------------------------


@pytest.mark.parametrize(
    "endereco, caminho",
    [
        ("{url}x", CAMINHO),
        ("http://127.0.0.1\n:{porta}", CAMINHO),
        ("{url}", "/v1/a b"),
        ("{url}", "/v1/a\r\nX: y"),
    ],
    ids=["port not a number", "control character in the host", "blank in the path",
         "header in the path"],
)
def test_address_http_client_refuses_passes_through_and_sends_nothing(funcao, servidor, endereco,
                                                                      caminho):
    url = endereco.format(url=servidor.url, porta=servidor.porta)
    with pytest.raises(http.client.InvalidURL) as erro:
        funcao.fazer(url)(caminho, {})
    assert type(erro.value) is http.client.InvalidURL
    assert servidor.conexoes == 0 and servidor.pedidos == []


@pytest.mark.parametrize(
    "url", ["//127.0.0.1:{porta}", "//127.0.0.1:{porta}/", "//localhost:{porta}/base/", "",
            "127.0.0.1/{porta}"]
)
def test_address_without_scheme_raises_value_error_and_sends_nothing(funcao, servidor, url):
    # Each would reach the test server with "http:" in front.
    url = url.format(porta=servidor.porta)
    with pytest.raises(ValueError) as erro:
        funcao.fazer(url)(CAMINHO, {})
    assert type(erro.value) is ValueError
    assert "unknown url type" in str(erro.value)
    assert servidor.conexoes == 0 and servidor.pedidos == []


def test_host_and_port_without_scheme_read_as_a_scheme_is_no_server(funcao, servidor):
    # The runtime takes "127.0.0.1" for the scheme: its opener refuses it.
    erro = sem_resposta(funcao, f"127.0.0.1:{servidor.porta}", urllib.error.URLError)
    assert "unknown url type" in str(erro)
    assert servidor.conexoes == 0


@pytest.mark.parametrize(
    "erro",
    [http.client.NotConnected(), http.client.CannotSendRequest("Idle"),
     http.client.ResponseNotReady("Idle")],
    ids=lambda e: type(e).__name__,
)
def test_connection_used_out_of_turn_passes_through(funcao, monkeypatch, erro):
    def urlopen(pedido, timeout):
        raise erro

    monkeypatch.setattr(urllib.request, "urlopen", urlopen)
    with pytest.raises(http.client.HTTPException) as levantado:
        funcao.fazer("http://127.0.0.1:1")(CAMINHO, {})
    assert levantado.value is erro


@pytest.mark.parametrize("corpo", [{"quando": object()}, {1, 2}, {"dados": b"bytes"}],
                         ids=["object", "set", "bytes"])
def test_unserialisable_body_raises_type_error_and_sends_nothing(funcao, servidor, corpo):
    with pytest.raises(TypeError):
        funcao.fazer(servidor.url)(CAMINHO, corpo)
    assert servidor.conexoes == 0 and servidor.pedidos == []


def test_path_of_another_kind_raises_unchanged(funcao, servidor):
    with pytest.raises(TypeError):
        funcao.fazer(servidor.url)(None, {})
    assert servidor.conexoes == 0


# --- what is looked up when ---------------------------------------------------------


def test_making_the_function_imports_urllib_each_time(funcao, monkeypatch):
    monkeypatch.setitem(sys.modules, "urllib.request", None)
    with pytest.raises(ImportError):
        funcao.fazer("http://127.0.0.1:1")


def test_post_uses_the_urllib_kept_when_the_function_was_made(funcao, servidor, monkeypatch):
    servidor.acao = com_status(200, b"{}")
    pedir = funcao.fazer(servidor.url)
    monkeypatch.setitem(sys.modules, "urllib.request", None)
    assert pedir(CAMINHO, {"a": 1}) == (200, funcao.sucesso(b"{}", {}))
    assert servidor.pedidos[0].corpo == b'{"a": 1}'


def test_no_server_error_is_looked_up_when_raised(funcao, monkeypatch):
    pedir = funcao.fazer(f"http://127.0.0.1:{porta_fechada()}")

    class OutroSemServidor(Exception):
        pass

    funcao.trocar_sem_servidor(monkeypatch, OutroSemServidor)
    with pytest.raises(OutroSemServidor) as erro:
        pedir(CAMINHO, {})
    assert isinstance(erro.value.__cause__, urllib.error.URLError)


@pytest.mark.parametrize("troca", [list, str, lambda texto: None], ids=["list", "str", "None"])
def test_no_server_error_that_is_no_exception_raises_type_error(funcao, monkeypatch, troca):
    # As `raise X(str(e)) from e` does when X(...) is no exception.
    pedir = funcao.fazer(f"http://127.0.0.1:{porta_fechada()}")
    funcao.trocar_sem_servidor(monkeypatch, troca)
    with pytest.raises(TypeError, match="exceptions must derive from BaseException") as erro:
        pedir(CAMINHO, {})
    assert isinstance(erro.value.__context__, urllib.error.URLError)
