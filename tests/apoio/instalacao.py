"""Throwaway installation roots: _lancador, a runtime stand-in and a controller."""
import os
import shutil
import textwrap
from pathlib import Path

from apoio import construcao, pacotes

# Stand-in controller: reports how it was started into relatorio.json, then
# exits with the status named by saida.txt after the pause named by pausa.txt.
CONTROLADOR = textwrap.dedent(
    """
    import json, os, sys, time
    from pathlib import Path
    raiz = Path.cwd()
    (raiz / "relatorio.json").write_text(json.dumps({
        "nome": __name__, "argv": sys.argv, "path": sys.path, "cwd": os.getcwd(),
        "executable": sys.executable, "flags": [sys.flags.isolated, sys.flags.no_site,
        sys.flags.dont_write_bytecode],
    }))
    pausa = raiz / "pausa.txt"
    time.sleep(float(pausa.read_text()) if pausa.exists() else 0)
    saida = raiz / "saida.txt"
    sys.exit(int(saida.read_text()) if saida.exists() else 0)
    """
)


def instalar_lancador(raiz: Path) -> None:
    shutil.copytree(construcao.LANCADOR, raiz / "_lancador", dirs_exist_ok=True)


def instalar_runtime(raiz: Path, interprete: Path, nome: str = "python.exe") -> Path:
    """runtime/<nome>: an executable wrapper that runs `interprete`."""
    pasta = raiz / "runtime"
    pasta.mkdir(parents=True, exist_ok=True)
    wrapper = pasta / nome
    wrapper.write_text(f'#!/bin/sh\nexec "{interprete}" "$@"\n')
    wrapper.chmod(0o755)
    return wrapper


def gravar_versao(raiz: Path, versao: str, publicada: int = None) -> None:
    """raiz/VERSAO.txt of release `versao`, with its publication line when given."""
    if publicada is None:
        (raiz / "VERSAO.txt").write_text(f"{versao}\nQuorvane\n")
    else:
        (raiz / "VERSAO.txt").write_bytes(pacotes.versao_txt(versao, publicada))


def instalar_controlador(raiz: Path, versao: str = "M18.40") -> None:
    pacote = raiz / "velquintor"
    pacote.mkdir(parents=True, exist_ok=True)
    (pacote / "__init__.py").write_text(f'MARCO = "{versao}"\n')
    (pacote / "controlador.py").write_text(CONTROLADOR)
    for pasta in ("planos", "recursos"):
        (raiz / pasta).mkdir(exist_ok=True)
    (raiz / "VERSAO.txt").write_text(f"{versao}\n")


def criar_instalacao(raiz: Path, interprete: Path) -> Path:
    """A complete installation root at `raiz`."""
    instalar_lancador(raiz)
    instalar_runtime(raiz, interprete)
    instalar_controlador(raiz)
    return raiz


def executavel(caminho: Path) -> bool:
    return caminho.is_file() and os.access(caminho, os.X_OK)


def arquivos_da_raiz(raiz: Path, sem=()) -> dict:
    """Every file under the root but the launcher, the runtime and the names in
    `sem`, with its bytes."""
    return {str(p.relative_to(raiz)): p.read_bytes() for p in sorted(raiz.rglob("*"))
            if p.is_file() and p.relative_to(raiz).parts[0] not in ("_lancador", "runtime")
            and p.name not in sem}
