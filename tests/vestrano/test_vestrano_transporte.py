"""What only vestrano's transport does: it reads every body as JSON. What it
shares with the package download is in tests/test_pedidos_http.py."""
import http.client
import json
import urllib.error

import pytest

import vestrano
from apoio.pedidos import ENVIADOS, sem_servidor
from apoio.servidor import com_status, cortar, parar

CAMINHO = "/v1/atualizacao"
# Nested deeper than the JSON reader goes: it raises RecursionError, and the
# body is as unusable as one that is not JSON.
ANINHADO = b"[" * 200000 + b"]" * 200000


def enviar(servidor):
    return vestrano.transporte_http(servidor.url)(CAMINHO, {})


@pytest.mark.parametrize(
    "corpo, tipo_causa",
    [
        (b"<html><body>oops</body></html>", json.JSONDecodeError),
        (b"  \n ", json.JSONDecodeError),
        (b'{"a": "\xff"}', UnicodeDecodeError),
        (ANINHADO, RecursionError),
    ],
    ids=["html", "blanks", "not utf-8", "nested too deep"],
)
def test_success_with_unreadable_body_is_no_server(servidor, corpo, tipo_causa):
    servidor.acao = com_status(200, corpo, "text/html")
    with pytest.raises(vestrano.SemServidor) as erro:
        enviar(servidor)
    assert type(sem_servidor(erro, tipo_causa)) is tipo_causa


@pytest.mark.parametrize("status", [503, 404])
@pytest.mark.parametrize(
    "corpo", [b"<html>Service Unavailable</html>", b"   ", b"\xff\xfe{}", ANINHADO],
    ids=["html", "blanks", "not utf-8", "nested too deep"]
)
def test_error_status_with_unreadable_body_gives_the_error_value(servidor, status, corpo):
    servidor.acao = com_status(status, corpo, "text/html")
    assert enviar(servidor) == (status, {"erro": f"http_{status}"})


def test_other_errors_while_reading_an_error_body_pass_through(servidor, monkeypatch):
    monkeypatch.setattr(vestrano, "TIMEOUT_S", 0.5)
    servidor.acao = parar(servidor, 503, enviados=ENVIADOS)
    with pytest.raises(TimeoutError) as erro:
        enviar(servidor)
    assert not isinstance(erro.value, vestrano.SemServidor)
    assert isinstance(erro.value.__context__, urllib.error.HTTPError)


def test_error_body_cut_short_is_no_server_chained_like_one_that_passes_through(servidor):
    # As `except HTTPError as e: e.read()` raising inside the handler would.
    servidor.acao = cortar(503, enviados=ENVIADOS)
    with pytest.raises(vestrano.SemServidor) as erro:
        enviar(servidor)
    causa = sem_servidor(erro, http.client.IncompleteRead)
    assert isinstance(causa.__context__, urllib.error.HTTPError)
    assert causa.__context__.code == 503
