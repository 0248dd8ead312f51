"""Importing lancador, each case in a fresh interpreter."""
import base64
import json
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import lancador
import vestrano
from apoio import chave_teste, construcao
from apoio.excecoes import pego_por

# Runs in the child: sets up the import path, imports lancador either by name
# or from its file (so that its folder is not on the path), and reports.
SONDA = textwrap.dedent(
    """
    import importlib.util, json, sys
    params = json.loads(sys.argv[1])
    sys.path[:0] = params["frente"]
    lista = sys.path
    antes = list(sys.path)
    relato = {"antes": antes}
    try:
        if params["por_arquivo"]:
            spec = importlib.util.spec_from_file_location("lancador", params["arquivo"])
            m = importlib.util.module_from_spec(spec)
            sys.modules["lancador"] = m
            spec.loader.exec_module(m)
        else:
            import lancador as m
    except BaseException as e:
        relato["erro"] = [type(e).__name__, str(e)]
    else:
        modulo = lambda v: None if v is None else [v.__name__, getattr(v, "__file__", None)]
        relato.update(
            lc=modulo(m.lc),
            lc_eh_vestrano=m.lc is sys.modules.get("vestrano"),
            carregador=modulo(m.carregador),
            caminho_importacao=getattr(m, "caminho_importacao", "<unbound>"),
            nomes=list(vars(m)),
        )
    relato["depois"] = list(sys.path)
    relato["mesma_lista"] = sys.path is lista
    print(json.dumps(relato))
    """
)


def importar(raiz, *, por_arquivo=True, frente=(), cwd=None):
    """Imports <raiz>/_lancador/lancador in a new interpreter; returns its report."""
    arquivo = construcao.extensao(raiz / "_lancador", "lancador")
    params = {"por_arquivo": por_arquivo, "arquivo": str(arquivo), "frente": [str(p) for p in frente]}
    proc = subprocess.run(
        [sys.executable, "-I", "-S", "-B", "-c", SONDA, json.dumps(params)],
        cwd=cwd or raiz, capture_output=True, text=True, timeout=60,
    )
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout)


def escrever(raiz, arquivos):
    for relativo, texto in arquivos.items():
        caminho = raiz / relativo
        caminho.parent.mkdir(parents=True, exist_ok=True)
        caminho.write_text(textwrap.dedent(texto))


def tirar(pasta, nome):
    construcao.extensao(pasta, nome).unlink()


@pytest.fixture
def so_vestrano(tmp_path):
    """A folder with the built vestrano alone, to put on the import path."""
    pasta = tmp_path / "so_vestrano"
    pasta.mkdir()
    shutil.copy2(construcao.extensao(construcao.LANCADOR, "vestrano"), pasta)
    return pasta


# Stand-ins of the controller package that carry vestrano.
PACOTE_COM_SUBMODULO = {
    "velquintor/__init__.py": "",
    "velquintor/controlador/__init__.py": "",
    "velquintor/controlador/vestrano.py": "ORIGEM = 'controlador'\n",
}
MODULO_COM_ATRIBUTO = {
    "velquintor/__init__.py": "",
    "velquintor/controlador.py": "import types\nvestrano = types.ModuleType('vestrano_do_controlador')\n",
}


# --- lc and carregador from the import path ---------------------------------------------

def test_both_modules_from_the_import_path(raiz):
    lancador_dir = raiz / "_lancador"
    r = importar(raiz, por_arquivo=False, frente=[lancador_dir])
    assert r["lc_eh_vestrano"] and r["lc"][1].startswith(str(lancador_dir))
    assert r["carregador"][0] == "carregador" and r["carregador"][1].startswith(str(lancador_dir))
    assert r["caminho_importacao"] == "<unbound>"
    assert r["depois"] == r["antes"] and r["mesma_lista"]


# --- lc from the controller package ------------------------------------------------------

@pytest.mark.parametrize(
    "pacote, nome",
    [
        (PACOTE_COM_SUBMODULO, "velquintor.controlador.vestrano"),
        (MODULO_COM_ATRIBUTO, "vestrano_do_controlador"),
    ],
)
def test_vestrano_from_the_controller_package_keeps_the_root_first(raiz, pacote, nome):
    escrever(raiz, pacote)
    r = importar(raiz)
    assert r["lc"][0] == nome and not r["lc_eh_vestrano"]
    assert r["depois"] == [str(raiz.resolve())] + r["antes"] and r["mesma_lista"]


def test_root_inserted_for_vestrano_is_the_resolved_one(raiz, tmp_path):
    escrever(raiz, PACOTE_COM_SUBMODULO)
    atalho = tmp_path / "atalho"
    atalho.symlink_to(raiz)
    r = importar(atalho, cwd=tmp_path)
    assert r["depois"][0] == str(raiz.resolve()) != str(atalho)
    assert r["lc"][1] == str(raiz.resolve() / "velquintor" / "controlador" / "vestrano.py")


@pytest.mark.parametrize(
    "pacote, erro",
    [
        ({}, ["ModuleNotFoundError", "No module named 'velquintor'"]),
        (
            {"velquintor/__init__.py": "", "velquintor/controlador/__init__.py": ""},
            ["ImportError", "cannot import name 'vestrano' from 'velquintor.controlador'"],
        ),
    ],
)
def test_vestrano_nowhere_fails_the_import(raiz, pacote, erro):
    escrever(raiz, pacote)
    tipo, texto = importar(raiz)["erro"]
    # the runtime's own text may go on with the package's location
    assert tipo == erro[0] and texto.startswith(erro[1])


def test_vestrano_nowhere_under_a_root_whose_name_is_not_utf8(raiz, tmp_path):
    outra = tmp_path / os.fsdecode(b"r\xff")
    shutil.move(raiz, outra)
    escrever(outra, {"velquintor/__init__.py": "", "velquintor/controlador/__init__.py": ""})
    tipo, texto = importar(outra)["erro"]
    assert tipo == "ImportError"
    assert texto.startswith("cannot import name 'vestrano' from 'velquintor.controlador' (")
    assert os.fsdecode(b"r\xff") in texto


def test_vestrano_failing_otherwise_fails_at_once(raiz, tmp_path):
    escrever(raiz, PACOTE_COM_SUBMODULO)
    escrever(tmp_path / "fora", {"vestrano.py": "raise RuntimeError('vestrano quebrado')\n"})
    r = importar(raiz, frente=[tmp_path / "fora"])
    assert r["erro"] == ["RuntimeError", "vestrano quebrado"]
    assert r["depois"] == r["antes"], "no fallback was tried"


# --- carregador from the module's own folder ---------------------------------------------

def test_carregador_failing_otherwise_fails_at_once(raiz, so_vestrano, tmp_path):
    escrever(tmp_path / "fora", {"carregador.py": "raise RuntimeError('carregador quebrado')\n"})
    r = importar(raiz, frente=[so_vestrano, tmp_path / "fora"])
    assert r["erro"] == ["RuntimeError", "carregador quebrado"]
    assert r["depois"] == r["antes"] and r["mesma_lista"]


def test_carregador_only_in_the_modules_folder(raiz, so_vestrano):
    r = importar(raiz, frente=[so_vestrano])
    assert r["lc_eh_vestrano"]
    carregador = construcao.extensao(raiz / "_lancador", "carregador")
    assert r["carregador"] == ["carregador", str(carregador.resolve())]
    assert r["caminho_importacao"] == r["antes"]
    assert r["depois"] == r["antes"] and r["mesma_lista"]


@pytest.mark.parametrize(
    "substituto",
    [None, "raise ImportError('carregador incompleto')\n", "import nao_existe_em_lugar_algum\n"],
    ids=["missing", "import-error", "missing-dependency"],
)
def test_carregador_nowhere_is_none_and_the_path_is_restored(raiz, so_vestrano, substituto):
    tirar(raiz / "_lancador", "carregador")
    if substituto:
        escrever(raiz / "_lancador", {"carregador.py": substituto})
    r = importar(raiz, frente=[so_vestrano])
    assert r["carregador"] is None
    assert r["caminho_importacao"] == r["antes"]
    assert r["depois"] == r["antes"] and r["mesma_lista"]


def test_carregador_failing_otherwise_propagates_after_the_path_is_restored(raiz, so_vestrano):
    tirar(raiz / "_lancador", "carregador")
    escrever(raiz / "_lancador", {"carregador.py": "raise RuntimeError('carregador quebrado')\n"})
    r = importar(raiz, frente=[so_vestrano])
    assert r["erro"] == ["RuntimeError", "carregador quebrado"]
    assert r["depois"] == r["antes"] and r["mesma_lista"]


def test_both_fallbacks_together(raiz):
    escrever(raiz, PACOTE_COM_SUBMODULO)
    r = importar(raiz)
    assert r["lc"][0] == "velquintor.controlador.vestrano"
    assert r["carregador"][0] == "carregador"
    assert r["caminho_importacao"] == r["depois"] == [str(raiz.resolve())] + r["antes"]


# --- what the module binds, and in which order ------------------------------------------

ORDEM = [
    "hashlib", "json", "os", "shutil", "subprocess", "sys", "tarfile", "time", "Path",
    "lc", "caminho_importacao", "carregador",
    "CODIGO", "VERSOES", "RUINS", "ABRIU_OK_S", "PUBLICA_ATUALIZACAO", "LANCADOR",
    "LOGIN_THEME", "_LOGIN_TEXT",
    "login_text", "login_language", "save_login_language",
    "ErroPacote", "ErroDiarioRecuperacao", "ErroAutenticacaoPacote",
    "versao_instalada", "publicacao_instalada", "identidade", "identidade_instalada",
    "ruins", "marcar_ruim",
    "conferir_pacote", "conferir_pacote_offline", "extrair",
    "TENTATIVAS_MOVER", "PAUSA_MOVER_S",
    "_mover", "_apagar", "instalacao_completa", "instalar",
    "TROCA",
    "_gravar_troca", "recuperar_instalacao", "reverter", "Atualizador", "_binario_http",
    "python_do_controlador", "FLAGS_ISOLADO", "_do_runtime", "comando_controlador",
    "abrir_controlador", "iniciar", "main",
]
# caminho_importacao is bound only when the first import of carregador failed
PRESENTES = set(ORDEM) - {"caminho_importacao"}


def na_ordem(nomes, ordem):
    vistos = [nome for nome in nomes if nome in ordem]
    return vistos == [nome for nome in ordem if nome in vistos]


@pytest.mark.parametrize("carregador_no_caminho", [True, False])
def test_globals_are_bound_in_order(raiz, so_vestrano, carregador_no_caminho):
    if carregador_no_caminho:
        r = importar(raiz, por_arquivo=False, frente=[raiz / "_lancador"])
    else:
        r = importar(raiz, frente=[so_vestrano])
    assert na_ordem(r["nomes"], ORDEM)
    assert PRESENTES - set(r["nomes"]) == set()
    assert ("caminho_importacao" in r["nomes"]) is not carregador_no_caminho


def test_standard_library_globals():
    import hashlib, pathlib, shutil, tarfile, time  # noqa: E401

    for modulo in (hashlib, json, os, shutil, subprocess, sys, tarfile, time):
        assert getattr(lancador, modulo.__name__) is modulo
    assert lancador.Path is pathlib.Path


CONSTANTES = {
    "CODIGO": ("velquintor", "planos", "recursos"),
    "VERSOES": "_versoes",
    "RUINS": "ruins.json",
    "ABRIU_OK_S": 25,
    "LANCADOR": 7,
    "TENTATIVAS_MOVER": 5,
    "PAUSA_MOVER_S": 0.4,
    "TROCA": "TROCA.json",
}


@pytest.mark.parametrize("nome", sorted(CONSTANTES))
def test_constants(nome):
    valor = getattr(lancador, nome)
    assert valor == CONSTANTES[nome] and type(valor) is type(CONSTANTES[nome])


def test_login_theme_colours_in_order():
    assert list(lancador.LOGIN_THEME.items()) == [
        ("bg", "#181213"),
        ("field", "#241D1F"),
        ("text", "#F5F1F2"),
        ("muted", "#B9AEB1"),
        ("primary", "#B81D24"),
        ("active", "#8E151B"),
        ("link", "#F06B75"),
        ("border", "#3A2A2D"),
    ]


def test_release_key_is_the_test_keys_public_half_by_default():
    chave = lancador.PUBLICA_ATUALIZACAO
    assert type(chave) is str and len(chave) == 44 and chave.endswith("=")
    assert len(base64.b64decode(chave, validate=True)) == 32
    assert chave == chave_teste.PUBLICA


def test_test_key_halves_belong_together():
    from cryptography.hazmat.primitives import serialization

    publica = chave_teste.chave_privada().public_key().public_bytes(
        serialization.Encoding.Raw, serialization.PublicFormat.Raw
    )
    assert base64.b64encode(publica).decode() == chave_teste.PUBLICA


@pytest.mark.parametrize(
    "nome, base",
    [
        ("ErroPacote", Exception),
        ("ErroDiarioRecuperacao", lancador.ErroPacote),
        ("ErroAutenticacaoPacote", lancador.ErroPacote),
    ],
)
def test_package_error_classes(nome, base):
    classe = getattr(lancador, nome)
    assert classe.__name__ == nome and classe.__module__ == "lancador"
    assert classe.__bases__ == (base,)
    assert set(vars(classe)) <= {"__module__", "__doc__", "__weakref__", "__dict__"}
    erro = classe("download recusado (http 409)")
    assert str(erro) == "download recusado (http 409)" and erro.args == ("download recusado (http 409)",)
    assert pego_por(erro, classe) and pego_por(erro, lancador.ErroPacote)
    # The flow tells each of them from the others and from no server at all.
    outras = [getattr(lancador, n) for n in ("ErroDiarioRecuperacao", "ErroAutenticacaoPacote")
              if n != nome] + [vestrano.SemServidor, OSError]
    for outra in outras:
        assert not pego_por(erro, outra), outra


# --- the start script -----------------------------------------------------------------

def test_start_script_is_staged_beside_the_modules():
    fonte = construcao.RAIZ_PROJETO / "lancador" / "iniciar.py"
    assert (construcao.LANCADOR / "iniciar.py").read_bytes() == fonte.read_bytes()


def test_start_script_puts_its_folder_first_and_calls_main_once(raiz, tmp_path):
    # A stand-in launcher that records how it was entered.
    tirar(raiz / "_lancador", "lancador")
    escrever(raiz / "_lancador", {"lancador.py": """
        import sys
        def main():
            print("main", sys.path[0], __name__)
        """})
    proc = subprocess.run(
        [sys.executable, "-I", "-S", "-B", str(raiz / "_lancador" / "iniciar.py")],
        cwd=tmp_path, capture_output=True, text=True, timeout=60,
    )
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == f"main {raiz / '_lancador'} lancador\n"
