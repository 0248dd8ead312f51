"""Recovery of an interrupted swap and rollback to the previous release: the
root always ends holding one whole release."""
import errno
import json
import os

import pytest

import lancador
from apoio.troca import (ANTIGA, ITENS, NOVA, anterior, arquivos_da_versao, colocar,
                         contar_movimentos, da_versao, diarios_a_cada_movimento, espiar_diario,
                         levantar, lista_ruins, morrer_na_chamada, pacote_da_versao,
                         recusar_movimentos, retrato, ruim, tudo, versoes)

INVALIDO = "invalid update recovery journal; files preserved"


def diario(raiz, conteudo):
    """Writes the journal: bytes as they are, anything else as JSON."""
    if not isinstance(conteudo, bytes):
        conteudo = json.dumps(conteudo).encode()
    colocar(versoes(raiz), {"TROCA.json": conteudo})


# --- no journal ---------------------------------------------------------------------

def test_without_a_journal_nothing_is_done(raiz_antiga):
    colocar(ruim(raiz_antiga), {"velquintor/x": b"x"})
    colocar(versoes(raiz_antiga), {"M18.41.novo/planos/a": b"a"})
    antes = tudo(raiz_antiga)
    assert lancador.recuperar_instalacao(raiz=str(raiz_antiga)) is None
    assert tudo(raiz_antiga) == antes


def test_a_folder_named_like_the_journal_is_no_journal(raiz_antiga):
    colocar(versoes(raiz_antiga), {"TROCA.json/x": b"x", "M18.41.novo/a": b"a"})
    antes = tudo(raiz_antiga)
    assert lancador.recuperar_instalacao(raiz_antiga) is None
    assert tudo(raiz_antiga) == antes


# --- journals that are refused ------------------------------------------------------

RECUSADOS = [
    # (journal, the cause's type, its text or None)
    (b"[]", ValueError, "invalid journal"),
    (b"7", ValueError, "invalid journal"),
    (b'"texto"', ValueError, "invalid journal"),
    (b"null", ValueError, "invalid journal"),
    (b"isto nao e JSON", json.JSONDecodeError, None),
    (b"", json.JSONDecodeError, None),
    (b'{"existiam": []', json.JSONDecodeError, None),
    (b'\xef\xbb\xbf{"existiam": []}', json.JSONDecodeError, None),
    (b'{"existiam": ["\xff"]}', UnicodeDecodeError, None),
    ({"versao": "M18.40", "ruim": None}, ValueError, "invalid journal fields"),
    ({"existiam": None}, ValueError, "invalid journal fields"),
    ({"existiam": "velquintor"}, ValueError, "invalid journal fields"),
    ({"existiam": {"velquintor": 1}}, ValueError, "invalid journal fields"),
    ({"existiam": ["velquintor", "velquintor"]}, ValueError, "invalid journal fields"),
    ({"existiam": ["velquintor", 1]}, ValueError, "invalid journal fields"),
    ({"existiam": ["runtime"]}, ValueError, "invalid journal fields"),
    ({"existiam": ["_lancador"]}, ValueError, "invalid journal fields"),
    ({"existiam": ["../velquintor"]}, ValueError, "invalid journal fields"),
    ({"existiam": ["Velquintor"]}, ValueError, "invalid journal fields"),
    ({"existiam": ["versao.txt"]}, ValueError, "invalid journal fields"),
    ({"existiam": [None]}, ValueError, "invalid journal fields"),
    ({"existiam": [], "ruim": 5}, ValueError, "invalid journal fields"),
    ({"existiam": [], "ruim": ["M18.41"]}, ValueError, "invalid journal fields"),
    ({"existiam": [], "ruim": False}, ValueError, "invalid journal fields"),
]


@pytest.mark.parametrize("conteudo, causa, texto", RECUSADOS)
def test_a_journal_that_cannot_be_trusted_changes_nothing(raiz_antiga, conteudo, causa, texto):
    diario(raiz_antiga, conteudo)
    colocar(anterior(raiz_antiga), arquivos_da_versao("M18.39"))
    colocar(ruim(raiz_antiga), {"planos/x": b"x"})
    colocar(versoes(raiz_antiga), {"M18.41.novo/planos/a": b"a"})
    antes = {caminho: (raiz_antiga / caminho).read_bytes() if not caminho.endswith("/") else None
             for caminho in tudo(raiz_antiga)}
    with pytest.raises(lancador.ErroDiarioRecuperacao) as erro:
        lancador.recuperar_instalacao(raiz_antiga)
    assert type(erro.value) is lancador.ErroDiarioRecuperacao
    assert isinstance(erro.value, lancador.ErroPacote) and erro.value.args == (INVALIDO,)
    assert type(erro.value.__cause__) is causa
    if texto is not None:
        assert erro.value.__cause__.args == (texto,)
    depois = {caminho: (raiz_antiga / caminho).read_bytes() if not caminho.endswith("/") else None
              for caminho in tudo(raiz_antiga)}
    assert depois == antes


def test_an_unreadable_journal_is_refused(raiz_antiga, monkeypatch):
    diario(raiz_antiga, {"existiam": []})
    erro = PermissionError(errno.EACCES, "locked")
    real = type(raiz_antiga).read_text
    monkeypatch.setattr(type(raiz_antiga), "read_text",
                        lambda self, *a, **k: levantar(erro)()
                        if self.name == "TROCA.json" else real(self, *a, **k))
    with pytest.raises(lancador.ErroDiarioRecuperacao) as levantado:
        lancador.recuperar_instalacao(raiz_antiga)
    assert levantado.value.__cause__ is erro
    assert retrato(raiz_antiga) == da_versao(ANTIGA)


def test_an_accepted_journal_of_any_order_and_extras(raiz_antiga):
    diario(raiz_antiga, {"existiam": ["VERSAO.txt", "recursos", "planos", "velquintor"],
                         "versao": {"qualquer": [1]}, "mais": True})
    assert lancador.recuperar_instalacao(raiz_antiga) == "restaurada"
    assert retrato(raiz_antiga) == da_versao(ANTIGA)
    assert os.listdir(versoes(raiz_antiga)) == []


# --- what recovery does -------------------------------------------------------------

def test_interrupted_first_installation_leaves_no_code_item(raiz):
    colocar(raiz, {k: v for k, v in arquivos_da_versao(NOVA).items()
                   if k.split("/")[0] in ("velquintor", "planos")})
    colocar(versoes(raiz), {f"{NOVA}.novo/recursos/a": b"a"})
    diario(raiz, {"versao": NOVA, "existiam": [], "ruim": None})
    assert lancador.recuperar_instalacao(raiz) == "limpa"
    assert retrato(raiz) == {}
    assert retrato(ruim(raiz)) == da_versao(NOVA, itens=("velquintor", "planos"))
    assert sorted(os.listdir(versoes(raiz))) == ["_ruim"]
    assert (raiz / "_lancador").is_dir()


def test_installation_interrupted_while_placing(raiz):
    colocar(anterior(raiz), arquivos_da_versao(ANTIGA))
    colocar(raiz, {k: v for k, v in arquivos_da_versao(NOVA).items()
                   if k.split("/")[0] in ("velquintor", "planos")})
    diario(raiz, {"versao": NOVA, "existiam": list(ITENS), "ruim": None})
    assert lancador.recuperar_instalacao(raiz) == "restaurada"
    assert retrato(raiz) == da_versao(ANTIGA)
    assert retrato(ruim(raiz)) == da_versao(NOVA, itens=("velquintor", "planos"))
    assert os.listdir(anterior(raiz)) == []
    assert lista_ruins(raiz) is None


@pytest.mark.parametrize("marca, lista", [("", None), (None, None),
                                          ("M18.41@1800000001", ["M18.41@1800000001"])])
def test_the_journal_names_the_release_to_mark_bad(raiz, monkeypatch, marca, lista):
    colocar(anterior(raiz), arquivos_da_versao(ANTIGA))
    diario(raiz, {"versao": ANTIGA, "existiam": list(ITENS), "ruim": marca})
    vistos = []
    marcar = lancador.marcar_ruim

    def marcar_ruim(raiz_, versao):
        vistos.append((versao, (versoes(raiz) / "TROCA.json").exists()))
        marcar(raiz_, versao)

    monkeypatch.setattr(lancador, "marcar_ruim", marcar_ruim)
    assert lancador.recuperar_instalacao(raiz) == "restaurada"
    assert lista_ruins(raiz) == lista
    assert vistos == ([(marca, True)] if lista else [])


def test_a_failing_mark_keeps_the_journal(raiz, monkeypatch):
    colocar(anterior(raiz), arquivos_da_versao(ANTIGA))
    diario(raiz, {"versao": ANTIGA, "existiam": list(ITENS), "ruim": "M18.41"})
    erro = OSError(errno.ENOSPC, "full")
    monkeypatch.setattr(lancador, "marcar_ruim", levantar(erro))
    with pytest.raises(OSError) as levantado:
        lancador.recuperar_instalacao(raiz)
    assert levantado.value is erro
    assert retrato(raiz) == da_versao(ANTIGA)
    assert (versoes(raiz) / "TROCA.json").exists()
    monkeypatch.undo()
    assert lancador.recuperar_instalacao(raiz) == "restaurada"
    assert retrato(raiz) == da_versao(ANTIGA) and lista_ruins(raiz) == ["M18.41"]


@pytest.mark.parametrize("antes, depois", [
    (b'[1, "M9.1"]', ["M18.41", "M9.1"]),
    (b"5", ["M18.41"]),
    (b"null", ["M18.41"]),
])
def test_recovery_over_an_odd_bad_release_list_finishes(raiz, antes, depois):
    colocar(anterior(raiz), arquivos_da_versao(ANTIGA))
    colocar(versoes(raiz), {"ruins.json": antes})
    diario(raiz, {"versao": ANTIGA, "existiam": list(ITENS), "ruim": "M18.41"})
    assert lancador.recuperar_instalacao(raiz) == "restaurada"
    assert retrato(raiz) == da_versao(ANTIGA)
    assert lista_ruins(raiz) == depois
    assert not (versoes(raiz) / "TROCA.json").exists()


def test_a_journal_that_cannot_be_deleted_gives_the_same_result_again(raiz, monkeypatch):
    colocar(anterior(raiz), arquivos_da_versao(ANTIGA))
    colocar(raiz, arquivos_da_versao(NOVA))
    diario(raiz, {"versao": NOVA, "existiam": list(ITENS), "ruim": None})
    monkeypatch.setattr(lancador, "_apagar", lambda caminho: None)
    assert lancador.recuperar_instalacao(raiz) == "restaurada"
    assert lancador.recuperar_instalacao(raiz) == "restaurada"
    assert retrato(raiz) == da_versao(ANTIGA)


def test_recovery_that_failed_half_way_ends_like_one_run(raiz, raiz_antiga_copia, monkeypatch,
                                                        sem_pausa):
    for pasta in (raiz, raiz_antiga_copia):
        colocar(anterior(pasta), arquivos_da_versao(ANTIGA))
        colocar(pasta, arquivos_da_versao(NOVA))
        diario(pasta, {"versao": NOVA, "existiam": ["velquintor", "planos", "recursos"],
                       "ruim": None})
    lancador.recuperar_instalacao(raiz_antiga_copia)

    real = os.replace

    def replace(origem, destino):
        if os.path.basename(origem) == "recursos":
            raise PermissionError(errno.EACCES, "in use")
        return real(origem, destino)

    monkeypatch.setattr(os, "replace", replace)
    with pytest.raises(PermissionError):
        lancador.recuperar_instalacao(raiz)
    assert (versoes(raiz) / "TROCA.json").exists()
    monkeypatch.setattr(os, "replace", real)
    assert lancador.recuperar_instalacao(raiz) == "restaurada"
    assert retrato(anterior(raiz)) == retrato(anterior(raiz_antiga_copia))
    assert not (versoes(raiz) / "TROCA.json").exists()
    assert retrato(raiz) == retrato(raiz_antiga_copia)
    # the old release has no VERSAO.txt listed: the new one is set aside
    assert retrato(raiz) == da_versao(ANTIGA, itens=ITENS[:3])


@pytest.fixture
def raiz_antiga_copia(tmp_path):
    return tmp_path / "outra"


# --- an installation or recovery cut off at every move ------------------------------

@pytest.mark.parametrize("n", range(9))
def test_installation_killed_at_each_move_is_recovered(raiz_antiga, n):
    colocar(anterior(raiz_antiga), arquivos_da_versao("M18.39"))
    dados = pacote_da_versao(NOVA)
    colocar(raiz_antiga, {"pacote.tar.gz": dados})
    feito = morrer_na_chamada(raiz_antiga, n, """
        lancador.instalar(raiz, "M18.41", (raiz / "pacote.tar.gz").read_bytes())
        print("instalada")
    """)
    diario_ficou = (versoes(raiz_antiga) / "TROCA.json").exists()
    if n < 8:
        assert feito.returncode == -9 and diario_ficou
        assert (versoes(raiz_antiga) / f"{NOVA}.novo").is_dir()
        assert lancador.recuperar_instalacao(raiz_antiga) == "restaurada"
        assert retrato(raiz_antiga) == da_versao(ANTIGA)
    else:
        assert feito.stdout == "instalada\n" and not diario_ficou
        assert lancador.recuperar_instalacao(raiz_antiga) is None
        assert retrato(raiz_antiga) == da_versao(NOVA)
    assert not any(nome.endswith(".novo") for nome in os.listdir(versoes(raiz_antiga)))


@pytest.mark.parametrize("n", range(8))
@pytest.mark.parametrize("m", range(8))
def test_recovery_cut_off_at_each_move_and_run_again(raiz_antiga, monkeypatch, n, m):
    contar_movimentos(lancador, monkeypatch, n, KeyboardInterrupt())
    with pytest.raises(KeyboardInterrupt):
        lancador.instalar(raiz_antiga, NOVA, pacote_da_versao(NOVA))
    monkeypatch.undo()
    contar_movimentos(lancador, monkeypatch, m, KeyboardInterrupt())
    try:
        lancador.recuperar_instalacao(raiz_antiga)
    except KeyboardInterrupt:
        pass
    monkeypatch.undo()
    assert lancador.recuperar_instalacao(raiz_antiga) in ("restaurada", None)
    assert retrato(raiz_antiga) == da_versao(ANTIGA)
    assert lancador.recuperar_instalacao(raiz_antiga) is None


@pytest.mark.parametrize("recusado, ultima", [
    # a placement, then the undo's first move back
    (lambda n: n in (6, 8), 8),
    # a placement, then every move of the undo
    (lambda n: n == 6 or n > 8, 9),
], ids=["undo refused once", "undo refused throughout"])
def test_a_failed_undo_keeps_the_journal_and_recovery_completes_it(raiz_antiga, monkeypatch,
                                                                   recusado, ultima):
    recusar_movimentos(lancador, monkeypatch, recusado)
    with pytest.raises(PermissionError) as erro:
        lancador.instalar(raiz_antiga, NOVA, pacote_da_versao(NOVA))
    assert erro.value.args[1] == f"refused {ultima}"
    # The swap's own refusal stays in the chain.
    assert erro.value.__context__.args[1] == "refused 6"
    assert (versoes(raiz_antiga) / "TROCA.json").is_file()
    assert not (versoes(raiz_antiga) / f"{NOVA}.novo").exists()
    monkeypatch.undo()
    assert lancador.recuperar_instalacao(raiz_antiga) == "restaurada"
    assert retrato(raiz_antiga) == da_versao(ANTIGA)


# --- reverter -----------------------------------------------------------------------

@pytest.fixture
def raiz_atualizada(raiz_antiga):
    """The root after NOVA was installed over ANTIGA."""
    lancador.instalar(raiz_antiga, NOVA, pacote_da_versao(NOVA))
    return raiz_antiga


def test_rollback(raiz_atualizada, monkeypatch):
    diarios = diarios_a_cada_movimento(lancador, monkeypatch, raiz_atualizada)
    assert lancador.reverter(raiz=str(raiz_atualizada), ruim_ident="M18.41@1800000000") is True
    assert diarios == [b'{"versao": "M18.40", "existiam": ["velquintor", "planos", "recursos", '
                       b'"VERSAO.txt"], "ruim": "M18.41@1800000000"}'] * 8
    assert retrato(raiz_atualizada) == da_versao(ANTIGA)
    assert retrato(ruim(raiz_atualizada)) == da_versao(NOVA)
    assert os.listdir(anterior(raiz_atualizada)) == []
    assert sorted(os.listdir(versoes(raiz_atualizada))) == ["_anterior", "_ruim", "ruins.json"]
    assert lista_ruins(raiz_atualizada) == ["M18.41@1800000000"]
    assert lancador.reverter(raiz_atualizada) is False
    assert retrato(raiz_atualizada) == da_versao(ANTIGA)


@pytest.mark.parametrize("ident, lista", [
    ("M18.41@1800000000", ["M18.41@1800000000"]),
    ("M18.41", ["M18.41"]),
    # nothing that names a release is marked
    (None, None),
    ("", None),
])
def test_rollback_marks_after_the_last_move_while_the_journal_is_there(raiz_atualizada,
                                                                        monkeypatch, ident, lista):
    ordem = []
    for nome in ("_mover", "marcar_ruim", "_apagar"):
        real = getattr(lancador, nome)
        monkeypatch.setattr(lancador, nome, lambda *a, _real=real, _nome=nome: (
            ordem.append((_nome, (versoes(raiz_atualizada) / "TROCA.json").exists())),
            _real(*a))[1])
    assert lancador.reverter(raiz_atualizada, ident) is True
    marca = [("marcar_ruim", True)] if lista else []
    assert ordem == [("_mover", True)] * 8 + marca + [("_apagar", True)]
    assert lista_ruins(raiz_atualizada) == lista
    assert not (versoes(raiz_atualizada) / "TROCA.json").exists()


def test_rollback_whose_mark_cannot_be_written_keeps_the_journal(raiz_atualizada, monkeypatch):
    erro = OSError(errno.ENOSPC, "full")
    monkeypatch.setattr(lancador, "marcar_ruim", levantar(erro))
    with pytest.raises(OSError) as levantado:
        lancador.reverter(raiz_atualizada, "M18.41@1800000000")
    assert levantado.value is erro
    assert retrato(raiz_atualizada) == da_versao(ANTIGA)
    assert (versoes(raiz_atualizada) / "TROCA.json").is_file()
    # the next start's recovery finishes and marks
    monkeypatch.undo()
    assert lancador.recuperar_instalacao(raiz_atualizada) == "restaurada"
    assert retrato(raiz_atualizada) == da_versao(ANTIGA)
    assert lista_ruins(raiz_atualizada) == ["M18.41@1800000000"]
    assert not (versoes(raiz_atualizada) / "TROCA.json").exists()


def test_a_code_list_the_caller_bound_is_left_as_it_was(raiz_antiga, monkeypatch):
    codigo = ["velquintor", "planos", "recursos"]
    como_era = list(codigo)
    monkeypatch.setattr(lancador, "CODIGO", codigo)
    lancador.instalar(raiz_antiga, NOVA, pacote_da_versao(NOVA))
    assert codigo == como_era
    assert lancador.reverter(raiz_antiga, "M18.41@1800000000") is True
    assert codigo == como_era
    # the rollback's journal, as a death before its deletion leaves it
    diario(raiz_antiga, {"versao": ANTIGA, "existiam": list(ITENS), "ruim": "M18.41@1800000000"})
    assert lancador.recuperar_instalacao(raiz_antiga) == "restaurada"
    assert codigo == como_era and lancador.CODIGO is codigo
    assert retrato(raiz_antiga) == da_versao(ANTIGA)


@pytest.mark.parametrize("em_anterior", [{}, {"planos/a": b"a", "VERSAO.txt": b"M18.40\n"},
                                         {"velquintor": b"a file, not a folder"}])
def test_rollback_without_a_previous_controller_changes_nothing(raiz_antiga, em_anterior):
    colocar(anterior(raiz_antiga), em_anterior)
    colocar(ruim(raiz_antiga), {"x": b"x"})
    antes = tudo(raiz_antiga)
    assert lancador.reverter(raiz_antiga, "M18.40") is False
    assert tudo(raiz_antiga) == antes


def test_rollback_to_a_release_without_version_file(raiz, monkeypatch):
    previa = {k: v for k, v in arquivos_da_versao(ANTIGA).items() if k != "VERSAO.txt"}
    colocar(anterior(raiz), previa)
    colocar(raiz, arquivos_da_versao(NOVA))
    gravados = espiar_diario(lancador, monkeypatch)
    assert lancador.reverter(raiz) is True
    # the version comes from the previous controller's MARCO
    assert gravados == [(raiz, ANTIGA, ["velquintor", "planos", "recursos"], None)]
    assert retrato(raiz) == da_versao(ANTIGA, itens=ITENS[:3])
    assert retrato(ruim(raiz)) == da_versao(NOVA)


def test_rollback_whose_journal_cannot_be_written(raiz_atualizada, monkeypatch):
    colocar(ruim(raiz_atualizada), {"velho": b"x"})
    erro = OSError(errno.ENOSPC, "full")
    monkeypatch.setattr(os, "fsync", levantar(erro))
    with pytest.raises(OSError) as levantado:
        lancador.reverter(raiz_atualizada, "M18.41")
    assert levantado.value is erro
    assert retrato(raiz_atualizada) == da_versao(NOVA)
    # _ruim emptied, nothing moved, no journal
    assert all(p.startswith("_anterior/") for p in tudo(versoes(raiz_atualizada)))
    assert retrato(anterior(raiz_atualizada)) == da_versao(ANTIGA)


# The steps of a rollback: the journal, 8 moves, the mark, the journal's deletion.
PASSOS_DA_REVERSAO = ("_gravar_troca", "_mover", "marcar_ruim", "_apagar")


@pytest.mark.parametrize("n", range(12))
def test_rollback_killed_at_each_step_is_finished_by_recovery(raiz_atualizada, n):
    feito = morrer_na_chamada(raiz_atualizada, n, """
        lancador.reverter(raiz, "M18.41@1800000000")
        print("revertida")
    """, PASSOS_DA_REVERSAO)
    if n == 0:
        # killed before its journal: nothing was set aside, nothing is marked
        assert feito.returncode == -9
        assert lancador.recuperar_instalacao(raiz_atualizada) is None
        assert retrato(raiz_atualizada) == da_versao(NOVA)
        assert lista_ruins(raiz_atualizada) is None
        return
    if n < 11:
        assert feito.returncode == -9
        assert lancador.recuperar_instalacao(raiz_atualizada) == "restaurada"
    else:
        assert feito.stdout == "revertida\n"
        assert lancador.recuperar_instalacao(raiz_atualizada) is None
    assert retrato(raiz_atualizada) == da_versao(ANTIGA)
    assert lista_ruins(raiz_atualizada) == ["M18.41@1800000000"]
    assert os.listdir(anterior(raiz_atualizada)) == []
    assert not (versoes(raiz_atualizada) / "TROCA.json").exists()


def test_rollback_drops_items_the_previous_release_lacks(raiz, sem_pausa):
    previa = {k: v for k, v in arquivos_da_versao(ANTIGA).items()
              if not k.startswith("recursos")}
    colocar(anterior(raiz), previa)
    colocar(raiz, arquivos_da_versao(NOVA))
    assert lancador.reverter(raiz, "M18.41") is True
    assert retrato(raiz) == da_versao(ANTIGA, itens=("velquintor", "planos", "VERSAO.txt"))
    assert retrato(ruim(raiz)) == da_versao(NOVA)
