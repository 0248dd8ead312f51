import http.client
import http.server
import json
import sys
import threading
import urllib.error
import urllib.request

import pytest

import vestrano
from apoio import servidor as servidor_local
from apoio.servidor import calar, cortar, escrever, parar, porta_fechada, resetar

CAMINHO = "/v1/atualizacao"
# What an answer cut short sends of the 100 bytes it promises.
ENVIADOS = b'{"a": "12"'


class Servidor:
    """An HTTP server on 127.0.0.1 (random port) whose answer each test sets."""

    def __init__(self):
        self.pedidos = []
        self.conexoes = 0
        self.acao = lambda h, pedido: responder(h, 200, b"{}")
        self.liberar = threading.Event()
        dono = self

        class Tratador(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                n = int(self.headers.get("Content-Length", 0))
                pedido = (self.command, self.path, self.headers, self.rfile.read(n))
                dono.pedidos.append(pedido)
                dono.acao(self, pedido)

            def log_message(self, *args):
                pass

        class Http(http.server.ThreadingHTTPServer):
            def verify_request(self, request, endereco):
                dono.conexoes += 1
                return True

        self.http = Http(("127.0.0.1", 0), Tratador)
        self.http.daemon_threads = True
        self.porta = self.http.server_address[1]
        self.url = f"http://127.0.0.1:{self.porta}"
        self.fio = threading.Thread(target=self.http.serve_forever, args=(0.05,), daemon=True)
        self.fio.start()

    def fechar(self):
        self.liberar.set()
        self.http.shutdown()
        self.http.server_close()


def responder(h, status, corpo, tipo="application/json"):
    servidor_local.responder(h, status, corpo, tipo)


@pytest.fixture
def servidor():
    s = Servidor()
    yield s
    s.fechar()


@pytest.fixture
def timeout_curto(monkeypatch):
    monkeypatch.setattr(vestrano, "TIMEOUT_S", 0.5)


def sem_servidor(erro_info, tipo_causa):
    """The raised SemServidor carries its cause's text and is chained to it."""
    erro = erro_info.value
    assert type(erro) is vestrano.SemServidor
    assert isinstance(erro.__cause__, tipo_causa)
    assert erro.args == (str(erro.__cause__),)
    return erro.__cause__


# --- the request --------------------------------------------------------------


@pytest.mark.parametrize(
    "sufixo, caminho_recebido",
    [("", CAMINHO), ("/", CAMINHO), ("///", CAMINHO), ("/api//", "/api" + CAMINHO)],
)
def test_post_goes_to_the_exact_address_with_headers_and_body(servidor, sufixo, caminho_recebido):
    servidor.acao = lambda h, pedido: responder(h, 200, b'{"atual": true}')
    corpo = {"versao": "M18.40", "publicada": 1800000000, "pedido": "ação", "lista": [1, None]}
    enviar = vestrano.transporte_http(servidor.url + sufixo)
    assert enviar(CAMINHO, corpo) == (200, {"atual": True})

    [(metodo, caminho, cabecalhos, dados)] = servidor.pedidos
    assert (metodo, caminho) == ("POST", caminho_recebido)
    assert cabecalhos["Content-Type"] == "application/json"
    assert cabecalhos["User-Agent"] == "Quorvane"
    assert dados == json.dumps(corpo).encode("utf-8")
    assert b'"a\\u00e7\\u00e3o"' in dados
    assert int(cabecalhos["Content-Length"]) == len(dados)


def test_enviar_takes_keywords_and_each_transport_is_new(servidor):
    a = vestrano.transporte_http(url=servidor.url)
    b = vestrano.transporte_http(servidor.url)
    assert a is not b
    assert a(caminho="/x", corpo=[1, "b"]) == (200, {})
    assert servidor.pedidos[0][3] == b'[1, "b"]'


# --- answers with a success status -------------------------------------------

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


@pytest.mark.parametrize("status", [200, 201])
@pytest.mark.parametrize("corpo, valor", VALORES, ids=[repr(v[0]) for v in VALORES])
def test_success_returns_status_and_json_value(servidor, status, corpo, valor):
    servidor.acao = lambda h, pedido: responder(h, status, corpo)
    resposta = vestrano.transporte_http(servidor.url)(CAMINHO, {})
    assert resposta == (status, valor)
    assert type(resposta[1]) is type(valor)


@pytest.mark.parametrize(
    "corpo, tipo_causa",
    [
        (b"<html><body>oops</body></html>", json.JSONDecodeError),
        (b"  \n ", json.JSONDecodeError),
        (b'{"a": "\xff"}', UnicodeDecodeError),
    ],
    ids=["html", "blanks", "not utf-8"],
)
def test_success_with_unreadable_body_is_no_server(servidor, corpo, tipo_causa):
    servidor.acao = lambda h, pedido: responder(h, 200, corpo, "text/html")
    with pytest.raises(vestrano.SemServidor) as erro:
        vestrano.transporte_http(servidor.url)(CAMINHO, {})
    sem_servidor(erro, tipo_causa)


# Nested deeper than the JSON reader goes: it raises RecursionError, and the
# body is as unusable as one that is not JSON.
ANINHADO = b"[" * 200000 + b"]" * 200000


def test_success_with_a_body_nested_too_deep_is_no_server(servidor):
    servidor.acao = lambda h, pedido: responder(h, 200, ANINHADO)
    with pytest.raises(vestrano.SemServidor) as erro:
        vestrano.transporte_http(servidor.url)(CAMINHO, {})
    assert type(sem_servidor(erro, RecursionError)) is RecursionError


# --- answers with an HTTP error status ----------------------------------------


@pytest.mark.parametrize("status", [503, 404, 500, 401])
@pytest.mark.parametrize("corpo, valor", VALORES, ids=[repr(v[0]) for v in VALORES])
def test_error_status_returns_code_and_json_value(servidor, status, corpo, valor):
    servidor.acao = lambda h, pedido: responder(h, status, corpo)
    assert vestrano.transporte_http(servidor.url)(CAMINHO, {}) == (status, valor)


@pytest.mark.parametrize("status", [503, 404])
@pytest.mark.parametrize(
    "corpo", [b"<html>Service Unavailable</html>", b"   ", b"\xff\xfe{}", ANINHADO],
    ids=["html", "blanks", "not utf-8", "nested too deep"]
)
def test_error_status_with_unreadable_body_gives_the_error_value(servidor, status, corpo):
    servidor.acao = lambda h, pedido: responder(h, status, corpo, "text/html")
    assert vestrano.transporte_http(servidor.url)(CAMINHO, {}) == (status, {"erro": f"http_{status}"})


def test_other_errors_while_reading_an_error_body_pass_through(servidor, timeout_curto):
    servidor.acao = parar(servidor, 503, enviados=ENVIADOS)
    with pytest.raises(TimeoutError) as erro:
        vestrano.transporte_http(servidor.url)(CAMINHO, {})
    assert not isinstance(erro.value, vestrano.SemServidor)
    assert isinstance(erro.value.__context__, urllib.error.HTTPError)


# --- no usable answer -----------------------------------------------------------


@pytest.mark.parametrize(
    "acao, tipo_causa",
    [
        (cortar(200, enviados=ENVIADOS), http.client.IncompleteRead),
        (cortar(503, enviados=ENVIADOS), http.client.IncompleteRead),
        (escrever(b"NOT HTTP AT ALL\r\n\r\n"), http.client.BadStatusLine),
        (escrever(b"HTTP/1.1 200 " + b"x" * 70000 + b"\r\n\r\n"), http.client.LineTooLong),
        (escrever(b"HTTP/2.0 200 OK\r\n\r\n{}"), http.client.UnknownProtocol),
    ],
    ids=["200 cut short", "503 cut short", "no HTTP status line", "status line too long", "HTTP/2.0"],
)
def test_answer_the_http_client_cannot_read_is_no_server(servidor, acao, tipo_causa):
    servidor.acao = acao
    with pytest.raises(vestrano.SemServidor) as erro:
        vestrano.transporte_http(servidor.url)(CAMINHO, {})
    sem_servidor(erro, tipo_causa)


def test_error_body_cut_short_is_chained_like_one_that_passes_through(servidor):
    # As `except HTTPError as e: e.read()` raising inside the handler would.
    servidor.acao = cortar(503, enviados=ENVIADOS)
    with pytest.raises(vestrano.SemServidor) as erro:
        vestrano.transporte_http(servidor.url)(CAMINHO, {})
    causa = sem_servidor(erro, http.client.IncompleteRead)
    assert erro.value.__context__ is causa
    assert isinstance(causa.__context__, urllib.error.HTTPError)
    assert causa.__context__.code == 503


def test_refused_connection(servidor):
    with pytest.raises(vestrano.SemServidor) as erro:
        vestrano.transporte_http(f"http://127.0.0.1:{porta_fechada()}")(CAMINHO, {})
    causa = sem_servidor(erro, urllib.error.URLError)
    assert isinstance(causa.reason, ConnectionRefusedError)


def test_reset_connection(servidor):
    servidor.acao = resetar
    with pytest.raises(vestrano.SemServidor) as erro:
        vestrano.transporte_http(servidor.url)(CAMINHO, {})
    sem_servidor(erro, OSError)


def test_name_that_does_not_resolve():
    with pytest.raises(vestrano.SemServidor) as erro:
        vestrano.transporte_http("http://quorvane-servidor.invalid")(CAMINHO, {})
    sem_servidor(erro, urllib.error.URLError)


def test_tls_handshake_failure(servidor):
    with pytest.raises(vestrano.SemServidor) as erro:
        vestrano.transporte_http(f"https://127.0.0.1:{servidor.porta}")(CAMINHO, {})
    sem_servidor(erro, urllib.error.URLError)
    assert servidor.pedidos == []


def test_time_out_uses_the_value_bound_at_the_post(servidor, monkeypatch):
    servidor.acao = calar(servidor)
    enviar = vestrano.transporte_http(servidor.url)
    monkeypatch.setattr(vestrano, "TIMEOUT_S", 0.3)
    with pytest.raises(vestrano.SemServidor) as erro:
        enviar(CAMINHO, {})
    sem_servidor(erro, OSError)
    assert "timed out" in str(erro.value)
    assert len(servidor.pedidos) == 1


def test_body_that_stops_coming_is_no_server(servidor, timeout_curto):
    servidor.acao = parar(servidor, 200, enviados=ENVIADOS)
    with pytest.raises(vestrano.SemServidor) as erro:
        vestrano.transporte_http(servidor.url)(CAMINHO, {})
    sem_servidor(erro, TimeoutError)


# --- failures before anything is sent -----------------------------------------


@pytest.mark.parametrize(
    "endereco, caminho",
    [
        ("{url}x", CAMINHO),
        ("http://127.0.0.1\n:{porta}", CAMINHO),
        ("{url}", "/v1/a b"),
        ("{url}", "/v1/a\r\nX: y"),
    ],
    ids=["port not a number", "control character in the host", "blank in the path", "header in the path"],
)
def test_address_http_client_refuses_passes_through_and_sends_nothing(servidor, endereco, caminho):
    url = endereco.format(url=servidor.url, porta=servidor.porta)
    with pytest.raises(http.client.InvalidURL) as erro:
        vestrano.transporte_http(url)(caminho, {})
    assert type(erro.value) is http.client.InvalidURL
    assert servidor.conexoes == 0 and servidor.pedidos == []


@pytest.mark.parametrize(
    "erro",
    [http.client.NotConnected(), http.client.CannotSendRequest("Idle"), http.client.ResponseNotReady("Idle")],
    ids=lambda e: type(e).__name__,
)
def test_connection_used_out_of_turn_passes_through(monkeypatch, erro):
    def urlopen(pedido, timeout):
        raise erro

    monkeypatch.setattr(urllib.request, "urlopen", urlopen)
    with pytest.raises(http.client.HTTPException) as levantado:
        vestrano.transporte_http("http://127.0.0.1:1")(CAMINHO, {})
    assert levantado.value is erro


def test_unserialisable_body_raises_type_error_and_sends_nothing(servidor):
    with pytest.raises(TypeError):
        vestrano.transporte_http(servidor.url)(CAMINHO, {"quando": object()})
    with pytest.raises(TypeError):
        vestrano.transporte_http(servidor.url)(CAMINHO, {1, 2})
    assert servidor.conexoes == 0 and servidor.pedidos == []


@pytest.mark.parametrize(
    "url", ["//127.0.0.1:{porta}", "//127.0.0.1:{porta}/", "//localhost:{porta}/base/", ""]
)
def test_address_without_scheme_raises_value_error_and_sends_nothing(servidor, url):
    # Each would reach the test server with "http:" in front.
    url = url.format(porta=servidor.porta)
    with pytest.raises(ValueError) as erro:
        vestrano.transporte_http(url)(CAMINHO, {})
    assert type(erro.value) is ValueError
    assert "unknown url type" in str(erro.value)
    assert servidor.conexoes == 0 and servidor.pedidos == []


def test_host_and_port_without_scheme_read_as_a_scheme_is_no_server(servidor):
    # The runtime takes "127.0.0.1" for the scheme: its opener refuses it.
    with pytest.raises(vestrano.SemServidor) as erro:
        vestrano.transporte_http(f"127.0.0.1:{servidor.porta}")(CAMINHO, {})
    sem_servidor(erro, urllib.error.URLError)
    assert "unknown url type" in str(erro.value)
    assert servidor.conexoes == 0


def test_path_of_another_kind_raises_unchanged(servidor):
    with pytest.raises(TypeError):
        vestrano.transporte_http(servidor.url)(None, {})


def test_transporte_http_imports_urllib_each_time(monkeypatch):
    monkeypatch.setitem(sys.modules, "urllib.request", None)
    with pytest.raises(ImportError):
        vestrano.transporte_http("http://127.0.0.1:1")


def test_post_uses_the_urllib_kept_when_the_transport_was_made(servidor, monkeypatch):
    enviar = vestrano.transporte_http(servidor.url)
    monkeypatch.setitem(sys.modules, "urllib.request", None)
    assert enviar(CAMINHO, {"a": 1}) == (200, {})
    assert servidor.pedidos[0][3] == b'{"a": 1}'


@pytest.mark.parametrize("troca", [list, str, lambda texto: None])
def test_sem_servidor_rebound_to_no_exception_raises_type_error(monkeypatch, troca):
    # As `raise X(str(e)) from e` does when X(...) is no exception.
    monkeypatch.setattr(vestrano, "SemServidor", troca)
    with pytest.raises(TypeError, match="exceptions must derive from BaseException") as erro:
        vestrano.transporte_http(f"http://127.0.0.1:{porta_fechada()}")(CAMINHO, {})
    assert isinstance(erro.value.__context__, urllib.error.URLError)
