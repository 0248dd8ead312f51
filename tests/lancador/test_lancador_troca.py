"""Moves with retries, the tolerant delete, the swap journal, and installation
by folder swap with its undo."""
import errno
import json
import os
import shutil
import tarfile
import time
import zlib
from pathlib import Path

import pytest

import lancador
from apoio import pacotes
from apoio.troca import (ANTIGA, ITENS, NOVA, anterior, arquivos_da_versao, colocar,
                         contar_movimentos, da_versao, diarios_a_cada_movimento, espiar_diario,
                         levantar, pacote_da_versao, retrato, tudo, versoes)


def recusas(monkeypatch, quantas, erro=PermissionError, onde=None):
    """os.replace refuses `quantas` times (for sources named `onde`, when given)
    with `erro`, then renames; returns the list of tries."""
    real = os.replace
    tentativas = []

    def replace(origem, destino):
        alvo = onde is None or os.path.basename(origem) == onde
        if alvo:
            tentativas.append(origem)
        if alvo and len(tentativas) <= quantas:
            raise erro(errno.EACCES, "refused") if isinstance(erro, type) else erro
        return real(origem, destino)

    monkeypatch.setattr(os, "replace", replace)
    return tentativas


# --- _mover -------------------------------------------------------------------------

def test_move_renames_a_folder_and_creates_the_parent(tmp_path):
    colocar(tmp_path, {"a/x.txt": b"x"})
    lancador._mover(origem=tmp_path / "a", destino=tmp_path / "b" / "c" / "a")
    assert tudo(tmp_path) == {"b/", "b/c/", "b/c/a/", "b/c/a/x.txt"}


def test_move_replaces_a_file(tmp_path):
    colocar(tmp_path, {"novo": b"novo", "velho": b"velho"})
    lancador._mover(tmp_path / "novo", tmp_path / "velho")
    assert tudo(tmp_path) == {"velho"} and (tmp_path / "velho").read_bytes() == b"novo"


def test_move_of_a_missing_item_does_nothing(tmp_path):
    lancador._mover(tmp_path / "nada", tmp_path / "pai" / "nada", dormir=pytest.fail)
    assert tudo(tmp_path) == set()


def test_move_retries_refusals_with_the_pause(tmp_path, monkeypatch):
    colocar(tmp_path, {"a": b"a"})
    tentativas = recusas(monkeypatch, 2)
    pausas = []
    lancador._mover(tmp_path / "a", tmp_path / "b", dormir=pausas.append)
    assert pausas == [0.4, 0.4] and len(tentativas) == 3
    assert tudo(tmp_path) == {"b"}


def test_move_refused_every_time_raises_the_last_refusal(tmp_path, monkeypatch):
    colocar(tmp_path, {"a": b"a"})
    erros = []

    def replace(origem, destino):
        erros.append(PermissionError(errno.EACCES, f"refused {len(erros)}"))
        raise erros[-1]

    monkeypatch.setattr(os, "replace", replace)
    pausas = []
    with pytest.raises(PermissionError) as erro:
        lancador._mover(tmp_path / "a", tmp_path / "b", dormir=pausas.append)
    assert erro.value is erros[-1] and len(erros) == 5
    assert pausas == [0.4] * 4
    assert tudo(tmp_path) == {"a"}


@pytest.mark.parametrize("erro", [
    FileNotFoundError(errno.ENOENT, "gone"),
    OSError(errno.EXDEV, "cross-device link"),
    IsADirectoryError(errno.EISDIR, "is a directory"),
    ValueError("not an OSError"),
])
def test_other_errors_of_a_move_are_raised_at_once(tmp_path, monkeypatch, erro):
    colocar(tmp_path, {"a": b"a"})
    tentativas = recusas(monkeypatch, 99, erro=erro)
    with pytest.raises(type(erro)) as levantado:
        lancador._mover(tmp_path / "a", tmp_path / "b", dormir=pytest.fail)
    assert levantado.value is erro and len(tentativas) == 1


def test_pause_is_read_at_each_call_and_the_tries_were_bound_at_import(tmp_path, monkeypatch):
    colocar(tmp_path, {"a": b"a"})
    monkeypatch.setattr(lancador, "PAUSA_MOVER_S", 0.01)
    monkeypatch.setattr(lancador, "TENTATIVAS_MOVER", 2)
    recusas(monkeypatch, 4)
    pausas = []
    lancador._mover(tmp_path / "a", tmp_path / "b", dormir=pausas.append)
    assert pausas == [0.01] * 4 and tudo(tmp_path) == {"b"}


def test_default_pause_function_was_bound_at_import(tmp_path, monkeypatch):
    colocar(tmp_path, {"a": b"a"})
    monkeypatch.setattr(lancador, "PAUSA_MOVER_S", 0.001)
    monkeypatch.setattr(time, "sleep", pytest.fail)
    recusas(monkeypatch, 1)
    lancador._mover(tmp_path / "a", tmp_path / "b")
    assert tudo(tmp_path) == {"b"}


@pytest.mark.parametrize("tentativas", [5.0, "5", None])
def test_tries_must_be_an_integer_as_range_takes_it(tmp_path, tentativas):
    colocar(tmp_path, {"a": b"a"})
    with pytest.raises(TypeError):
        lancador._mover(tmp_path / "a", tmp_path / "b", tentativas)
    assert tudo(tmp_path) == {"a"}


@pytest.mark.parametrize("tentativas, tries", [(1, 1), (0, 1), (-3, 1), (3, 3)])
def test_a_move_is_tried_at_least_once(tmp_path, monkeypatch, tentativas, tries):
    colocar(tmp_path, {"a": b"a"})
    feitas = recusas(monkeypatch, 99)
    with pytest.raises(PermissionError):
        lancador._mover(tmp_path / "a", tmp_path / "b", tentativas, dormir=lambda s: None)
    assert len(feitas) == tries and tudo(tmp_path) == {"a"}


# --- _apagar ------------------------------------------------------------------------

def test_delete_removes_a_tree_a_file_and_accepts_nothing(tmp_path):
    colocar(tmp_path, {"arvore/a/b.txt": b"b", "arquivo": b"x", "fica": b"x"})
    for nome in ("arvore", "arquivo", "nada"):
        assert lancador._apagar(caminho=tmp_path / nome) is None
    assert tudo(tmp_path) == {"fica"}


def test_delete_of_a_file_that_cannot_be_removed_raises_nothing(tmp_path, monkeypatch):
    colocar(tmp_path, {"preso": b"x"})
    monkeypatch.setattr(os, "unlink", levantar(PermissionError(errno.EACCES, "locked")))
    lancador._apagar(tmp_path / "preso")
    assert tudo(tmp_path) == {"preso"}


def test_delete_of_a_folder_with_a_locked_file_removes_the_rest(tmp_path, monkeypatch):
    colocar(tmp_path, {"p/preso": b"x", "p/solto": b"y", "p/sub/z": b"z"})
    real = os.unlink

    def unlink(caminho, *args, **kwargs):
        if os.path.basename(caminho) == "preso":
            raise PermissionError(errno.EACCES, "locked")
        return real(caminho, *args, **kwargs)

    monkeypatch.setattr(os, "unlink", unlink)
    lancador._apagar(tmp_path / "p")
    assert tudo(tmp_path) == {"p/", "p/preso"}


def test_delete_of_a_path_that_cannot_be_looked_at_raises_nothing(tmp_path, monkeypatch):
    colocar(tmp_path, {"f": b"x", "p/a": b"a"})
    real = os.stat

    def stat(caminho, *args, **kwargs):
        if os.path.basename(caminho) in ("f", "p"):
            raise PermissionError(errno.EACCES, "denied", str(caminho))
        return real(caminho, *args, **kwargs)

    monkeypatch.setattr(os, "stat", stat)
    lancador._apagar(tmp_path / "f")
    lancador._apagar(tmp_path / "p")
    monkeypatch.undo()
    assert tudo(tmp_path) == {"f", "p/", "p/a"}


def test_delete_of_a_link_to_a_folder_leaves_the_folder_it_points_to(tmp_path):
    colocar(tmp_path, {"alvo/a": b"a"})
    os.symlink(tmp_path / "alvo", tmp_path / "elo")
    lancador._apagar(tmp_path / "elo")
    assert (tmp_path / "alvo" / "a").read_bytes() == b"a"


# --- instalacao_completa ------------------------------------------------------------

COMPLETAS = [
    ({"velquintor/__init__.py": b"", "planos/a": b"", "recursos/b": b""}, True),
    # the folders may be empty, VERSAO.txt is not needed
    ({"velquintor/__init__.py": b"", "planos/": None, "recursos/": None}, True),
    ({"velquintor/x.py": b"", "planos/": None, "recursos/": None}, False),
    ({"velquintor/__init__.py/": None, "planos/": None, "recursos/": None}, False),
    ({"velquintor/__init__.py": b"", "planos": b"", "recursos/": None}, False),
    ({"velquintor/__init__.py": b"", "planos/": None}, False),
    ({"velquintor/__init__.py": b"", "recursos/": None}, False),
    ({}, False),
]


@pytest.mark.parametrize("arquivos, completa", COMPLETAS)
def test_instalacao_completa(tmp_path, arquivos, completa):
    for nome, dados in arquivos.items():
        if dados is None:
            (tmp_path / nome).mkdir(parents=True)
        else:
            colocar(tmp_path, {nome: dados})
    assert lancador.instalacao_completa(raiz=str(tmp_path)) is completa


# --- _gravar_troca ------------------------------------------------------------------

def test_journal_bytes(tmp_path):
    lancador._gravar_troca(raiz=str(tmp_path), versao="M18.40", existiam=list(ITENS))
    assert (versoes(tmp_path) / "TROCA.json").read_bytes() == (
        b'{"versao": "M18.40", "existiam": ["velquintor", "planos", "recursos", "VERSAO.txt"], '
        b'"ruim": null}')
    lancador._gravar_troca(tmp_path, None, [], "M1.2@3 \u00e9")
    assert (versoes(tmp_path) / "TROCA.json").read_bytes() == (
        b'{"versao": null, "existiam": [], "ruim": "M1.2@3 \\u00e9"}')
    assert tudo(tmp_path) == {"_versoes/", "_versoes/TROCA.json"}


# --- instalar -----------------------------------------------------------------------

def test_first_installation(raiz, monkeypatch):
    diarios = espiar_diario(lancador, monkeypatch)
    assert lancador.instalar(raiz=str(raiz), versao=NOVA, dados=pacote_da_versao(NOVA)) is None
    assert diarios == [(raiz, NOVA, [])]
    assert retrato(raiz) == da_versao(NOVA)
    assert os.listdir(versoes(raiz)) == ["_anterior"] and os.listdir(anterior(raiz)) == []


def test_installation_over_a_whole_release(raiz_antiga, monkeypatch):
    vistos = diarios_a_cada_movimento(lancador, monkeypatch, raiz_antiga)
    lancador.instalar(raiz_antiga, NOVA, pacote_da_versao(NOVA))
    esperado = (b'{"versao": "M18.41", "existiam": ["velquintor", "planos", "recursos", '
                b'"VERSAO.txt"], "ruim": null}')
    # the journal is on disk, whole, before every move
    assert vistos == [esperado] * 8
    assert retrato(raiz_antiga) == da_versao(NOVA)
    assert retrato(anterior(raiz_antiga)) == da_versao(ANTIGA)
    assert sorted(os.listdir(versoes(raiz_antiga))) == ["_anterior"]
    assert (raiz_antiga / "_lancador").is_dir()


def test_the_user_data_beside_the_release_is_left_alone(raiz_antiga):
    colocar(raiz_antiga, {"relatorios/r.txt": b"r", "config.json": b"{}", "idioma.txt": b"pt"})
    lancador.instalar(raiz_antiga, NOVA, pacote_da_versao(NOVA))
    assert (raiz_antiga / "relatorios/r.txt").read_bytes() == b"r"
    assert (raiz_antiga / "config.json").read_bytes() == b"{}"
    assert (raiz_antiga / "idioma.txt").read_bytes() == b"pt"


def test_only_the_items_that_existed_go_to_anterior(raiz):
    colocar(raiz, {"velquintor/__init__.py": b"velho", "recursos/r": b"r"})
    lancador.instalar(raiz, NOVA, pacote_da_versao(NOVA))
    assert sorted(os.listdir(anterior(raiz))) == ["recursos", "velquintor"]
    assert retrato(raiz) == da_versao(NOVA)


def test_package_without_version_file(raiz_antiga):
    arquivos = arquivos_da_versao(NOVA)
    del arquivos["VERSAO.txt"]
    lancador.instalar(raiz_antiga, NOVA, pacotes.tar_gz(arquivos))
    assert retrato(raiz_antiga) == da_versao(NOVA, itens=ITENS[:3])
    assert retrato(anterior(raiz_antiga)) == da_versao(ANTIGA)


def test_the_previous_anterior_is_replaced(raiz_antiga):
    colocar(anterior(raiz_antiga), arquivos_da_versao("M18.39"))
    lancador.instalar(raiz_antiga, NOVA, pacote_da_versao(NOVA))
    assert retrato(anterior(raiz_antiga)) == da_versao(ANTIGA)


def test_a_leftover_novo_is_removed_first(raiz_antiga):
    colocar(versoes(raiz_antiga) / f"{NOVA}.novo", {"planos/sobra.txt": b"sobra",
                                                        "outros/x": b"x"})
    lancador.instalar(raiz_antiga, NOVA, pacote_da_versao(NOVA))
    assert retrato(raiz_antiga) == da_versao(NOVA)
    assert not (versoes(raiz_antiga) / f"{NOVA}.novo").exists()


INCOMPLETOS = {
    "no planos": {k: v for k, v in arquivos_da_versao(NOVA).items() if not k.startswith("planos")},
    "no recursos": {k: v for k, v in arquivos_da_versao(NOVA).items()
                    if not k.startswith("recursos")},
}


@pytest.mark.parametrize("caso", sorted(INCOMPLETOS))
def test_incomplete_package_changes_nothing(raiz_antiga, caso):
    colocar(anterior(raiz_antiga), arquivos_da_versao("M18.39"))
    antes = tudo(raiz_antiga)
    with pytest.raises(lancador.ErroPacote) as erro:
        lancador.instalar(raiz_antiga, NOVA, pacotes.tar_gz(INCOMPLETOS[caso]))
    assert erro.value.args == ("o pacote não tem o código inteiro (velquintor, planos e recursos)",)
    assert tudo(raiz_antiga) == antes
    assert retrato(anterior(raiz_antiga)) == da_versao("M18.39")


def test_incomplete_package_raises_what_the_bound_error_class_makes(raiz_antiga, monkeypatch):
    monkeypatch.setattr(lancador, "ErroPacote", lambda texto: KeyError(texto))
    antes = tudo(raiz_antiga)
    with pytest.raises(KeyError):
        lancador.instalar(raiz_antiga, NOVA, pacotes.tar_gz(INCOMPLETOS["no planos"]))
    assert tudo(raiz_antiga) - {"_versoes/"} == antes


ILEGIVEIS = [
    # (package bytes, what the archive reader raises)
    (b"", tarfile.ReadError),
    (b"this is no gzip data", tarfile.ReadError),
    (pacotes.cortado(pacotes.pacote_grande(NOVA, 1800000000)), EOFError),
    (pacotes.bloco_invalido(pacotes.pacote_grande(NOVA, 1800000000)), zlib.error),
]


@pytest.mark.parametrize("dados, causa", ILEGIVEIS,
                         ids=["empty", "not gzip", "cut half-way", "broken deflate"])
def test_an_archive_that_cannot_be_read_is_a_package_error(raiz_antiga, dados, causa):
    colocar(anterior(raiz_antiga), arquivos_da_versao("M18.39"))
    antes = tudo(raiz_antiga)
    with pytest.raises(lancador.ErroPacote) as erro:
        lancador.instalar(raiz_antiga, NOVA, dados)
    assert erro.value.args == ("o pacote baixado não pode ser lido",)
    assert type(erro.value.__cause__) is causa
    assert tudo(raiz_antiga) == antes
    assert retrato(anterior(raiz_antiga)) == da_versao("M18.39")


def test_a_package_without_controller_fails_as_extraction_says(raiz_antiga):
    antes = tudo(raiz_antiga)
    with pytest.raises(lancador.ErroPacote) as erro:
        lancador.instalar(raiz_antiga, NOVA, pacotes.tar_gz({"planos/a": b"a", "recursos/b": b"b"}))
    assert erro.value.args == ("o pacote não tem o controlador",)
    assert tudo(raiz_antiga) - {"_versoes/"} == antes


@pytest.mark.parametrize("versao", ["../../M18.41", "../M18.41", "..\\..\\x", "a/b", "C:x"])
def test_version_that_is_no_plain_name_is_refused_before_anything(raiz_antiga, versao):
    # A bait where "<versao>.novo" leads on this platform: above the root, in
    # the root, or inside _versoes, which an earlier update left.
    versoes(raiz_antiga).mkdir()
    isca = Path(os.path.normpath(versoes(raiz_antiga) / f"{versao}.novo"))
    colocar(isca, {"guardado": b"x"})
    antes = tudo(raiz_antiga.parent)
    with pytest.raises(lancador.ErroPacote) as erro:
        lancador.instalar(raiz_antiga, versao, pacote_da_versao(NOVA))
    assert erro.value.args == ("a versão do pacote não é um nome de pasta simples",)
    assert tudo(raiz_antiga.parent) == antes
    assert tudo(isca) == {"guardado"} and (isca / "guardado").read_bytes() == b"x"


def test_journal_that_cannot_be_written_leaves_the_root_unchanged(raiz_antiga, monkeypatch):
    erro = OSError(errno.ENOSPC, "No space left on device")
    monkeypatch.setattr(os, "fsync", levantar(erro))
    with pytest.raises(OSError) as levantado:
        lancador.instalar(raiz_antiga, NOVA, pacote_da_versao(NOVA))
    assert levantado.value is erro
    assert retrato(raiz_antiga) == da_versao(ANTIGA)
    assert tudo(versoes(raiz_antiga)) == {"_anterior/"}


# (what is left under _versoes, the folder rmtree cannot remove, the error,
# whether the root lacks its VERSAO.txt)
SOBRAS = {
    "anterior": ({"_anterior/planos/preso": b"de M18.39"}, "_anterior", errno.ENOTEMPTY, False),
    # The root has no VERSAO.txt, so the swap would never move onto the stale
    # one: only the emptiness check stands between it and a journal whose
    # recovery would bring it back as part of the old release.
    "anterior, met by no move": ({"_anterior/VERSAO.txt": b"M18.39\n"}, "_anterior",
                                 errno.ENOTEMPTY, True),
    # stops before the package is extracted
    "novo": ({f"{NOVA}.novo/planos/velho.py": b"de antes"}, ".novo", errno.EEXIST, False),
}


@pytest.mark.parametrize("caso", SOBRAS)
def test_a_leftover_that_cannot_be_removed_stops_before_the_journal(raiz_antiga, monkeypatch,
                                                                    caso):
    sobra, preso, numero, sem_versao = SOBRAS[caso]
    if sem_versao:
        (raiz_antiga / "VERSAO.txt").unlink()
    colocar(versoes(raiz_antiga), sobra)
    pasta = versoes(raiz_antiga) / next(iter(sobra)).split("/")[0]
    real = shutil.rmtree
    monkeypatch.setattr(shutil, "rmtree", lambda caminho, *a, **k: None
                        if str(caminho).endswith(preso) else real(caminho, *a, **k))
    movidos = contar_movimentos(lancador, monkeypatch, 99, AssertionError())
    gravados = []
    monkeypatch.setattr(lancador, "_gravar_troca", lambda *a, **k: gravados.append(a))
    sobra_antes = retrato(pasta)
    with pytest.raises(OSError) as erro:
        lancador.instalar(raiz_antiga, NOVA, pacote_da_versao(NOVA))
    assert erro.value.errno == numero
    assert gravados == [] and movidos == []
    assert retrato(raiz_antiga) == da_versao(ANTIGA, itens=ITENS[:3] if sem_versao else ITENS)
    assert retrato(pasta) == sobra_antes
    assert not (versoes(raiz_antiga) / "TROCA.json").exists()


def test_a_link_in_place_of_novo_is_removed_not_followed(raiz_antiga, tmp_path):
    fora = tmp_path / "fora"
    colocar(fora, {"planos/estranho.txt": b"de fora"})
    versoes(raiz_antiga).mkdir(exist_ok=True)
    (versoes(raiz_antiga) / f"{NOVA}.novo").symlink_to(fora, target_is_directory=True)
    lancador.instalar(raiz_antiga, NOVA, pacote_da_versao(NOVA))
    assert tudo(fora) == {"planos/", "planos/estranho.txt"}
    assert not (raiz_antiga / "planos" / "estranho.txt").exists()
    assert lancador.versao_instalada(raiz_antiga) == NOVA


@pytest.mark.parametrize("onde, de_onde", [
    ("planos", ".novo"),  # the second placement: velquintor is already in the root
    ("velquintor", "raiz"),  # the first move of the swap
])
def test_a_refused_move_is_undone(raiz_antiga, monkeypatch, sem_pausa, onde, de_onde):
    real = os.replace
    recusadas = []

    def replace(origem, destino):
        pasta = os.path.basename(os.path.dirname(origem))
        if os.path.basename(origem) == onde and de_onde in (pasta[-5:], pasta):
            recusadas.append(origem)
            raise PermissionError(errno.EACCES, "in use")
        return real(origem, destino)

    monkeypatch.setattr(os, "replace", replace)
    with pytest.raises(PermissionError):
        lancador.instalar(raiz_antiga, NOVA, pacote_da_versao(NOVA))
    assert len(recusadas) == 5
    assert retrato(raiz_antiga) == da_versao(ANTIGA)
    assert tudo(versoes(raiz_antiga)) == {"_anterior/"}


def test_any_os_error_of_a_move_is_undone(raiz_antiga, monkeypatch):
    feitos = contar_movimentos(lancador, monkeypatch, 6, OSError(errno.EXDEV, "other volume"))
    with pytest.raises(OSError):
        lancador.instalar(raiz_antiga, NOVA, pacote_da_versao(NOVA))
    assert len(feitos) > 6  # the undo moved the old items back
    assert retrato(raiz_antiga) == da_versao(ANTIGA)
    assert tudo(versoes(raiz_antiga)) == {"_anterior/"}


class Interrompido(BaseException):
    """Stands for the process ending in the middle of the swap."""


@pytest.mark.parametrize("n", range(8))
def test_other_errors_leave_the_journal_and_no_novo(raiz_antiga, monkeypatch, n):
    contar_movimentos(lancador, monkeypatch, n, Interrompido())
    with pytest.raises(Interrompido):
        lancador.instalar(raiz_antiga, NOVA, pacote_da_versao(NOVA))
    assert json.loads((versoes(raiz_antiga) / "TROCA.json").read_text())["existiam"] == list(ITENS)
    assert sorted(os.listdir(versoes(raiz_antiga))) == ["TROCA.json", "_anterior"]
    # the disk as the process would leave it: old items in _anterior or the root,
    # the new items placed so far in the root
    movidos, colocados = ITENS[:min(n, 4)], ITENS[:max(n - 4, 0)]
    assert retrato(anterior(raiz_antiga)) == da_versao(ANTIGA, itens=movidos)
    no_lugar = ITENS[n:] if n < 4 else ()
    assert retrato(raiz_antiga) == {**da_versao(ANTIGA, itens=no_lugar),
                                    **da_versao(NOVA, itens=colocados)}
