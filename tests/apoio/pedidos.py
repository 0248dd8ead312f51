"""The two functions that post JSON to the update server, side by side:
vestrano.transporte_http(url) makes `enviar`, lancador._binario_http(url)
makes `pedir`. They differ in how they read an answer, in their time-out and
in where they look up SemServidor."""
import types
import urllib.request
from dataclasses import dataclass
from typing import Callable

import lancador
import vestrano

# What an answer cut short sends of the 100 bytes it promises.
ENVIADOS = b'{"a": "12"'


@dataclass(frozen=True)
class FuncaoDePedido:
    nome: str
    # url -> the request function
    fazer: Callable
    # (monkeypatch, value): binds `value` where the function looks SemServidor up
    trocar_sem_servidor: Callable
    # The time-out urlopen gets by default.
    prazo_padrao: float
    # (monkeypatch, seconds): asks for that time-out from now on; returns the
    # one urlopen must then get
    prazo: Callable
    # (body bytes, the same as JSON) -> what a success answer gives
    sucesso: Callable
    # (status, the body as JSON) -> what an HTTP error status gives
    erro_http: Callable

    def __str__(self):
        return self.nome


def _prazo_global(monkeypatch, segundos):
    # Read from the module at each post.
    monkeypatch.setattr(vestrano, "TIMEOUT_S", segundos)
    return segundos


ENVIAR = FuncaoDePedido(
    nome="transporte_http",
    fazer=vestrano.transporte_http,
    trocar_sem_servidor=lambda monkeypatch, valor: monkeypatch.setattr(vestrano, "SemServidor", valor),
    prazo_padrao=15,
    prazo=_prazo_global,
    sucesso=lambda corpo, valor: valor,
    erro_http=lambda status, valor: (status, valor),
)

PEDIR = FuncaoDePedido(
    nome="_binario_http",
    fazer=lancador._binario_http,
    trocar_sem_servidor=lambda monkeypatch, valor: monkeypatch.setattr(
        lancador, "lc", types.SimpleNamespace(SemServidor=valor)),
    # A fixed time-out: a test of a stalled server shortens the real call
    # (PrazosVistos.curto) instead.
    prazo_padrao=120,
    prazo=lambda monkeypatch, segundos: 120,
    sucesso=lambda corpo, valor: corpo,
    erro_http=lambda status, valor: (status, b""),
)

FUNCOES = [ENVIAR, PEDIR]


def sem_servidor(erro_info, tipo_causa):
    """The raised SemServidor carries its cause's text and is chained to it,
    whatever the caller was handling; returns the cause."""
    erro = erro_info.value
    assert type(erro) is vestrano.SemServidor
    assert isinstance(erro.__cause__, tipo_causa)
    assert erro.__context__ is erro.__cause__
    assert erro.args == (str(erro.__cause__),)
    return erro.__cause__


class PrazosVistos:
    """Records the time-out of each urlopen call; with `curto` set, the real
    call waits that long instead."""

    def __init__(self, monkeypatch):
        self.vistos = []
        self.curto = None
        original = urllib.request.urlopen

        def urlopen(pedido, *args, timeout, **kwargs):
            self.vistos.append(timeout)
            return original(pedido, *args, timeout=self.curto or timeout, **kwargs)

        monkeypatch.setattr(urllib.request, "urlopen", urlopen)
