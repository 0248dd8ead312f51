"""Release packages and their signed manifests, made with the test key."""
import base64
import gzip
import hashlib
import io
import json
import tarfile
import time
import zlib

from apoio import chave_teste

CODIGO = ("velquintor", "planos", "recursos")


def _b64url(dados: bytes) -> str:
    return base64.urlsafe_b64encode(dados).decode("ascii").rstrip("=")


def assinar_objeto(payload, assinar=chave_teste.assinar) -> str:
    """A signed object: base64url JSON payload, ".", base64url signature."""
    corpo = json.dumps(payload).encode("utf-8")
    return _b64url(corpo) + "." + _b64url(assinar(corpo))


def versao_txt(versao: str, publicada: int) -> bytes:
    """A package's VERSAO.txt: version, a free line, the publication line."""
    return f"{versao}\nQuorvane\npublicada {publicada}\n".encode("utf-8")


def controlador_fonte(versao: str) -> dict:
    """The files of a stand-in controller package of release `versao`."""
    return {
        "velquintor/__init__.py": f'MARCO = "{versao}"\n'.encode(),
        "velquintor/controlador.py": b"import sys\nsys.exit(0)\n",
        "planos/LEIAME.txt": f"planos {versao}\n".encode(),
        "recursos/LEIAME.txt": f"recursos {versao}\n".encode(),
    }


def tar_gz(arquivos: dict, extras=()) -> bytes:
    """A gzip-compressed tar of `arquivos` (name -> bytes), then `extras`
    (ready TarInfo objects with their data or None) as they are given."""
    saida = io.BytesIO()
    with tarfile.open(fileobj=saida, mode="w:gz") as tar:
        for nome, dados in arquivos.items():
            info = tarfile.TarInfo(nome)
            info.size = len(dados)
            info.mtime = int(time.time())
            info.mode = 0o644
            tar.addfile(info, io.BytesIO(dados))
        for info, dados in extras:
            tar.addfile(info, None if dados is None else io.BytesIO(dados))
    return saida.getvalue()


def pacote(versao: str, publicada: int, arquivos: dict = None) -> bytes:
    """A whole release package: the code items and VERSAO.txt."""
    conteudo = dict(controlador_fonte(versao) if arquivos is None else arquivos)
    conteudo.setdefault("VERSAO.txt", versao_txt(versao, publicada))
    return tar_gz(conteudo)


def pacote_grande(versao: str, publicada: int) -> bytes:
    """A whole package whose first member is larger than the gzip reader's
    buffer, so that reading past it decompresses the middle of the stream."""
    arquivos = {"recursos/grande.bin": bytes(range(256)) * 1024, **controlador_fonte(versao)}
    return pacote(versao, publicada, arquivos)


def cortado(dados: bytes) -> bytes:
    """The first half of a gzip stream: gzip raises EOFError past it."""
    return dados[:len(dados) // 2]


def bloco_invalido(dados: bytes) -> bytes:
    """The package `dados` compressed again up to the middle of its tar, then a
    deflate block of the reserved type: zlib.error when the reader gets there."""
    tar = gzip.decompress(dados)
    z = zlib.compressobj(9, zlib.DEFLATED, -15)
    corpo = z.compress(tar[:len(tar) // 2]) + z.flush(zlib.Z_SYNC_FLUSH) + b"\x07\0\0\0"
    return b"\x1f\x8b\x08\0\0\0\0\0\x02\xff" + corpo


def manifesto_offline(dados: bytes, versao: str, publicada: int, **trocas) -> str:
    """The signed "pacote-offline" manifest of `dados`; `trocas` replace fields."""
    payload = {
        "v": 1,
        "tipo": "pacote-offline",
        "versao": versao,
        "publicada": publicada,
        "tamanho": len(dados),
        "sha256": hashlib.sha256(dados).hexdigest(),
    }
    payload.update(trocas)
    return assinar_objeto(payload)


def manifesto_simples(dados: bytes, versao: str, **trocas) -> str:
    """The signed "pacote" manifest of `dados`; `trocas` replace fields."""
    payload = {
        "tipo": "pacote",
        "versao": versao,
        "tamanho": len(dados),
        "sha256": hashlib.sha256(dados).hexdigest(),
    }
    payload.update(trocas)
    return assinar_objeto(payload)


def membro(nome: str, dados: bytes = None, tipo=tarfile.REGTYPE, **campos):
    """One extra member for tar_gz: a TarInfo of `tipo` and its data (regular
    files only); `campos` set further TarInfo attributes (linkname, mode...)."""
    info = tarfile.TarInfo(nome)
    info.type = tipo
    info.mode = 0o644
    if tipo in tarfile.REGULAR_TYPES:
        dados = dados or b""
        info.size = len(dados)
    for chave, valor in campos.items():
        setattr(info, chave, valor)
    return info, dados
