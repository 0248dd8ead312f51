"""What only the package download _binario_http does: it takes the body as
bytes and leaves an error's body unread. What it shares with vestrano's
transport is in tests/test_pedidos_http.py."""
import pytest

import lancador
from apoio.servidor import PACOTE, com_status, cortar

TODOS_OS_BYTES = bytes(range(256)) * 4096  # 1 MiB


def test_success_returns_any_bytes_whole(servidor):
    oferta = servidor.publicar("M18.40", 1800000000)
    servidor.acoes["/todos"] = com_status(200, TODOS_OS_BYTES)
    pedir = lancador._binario_http(servidor.url)
    assert pedir(PACOTE, {"versao": "M18.40"}) == (200, oferta.dados)
    resposta = pedir("/todos", {})
    assert resposta == (200, TODOS_OS_BYTES) and type(resposta[1]) is bytes


@pytest.mark.parametrize("status", [403, 503])
def test_error_status_whose_body_breaks_off_still_returns(servidor, status):
    # The error's own body is not read.
    servidor.acao = cortar(status)
    assert lancador._binario_http(servidor.url)(PACOTE, {}) == (status, b"")
