"""idioma.txt, _versoes/ruins.json and the swap journal _versoes/TROCA.json are
replaced whole: a temporary file in the same folder, flushed, synced, renamed
over the old one, and removed whatever fails."""
import errno
import os
import pathlib
import tempfile
from types import SimpleNamespace

import pytest

import lancador
from apoio.troca import ITENS, levantar

ARQUIVOS = {
    # name: (write it, the file, its content before, after a good write, temporary prefix)
    "idioma": (lambda raiz: lancador.save_login_language(raiz, "pt"),
               "idioma.txt", b"en", b"pt", ".idioma-"),
    "ruins": (lambda raiz: lancador.marcar_ruim(raiz, "M18.41@1800000001"),
              "_versoes/ruins.json", b'["M18.40"]', b'["M18.40", "M18.41@1800000001"]', ".ruins-"),
    "troca": (lambda raiz: lancador._gravar_troca(raiz, "M18.40", list(ITENS)),
              "_versoes/TROCA.json", b'{"versao": "M1.0", "existiam": [], "ruim": null}',
              b'{"versao": "M18.40", "existiam": ["velquintor", "planos", "recursos", '
              b'"VERSAO.txt"], "ruim": null}', ".troca-"),
}


@pytest.fixture(params=sorted(ARQUIVOS))
def arquivo(request, tmp_path):
    gravar, relativo, antes, depois, prefixo = ARQUIVOS[request.param]
    alvo = tmp_path / relativo
    alvo.parent.mkdir(parents=True, exist_ok=True)
    alvo.write_bytes(antes)
    return SimpleNamespace(gravar=lambda: gravar(tmp_path), pasta=tmp_path, alvo=alvo, antes=antes,
                           depois=depois, prefixo=prefixo)


def so_o_alvo(arquivo):
    """No temporary left, beside the file or above it."""
    assert os.listdir(arquivo.alvo.parent) == [arquivo.alvo.name]
    assert os.listdir(arquivo.pasta) == [arquivo.alvo.relative_to(arquivo.pasta).parts[0]]


def test_good_write_goes_through_a_synced_temporary_beside_the_file(arquivo, monkeypatch):
    passos = []
    fsync, replace = os.fsync, os.replace
    monkeypatch.setattr(os, "fsync", lambda fd: (passos.append("fsync"), fsync(fd))[1])
    monkeypatch.setattr(os, "replace", lambda a, b: (passos.append((a, b)), replace(a, b))[1])
    arquivo.gravar()
    assert arquivo.alvo.read_bytes() == arquivo.depois
    so_o_alvo(arquivo)
    assert passos[0] == "fsync" and len(passos) == 2
    origem, destino = map(pathlib.Path, passos[1])
    assert destino == arquivo.alvo and origem.parent == arquivo.alvo.parent
    assert origem.name.startswith(arquivo.prefixo) and origem.name.endswith(".tmp")


def falha_no_meio(monkeypatch, registro):
    """Temporary files that take half of the data, then find the disk full."""
    real = tempfile.NamedTemporaryFile

    def criar(*args, **kwargs):
        f = real(*args, **kwargs)
        escrever = f.write

        def metade(dados):
            escrever(dados[: len(dados) // 2])
            f.flush()
            registro["temporario"] = f.name
            registro["no_disco"] = pathlib.Path(f.name).read_bytes()
            registro["erro"] = OSError(errno.ENOSPC, "No space left on device")
            raise registro["erro"]

        f.write = metade
        return f

    monkeypatch.setattr(tempfile, "NamedTemporaryFile", criar)


def test_write_failing_half_way_keeps_the_former_content(arquivo, monkeypatch):
    registro = {}
    falha_no_meio(monkeypatch, registro)
    with pytest.raises(OSError) as erro:
        arquivo.gravar()
    assert erro.value is registro["erro"]
    assert registro["no_disco"] == arquivo.depois[: len(arquivo.depois) // 2]
    assert not os.path.exists(registro["temporario"])
    assert arquivo.alvo.read_bytes() == arquivo.antes
    so_o_alvo(arquivo)


@pytest.mark.parametrize(
    "funcao, erro",
    [
        ("fsync", OSError(errno.EIO, "Input/output error")),
        ("replace", PermissionError(errno.EACCES, "Permission denied")),
    ],
)
def test_failing_sync_or_rename_keeps_the_former_content(arquivo, monkeypatch, funcao, erro):
    monkeypatch.setattr(os, funcao, levantar(erro))
    with pytest.raises(OSError) as levantado:
        arquivo.gravar()
    assert levantado.value is erro
    assert arquivo.alvo.read_bytes() == arquivo.antes
    so_o_alvo(arquivo)


def test_the_original_error_wins_over_a_failing_cleanup(arquivo, monkeypatch):
    class Caminho(type(pathlib.Path())):
        def unlink(self, missing_ok=False):
            raise PermissionError(errno.EACCES, "locked")

    erro = PermissionError(errno.EACCES, "replace refused")

    monkeypatch.setattr(lancador, "Path", Caminho)
    monkeypatch.setattr(os, "replace", levantar(erro))
    with pytest.raises(OSError) as levantado:
        arquivo.gravar()
    assert levantado.value is erro
    assert arquivo.alvo.read_bytes() == arquivo.antes


def test_a_folder_in_place_of_the_file_fails_and_leaves_no_temporary(arquivo):
    arquivo.alvo.unlink()
    arquivo.alvo.mkdir()
    with pytest.raises(IsADirectoryError):
        arquivo.gravar()
    assert arquivo.alvo.is_dir()
    so_o_alvo(arquivo)


def test_an_error_of_the_runtimes_own_sync_comes_out_as_itself(arquivo, monkeypatch):
    # os.ttyname raises OSError from C code, without a Python frame
    monkeypatch.setattr(os, "fsync", os.ttyname)
    with pytest.raises(OSError) as levantado:
        arquivo.gravar()
    assert levantado.value.errno == errno.ENOTTY
    assert arquivo.alvo.read_bytes() == arquivo.antes
    so_o_alvo(arquivo)
