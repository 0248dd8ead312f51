"""A local stand-in of the update server: HTTP on 127.0.0.1, a random port,
served from a thread.

It answers POST /v1/atualizacao and /v1/pacote from the release it offers
(`publicar`) and records every request. A test may replace the answer to a
path with an action of its own (`acoes`), or to every other path (`acao`);
the actions below cut answers short, stall, reset or write raw bytes.

    with ServidorAtualizacao() as servidor:
        servidor.publicar("M18.41", 1800000100)
        ... Atualizador(raiz) with SERVIDOR_ATUALIZACAO = servidor.url ...
        servidor.pedidos  # [Pedido(metodo, caminho, cabecalhos, corpo), ...]
"""
import http.server
import json
import socket
import struct
import threading
from dataclasses import dataclass, field

from apoio import pacotes

CONSULTA = "/v1/atualizacao"
PACOTE = "/v1/pacote"


@dataclass
class Pedido:
    metodo: str
    caminho: str
    cabecalhos: list  # (name, value) pairs as received, in order
    corpo: bytes

    def cabecalho(self, nome):
        """The value of header `nome` (any case); None when it is missing."""
        valores = [v for k, v in self.cabecalhos if k.lower() == nome.lower()]
        return valores[0] if valores else None

    def json(self):
        return json.loads(self.corpo)


@dataclass
class Oferta:
    """A release the server offers: its package and its answer's fields."""

    versao: str
    publicada: int
    dados: bytes
    manifesto: str
    # Fields of the update answer that replace or add to the computed ones.
    extras: dict = field(default_factory=dict)


class ServidorAtualizacao:
    def __init__(self):
        self.pedidos = []
        self.conexoes = 0
        self.oferta = None
        # Status of every package request, instead of the package (401, 403,
        # 409: the server refuses the download).
        self.status_pacote = None
        # path -> action(handler, pedido): answers that path instead.
        self.acoes = {}
        # action(handler, pedido) for every path not in acoes.
        self.acao = None
        # Set when the server closes: stalled actions stop waiting.
        self.liberar = threading.Event()
        dono = self

        class Tratador(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_POST(self):
                n = int(self.headers.get("Content-Length") or 0)
                pedido = Pedido(self.command, self.path, list(self.headers.items()), self.rfile.read(n))
                dono.pedidos.append(pedido)
                acao = dono.acoes.get(self.path) or dono.acao or dono.atender
                acao(self, pedido)

            def do_GET(self):
                dono.pedidos.append(Pedido(self.command, self.path, list(self.headers.items()), b""))
                responder_json(self, 405, {"erro": "metodo"})

            def log_message(self, *args):
                pass

        class Http(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def verify_request(self, request, endereco):
                dono.conexoes += 1
                return True

            def handle_error(self, request, endereco):
                pass  # a connection the test dropped on purpose

        self.http = Http(("127.0.0.1", 0), Tratador)
        self.porta = self.http.server_address[1]
        self.url = f"http://127.0.0.1:{self.porta}"
        self.fio = threading.Thread(target=self.http.serve_forever, args=(0.05,), daemon=True)
        self.fio.start()

    # --- what it offers -----------------------------------------------------

    def publicar(self, versao, publicada, dados=None, manifesto=None, **extras):
        """Offers release `versao` published at `publicada`: by default a whole
        package of the stand-in controller with its signed manifest."""
        if dados is None:
            dados = pacotes.pacote(versao, publicada)
        if manifesto is None:
            manifesto = pacotes.manifesto_offline(dados, versao, publicada)
        self.oferta = Oferta(versao, publicada, dados, manifesto, extras)
        return self.oferta

    def resposta_consulta(self, consulta):
        """The update answer to a query body, as the server would give it."""
        oferta = self.oferta
        if oferta is None:
            return {"atual": True}
        mesma_versao = consulta.get("atual") == oferta.versao
        if mesma_versao and consulta.get("publicada") == oferta.publicada:
            return {"atual": True}
        resposta = {
            "atual": False,
            "versao": oferta.versao,
            "publicada": oferta.publicada,
            "republicada": mesma_versao,
            "tamanho": len(oferta.dados),
            "manifesto": oferta.manifesto,
        }
        resposta.update(oferta.extras)
        return resposta

    def atender(self, h, pedido):
        try:
            corpo = pedido.json()
        except ValueError:
            return responder_json(h, 400, {"erro": "pedido_invalido"})
        if not isinstance(corpo, dict):
            return responder_json(h, 400, {"erro": "pedido_invalido"})
        if pedido.caminho == CONSULTA:
            return responder_json(h, 200, self.resposta_consulta(corpo))
        if pedido.caminho == PACOTE:
            if self.status_pacote is not None:
                return responder_json(h, self.status_pacote, {"erro": "recusado"})
            if self.oferta is None or corpo.get("versao") != self.oferta.versao:
                return responder_json(h, 404, {"erro": "versao_desconhecida"})
            return responder(h, 200, self.oferta.dados, "application/gzip")
        return responder_json(h, 404, {"erro": "caminho"})

    # --- life -----------------------------------------------------------------

    def caminhos(self):
        return [p.caminho for p in self.pedidos]

    def fechar(self):
        self.liberar.set()
        self.http.shutdown()
        self.http.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *erro):
        self.fechar()


def porta_fechada():
    """A port on 127.0.0.1 where nothing listens."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# --- answers and actions (action(handler, pedido)) ------------------------------


def responder(h, status, corpo, tipo="application/octet-stream"):
    h.send_response(status)
    h.send_header("Content-Type", tipo)
    h.send_header("Content-Length", str(len(corpo)))
    h.end_headers()
    h.wfile.write(corpo)


def responder_json(h, status, valor):
    responder(h, status, json.dumps(valor).encode("utf-8"), "application/json")


def com_status(status, corpo=b"", tipo="application/octet-stream"):
    """Answers `status` with `corpo`."""
    return lambda h, pedido: responder(h, status, corpo, tipo)


def prometer(h, status, prometidos, enviados):
    """Answers `status` promising `prometidos` bytes and sends `enviados`."""
    h.send_response(status)
    h.send_header("Content-Length", str(prometidos))
    h.end_headers()
    h.wfile.write(enviados)
    h.wfile.flush()


def cortar(status, prometidos=100, enviados=b"0123456789"):
    """Promises `prometidos` bytes, sends fewer, closes the connection."""

    def acao(h, pedido):
        prometer(h, status, prometidos, enviados)
        h.close_connection = True

    return acao


def parar(servidor, status, prometidos=100, enviados=b"0123456789"):
    """Promises `prometidos` bytes, sends fewer, then nothing until the server closes."""

    def acao(h, pedido):
        prometer(h, status, prometidos, enviados)
        servidor.liberar.wait(60)
        h.close_connection = True

    return acao


def calar(servidor):
    """Reads the request and answers nothing until the server closes."""

    def acao(h, pedido):
        servidor.liberar.wait(60)
        h.close_connection = True

    return acao


def resetar(h, pedido):
    """Drops the connection with a reset instead of an answer."""
    h.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    h.connection.close()
    h.close_connection = True


def escrever(bruto):
    """Answers with these raw bytes and closes the connection."""

    def acao(h, pedido):
        h.wfile.write(bruto)
        h.close_connection = True

    return acao
