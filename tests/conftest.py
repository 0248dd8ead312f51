import os
import shutil
import subprocess
import sys

import pytest

from apoio import construcao
from apoio.ferramentas import ferramenta
from apoio.runtime import criar_runtime
from apoio.servidor import ServidorAtualizacao

# The built modules, as an installation's _lancador holds them.
sys.path.insert(0, str(construcao.LANCADOR))


@pytest.fixture(scope="session")
def runtime(tmp_path_factory):
    """Interpreter whose sys.prefix is a folder with Lib/site-packages."""
    return criar_runtime(tmp_path_factory.mktemp("runtime"))


@pytest.fixture
def raiz(tmp_path):
    """A throwaway installation root holding a copy of the staged _lancador."""
    pasta = tmp_path / "raiz"
    shutil.copytree(construcao.LANCADOR, pasta / "_lancador")
    return pasta


@pytest.fixture
def servidor():
    """The local update server stand-in, closed after the test."""
    with ServidorAtualizacao() as s:
        yield s


@pytest.fixture(scope="session")
def tela():
    """An X display: the one set (scripts/test runs the suites inside
    xvfb-run), else a virtual one of our own."""
    if os.environ.get("DISPLAY"):
        yield os.environ["DISPLAY"]
        return
    leitura, escrita = os.pipe()
    xvfb = subprocess.Popen([ferramenta("Xvfb"), "-displayfd", str(escrita), "-screen", "0",
                             "1280x1024x24", "-nolisten", "tcp"], pass_fds=(escrita,),
                            stderr=subprocess.DEVNULL)
    os.close(escrita)
    numero = os.read(leitura, 64).decode().strip()
    os.close(leitura)
    try:
        yield f":{numero}"
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=30)
