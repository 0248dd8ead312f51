"""Releases laid out on disk and snapshots of them, for the swap, recovery and
rollback tests."""
import errno
import json
import os
import subprocess
import sys
import textwrap
from pathlib import Path

from apoio import pacotes

ITENS = ("velquintor", "planos", "recursos", "VERSAO.txt")
# The installed release and the one that replaces it.
ANTIGA, NOVA = "M18.40", "M18.41"


def versoes(raiz: Path) -> Path:
    return raiz / "_versoes"


def anterior(raiz: Path) -> Path:
    """Where a swap keeps the release it replaced."""
    return versoes(raiz) / "_anterior"


def ruim(raiz: Path) -> Path:
    """Where a rollback sets the bad release aside."""
    return versoes(raiz) / "_ruim"


def lista_ruins(raiz: Path):
    """The bad-release list as JSON; None when there is none."""
    arquivo = versoes(raiz) / "ruins.json"
    return json.loads(arquivo.read_text()) if arquivo.exists() else None


def arquivos_da_versao(versao: str, publicada: int = 1800000000) -> dict:
    """The files of release `versao`: each code item with content of its own."""
    return {
        **pacotes.controlador_fonte(versao),
        "recursos/img/logo.txt": f"logo {versao}\n".encode(),
        "VERSAO.txt": pacotes.versao_txt(versao, publicada),
    }


def pacote_da_versao(versao: str, publicada: int = 1800000000) -> bytes:
    return pacotes.tar_gz(arquivos_da_versao(versao, publicada))


def colocar(pasta: Path, arquivos: dict) -> None:
    """Writes `arquivos` (relative name -> bytes) under `pasta`."""
    for nome, dados in arquivos.items():
        alvo = pasta / nome
        alvo.parent.mkdir(parents=True, exist_ok=True)
        alvo.write_bytes(dados)


def retrato(pasta: Path, itens=ITENS) -> dict:
    """The files of the code items under `pasta`: relative name -> bytes,
    folders (also empty ones) as name + "/" -> None."""
    visto = {}
    for item in itens:
        caminho = pasta / item
        if caminho.is_file():
            visto[item] = caminho.read_bytes()
        elif caminho.is_dir():
            visto[item + "/"] = None
            for atual, pastas, arquivos in os.walk(caminho):
                relativo = Path(atual).relative_to(pasta).as_posix()
                for nome in pastas:
                    visto[f"{relativo}/{nome}/"] = None
                for nome in arquivos:
                    visto[f"{relativo}/{nome}"] = (Path(atual) / nome).read_bytes()
    return visto


def da_versao(versao: str, publicada: int = 1800000000, itens=ITENS) -> dict:
    """The snapshot that a whole release `versao` on disk gives."""
    pasta_temp = {}
    for nome, dados in arquivos_da_versao(versao, publicada).items():
        if nome.split("/")[0] not in itens:
            continue
        partes = nome.split("/")
        for n in range(1, len(partes)):
            pasta_temp["/".join(partes[:n]) + "/"] = None
        pasta_temp[nome] = dados
    return pasta_temp


def tudo(pasta: Path) -> set:
    """Every path under `pasta`, relative, folders with a trailing slash."""
    achados = set()
    for atual, pastas, arquivos in os.walk(pasta):
        relativo = Path(atual).relative_to(pasta)
        achados.update((relativo / nome).as_posix() + "/" for nome in pastas)
        achados.update((relativo / nome).as_posix() for nome in arquivos)
    return achados


def levantar(erro):
    """A stand-in that raises `erro`, whatever it is called with."""

    def chamada(*args, **kwargs):
        raise erro

    return chamada


def diarios_a_cada_movimento(lancador, monkeypatch, raiz: Path) -> list:
    """Wraps lancador._mover; returns the list of the journal's bytes, as they
    are on disk before each move."""
    real = lancador._mover
    vistos = []

    def mover(origem, destino, *args, **kwargs):
        vistos.append((versoes(raiz) / "TROCA.json").read_bytes())
        real(origem, destino, *args, **kwargs)

    monkeypatch.setattr(lancador, "_mover", mover)
    return vistos


def recusar_movimentos(lancador, monkeypatch, recusado) -> None:
    """Replaces lancador._mover by one that refuses, with PermissionError
    "refused N", each move N (counted from 1) for which `recusado(N)` holds."""
    real = lancador._mover
    feitos = []

    def mover(origem, destino, *args, **kwargs):
        feitos.append(origem)
        if recusado(len(feitos)):
            raise PermissionError(errno.EACCES, f"refused {len(feitos)}")
        real(origem, destino, *args, **kwargs)

    monkeypatch.setattr(lancador, "_mover", mover)


def espiar_diario(lancador, monkeypatch) -> list:
    """Wraps lancador._gravar_troca; returns the list of its calls' arguments."""
    real = lancador._gravar_troca
    chamadas = []

    def gravar(*args, **kwargs):
        chamadas.append(args)
        return real(*args, **kwargs)

    monkeypatch.setattr(lancador, "_gravar_troca", gravar)
    return chamadas


def contar_movimentos(lancador, monkeypatch, depois_de: int, erro) -> list:
    """Replaces lancador._mover by one that raises `erro` once, in place of
    move number `depois_de` (counted from 0); returns the list of moves made."""
    real = lancador._mover
    feitos, chamadas = [], []

    def mover(origem, destino, *args, **kwargs):
        chamadas.append(origem)
        if len(chamadas) == depois_de + 1:
            raise erro
        real(origem, destino, tentativas=1)
        feitos.append((Path(origem), Path(destino)))

    monkeypatch.setattr(lancador, "_mover", mover)
    return feitos


def morrer_na_chamada(raiz: Path, n: int, codigo: str, funcoes=("_mover",)) -> subprocess.CompletedProcess:
    """Runs `codigo` in a fresh interpreter on raiz/_lancador, with the module
    functions `funcoes` wrapped so that the process kills itself (SIGKILL) in
    place of their call number `n`, counted over all of them from 0. The code
    sees `lancador` and `raiz`."""
    preambulo = textwrap.dedent(
        f"""
        import os, signal, sys
        from pathlib import Path
        sys.path.insert(0, {str(raiz / "_lancador")!r})
        import lancador
        raiz = Path({str(raiz)!r})
        feitos = []
        def morrer_antes(real):
            def chamada(*args, **kwargs):
                if len(feitos) == {n}:
                    os.kill(os.getpid(), signal.SIGKILL)
                feitos.append(1)
                return real(*args, **kwargs)
            return chamada
        for nome in {tuple(funcoes)!r}:
            setattr(lancador, nome, morrer_antes(getattr(lancador, nome)))
        """
    )
    return subprocess.run([sys.executable, "-c", preambulo + textwrap.dedent(codigo)],
                          capture_output=True, text=True, timeout=60)
