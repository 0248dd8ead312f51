"""The launcher window and its worker: a real Tk window on the X display, in a
fresh launcher process per case, started by a test start script
(janela_sonda.py) that stands in for the flow or its collaborators."""
import json
import os
import shutil
import subprocess
import textwrap
from pathlib import Path

import pytest

import lancador
from apoio import construcao, pacotes
from apoio.instalacao import instalar_controlador, instalar_runtime
from apoio.runtime import INTERPRETE
from apoio.servidor import porta_fechada

SONDA = Path(__file__).with_name("janela_sonda.py")
TEMA = lancador.LOGIN_THEME
BG, TEXTO, MUTED, LINK = TEMA["bg"], TEMA["text"], TEMA["muted"], TEMA["link"]


def texto(lang, chave, **valores):
    return lancador.login_text(lang, chave, **valores)


@pytest.fixture
def abrir_janela(raiz, tela, tmp_path):
    """Runs the launcher window of `raiz` through the test start script."""
    shutil.copy(SONDA, raiz / "_lancador" / SONDA.name)

    def abrir(cenario, preferencia=None):
        if preferencia is not None:
            (raiz / "idioma.txt").write_text(preferencia)
        arquivo = tmp_path / "cenario.json"
        relatorio = tmp_path / "relatorio.json"
        arquivo.write_text(json.dumps(cenario))
        proc = subprocess.run(
            [str(INTERPRETE), "-I", "-S", "-B", str(raiz / "_lancador" / SONDA.name),
             str(arquivo), str(relatorio)],
            cwd=tmp_path, env=dict(os.environ, DISPLAY=tela), capture_output=True, text=True,
            timeout=120)
        assert proc.returncode == 0, proc.stderr
        return json.loads(relatorio.read_text())

    return abrir


def widgets(foto):
    """The widgets from the top down, the language bar's buttons last."""
    banner, titulo, st, caixa = foto["filhos"]
    (barra,) = caixa["filhos"]
    btn_en, btn_pt = barra["filhos"]
    return banner, titulo, st, caixa, barra, btn_en, btn_pt


FIM = [["resultado", "sem_controlador"]]


# --- the window as it is built -----------------------------------------------------

def test_window_layout_and_colours(abrir_janela, raiz):
    r = abrir_janela({"roteiro": FIM}, preferencia="pt")
    foto = r["fotos"][0]
    assert (foto["titulo"], foto["bg"], foto["redimensionavel"]) == ("Quorvane", BG, [0, 0])
    banner, titulo, st, caixa, barra, btn_en, btn_pt = widgets(foto)
    assert (banner["classe"], banner["text"], banner["fg"], banner["bg"], banner["font"]) == (
        "Label", "QUORVANE", LINK, BG, "{Segoe UI} 11 bold")
    assert (banner["pack"]["padx"], banner["pack"]["pady"]) == ("30", "(22, 5)")
    assert (titulo["text"], titulo["fg"], titulo["bg"], titulo["font"]) == (
        "Bem-vindo de volta", TEXTO, BG, "{Segoe UI} 21 bold")
    assert (titulo["pack"]["padx"], titulo["pack"]["pady"]) == ("30", "(0, 5)")
    assert (st["text"], st["fg"], st["bg"], st["font"], st["wraplength"]) == (
        texto("pt", "checking"), MUTED, BG, "{Segoe UI} 10", "355")
    assert (st["pack"]["padx"], st["pack"]["pady"]) == ("30", "(0, 14)")
    assert (caixa["classe"], caixa["bg"], barra["bg"], barra["pack"]["pady"]) == (
        "Frame", BG, BG, "(12, 0)")
    for botao, rotulo, cor in ((btn_en, "English", MUTED), (btn_pt, "Português (BR)", LINK)):
        assert (botao["classe"], botao["text"], botao["fg"], botao["bg"], botao["relief"]) == (
            "Button", rotulo, cor, BG, "flat")
        assert (botao["activebackground"], botao["activeforeground"]) == (BG, TEXTO)
        assert (botao["pack"]["side"], botao["pack"]["padx"]) == ("left", "5")
    # nothing fills or expands
    for w in (banner, titulo, st, caixa, barra, btn_en, btn_pt):
        assert (w["pack"]["fill"], w["pack"]["expand"]) == ("none", "0")
    # the root is the parent of _lancador, the working folder before any window
    assert r["cwd_no_tk"] == r["cwd_fim"] == str(raiz.resolve())
    assert r["seguir_ms"] == 100
    assert r["main_devolveu"] == "None"


@pytest.mark.parametrize("preferencia", [None, "en", "pt-BR", "PT"])
def test_window_starts_in_english_without_portuguese_preference(abrir_janela, preferencia):
    r = abrir_janela({"roteiro": FIM}, preferencia=preferencia)
    _, titulo, st, _, _, btn_en, btn_pt = widgets(r["fotos"][0])
    assert (titulo["text"], st["text"]) == ("Welcome back", texto("en", "checking"))
    assert (btn_en["fg"], btn_pt["fg"]) == (LINK, MUTED)


# --- the language bar --------------------------------------------------------------

def test_switching_language_saves_and_relabels(abrir_janela, raiz):
    r = abrir_janela({"roteiro": FIM, "cliques": ["pt"]})
    _, titulo, st, _, _, btn_en, btn_pt = widgets(r["fotos"][1])
    assert (titulo["text"], st["text"]) == ("Bem-vindo de volta", texto("pt", "checking"))
    assert (btn_en["fg"], btn_pt["fg"]) == (MUTED, LINK)
    assert r["idioma_txt"] == "pt"
    # the worker takes the language current when it starts
    assert [c["idioma"] for c in r["atualizador"] + r["iniciar"]] == ["pt", "pt"]
    assert r["caixas"] == []


def test_switching_back_and_clicking_the_current_language(abrir_janela, raiz):
    r = abrir_janela({"roteiro": FIM, "cliques": ["en", "pt", "pt"]}, preferencia="en\n")
    primeira, depois_en, depois_pt, de_novo = (widgets(f) for f in r["fotos"])
    assert depois_en[1:3] == primeira[1:3]
    assert (depois_pt[5]["fg"], depois_pt[6]["fg"]) == (MUTED, LINK)
    assert de_novo == depois_pt
    assert r["idioma_txt"] == "pt"
    assert not list(raiz.glob(".idioma-*"))


def test_preference_that_cannot_be_saved_keeps_the_language(abrir_janela, raiz):
    (raiz / "idioma.txt").mkdir()  # reads as English; cannot be replaced
    r = abrir_janela({"roteiro": FIM, "cliques": ["pt"]})
    assert r["fotos"][1] == {**r["fotos"][0], "t": r["fotos"][1]["t"]}
    (aviso,) = r["caixas"]
    assert aviso == {"t": aviso["t"], "tipo": "showwarning", "titulo": "Quorvane",
                     "texto": texto("en", "language_error"), "pai_e_janela": True,
                     "no_worker": False}
    assert (raiz / "idioma.txt").is_dir()
    assert not list(raiz.glob(".idioma-*"))
    assert [c["idioma"] for c in r["iniciar"]] == ["en"]


# --- the worker ------------------------------------------------------------------

def test_worker_queues_status_texts_and_boxes_in_order(abrir_janela, raiz):
    textos = [f"passo {i}" for i in range(40)]
    roteiro = ([["progresso", t] for t in textos[:20]] + [["avisar", "um"], ["avisar", "dois"]]
               + [["progresso", t] for t in textos[20:]] + [["resultado", "aberto M18.40"]])
    r = abrir_janela({"roteiro": roteiro}, preferencia="pt")
    # every widget change went through after(0) from the worker, the end last
    assert [a["ms"] for a in r["afters"]] == [0] * 42 + [1500]
    assert [t for t in r["aplicados"][:20]] == textos[:20]
    assert r["aplicados"][22:42] == textos[20:]
    assert [(c["texto"], c["no_worker"], c["pai_e_janela"], c["titulo"]) for c in r["caixas"]] == [
        ("um", False, True, "Quorvane"), ("dois", False, True, "Quorvane")]
    assert r["avisar_devolveu"] == ["str", "str"]
    assert widgets(r["foto_final"])[2]["text"] == "passo 39"
    # seguir took the language bar out before the worker's first text
    assert r["caixa_no_layout"] == ""
    assert r["foto_final"]["filhos"][3]["gerente"] == ""
    (chamada,) = r["iniciar"]
    assert chamada == {"raiz": str(raiz.resolve()), "idioma": "pt", "daemon": True,
                       "no_worker": True, "nome_padrao": True, "abrir": True}
    assert r["atualizador"] == [{"raiz": str(raiz.resolve()), "idioma": "pt", "no_worker": True}]


# (result of the flow, delay of the window's destruction)
FINS = [
    ("aberto M18.40", 1500),
    ("aberto M18.41 (atualizado)", 1500),
    ("revertido M18.41 -> M18.40", 1500),
    ("abertoM", 1500),
    ("fechou_com_erro", 0),
    ("sem_controlador", 0),
    ("sem_autorizacao", 0),
    ("recuperacao_bloqueada", 0),
    (" aberto", 0),
]


@pytest.mark.parametrize("resultado, atraso", FINS)
def test_window_closes_after_the_result(abrir_janela, resultado, atraso):
    r = abrir_janela({"roteiro": [["resultado", resultado]]})
    (fim,) = r["afters"]
    assert fim["ms"] == atraso
    assert r["destruida"] - fim["t"] >= atraso / 1000 - 0.02
    assert r["erros_worker"] == []


@pytest.mark.parametrize("cenario, tipo", [
    ({"roteiro": [["progresso", "x"], ["erro", "KeyError"]]}, "KeyError"),
    ({"roteiro": FIM, "atualizador_erro": True}, "ValueError"),
    # the update client is a global read by the worker: none bound is an error too
    ({"roteiro": FIM, "sem_atualizador": True}, "NameError"),
])
@pytest.mark.parametrize("lang", ["pt", "en"])
def test_worker_turns_errors_into_launcher_error(abrir_janela, cenario, tipo, lang):
    r = abrir_janela(cenario, preferencia=lang)
    assert [c["texto"] for c in r["caixas"]] == [texto(lang, "launcher_error", kind=tipo)]
    assert r["afters"][-1]["ms"] == 0
    assert r["destruida"] >= r["caixas"][0]["t"]
    assert r["erros_worker"] == []


def test_exit_request_ends_the_worker_and_leaves_the_window(abrir_janela):
    r = abrir_janela({"roteiro": [["erro", "Fim"]], "fechar_janela_ms": 1500})
    assert r["erros_worker"] == ["Fim"]
    assert r["afters"] == [] and r["caixas"] == []
    assert r["destruida"] >= 1.4  # the user closed it
    assert r["main_devolveu"] == "None"


@pytest.mark.parametrize("resultado", ["aberto M18.40", "fechou_com_erro"])
def test_main_lets_a_worker_that_queued_the_end_return(abrir_janela, resultado):
    """The window may be gone before the worker is back from its last call: the
    process does not shut down under it, where a worker cut off in C++ code
    could crash it at exit."""
    r = abrir_janela({"roteiro": [["resultado", resultado]], "atraso_fim_s": 2.5})
    assert r["destruida"] < r["worker_fim"] <= r["main_fim"]
    assert r["erros_worker"] == []


def test_user_closing_the_window_ends_main_while_the_worker_runs(abrir_janela):
    r = abrir_janela({"roteiro": [["dormir", 3], ["resultado", "aberto M1"]],
                      "fechar_janela_ms": 300})
    assert r["main_devolveu"] == "None"
    assert r["main_fim"] < 2.5


def test_worker_ending_after_the_window_frees_no_toolkit_object(abrir_janela):
    """The worker outlives the window and main: the window's objects were
    freed on the event-loop thread, not by the worker when it ends."""
    r = abrir_janela({"roteiro": [["dormir", 1], ["resultado", "aberto M1"]],
                      "fechar_janela_ms": 200, "esperar_apos_main_s": 2})
    assert r["main_fim"] < 1
    # the worker's last call meets a window that is gone
    assert r["erros_worker"] == ["AttributeError"]


# --- real message boxes ----------------------------------------------------------

def test_window_waits_for_the_last_box_before_closing(abrir_janela):
    """Boxes queued just before the end stay up until the user closes them:
    neither the next box nor the window's destruction takes one down unread."""
    r = abrir_janela({"roteiro": [["avisar", "um"], ["avisar", "dois"],
                                  ["resultado", "fechou_com_erro"]],
                      "caixas_reais": True, "ler_caixa_ms": 600})
    um, dois = r["caixas"]
    assert [(c["texto"], c["resposta"]) for c in (um, dois)] == [("um", "ok"), ("dois", "ok")]
    # one at a time: the second box comes when the first is closed
    assert dois["t"] >= um["fechada"] >= um["t"] + 0.5
    assert r["caixa_aberta_ao_destruir"] is False
    assert r["destruida"] >= max(c["fechada"] for c in r["caixas"])
    assert r["destruida"] >= 1.0
    assert r["erros_worker"] == []


def test_language_warning_waits_its_turn_with_the_workers_boxes(abrir_janela, raiz):
    (raiz / "idioma.txt").mkdir()  # the click's save fails: a warning box
    r = abrir_janela({"roteiro": [["avisar", "um"], ["resultado", "fechou_com_erro"]],
                      "cliques": ["pt"], "cliques_no_loop": True,
                      "caixas_reais": True, "ler_caixa_ms": 600})
    aviso, um = r["caixas"]
    assert (aviso["tipo"], aviso["texto"]) == ("showwarning", texto("en", "language_error"))
    assert (um["tipo"], um["texto"]) == ("showinfo", "um")
    # the worker started while the warning was up; its box came after it
    assert um["t"] >= aviso["fechada"]
    assert r["destruida"] >= um["fechada"]
    assert r["erros_worker"] == []


def test_box_open_past_the_delay_keeps_the_window(abrir_janela):
    r = abrir_janela({"roteiro": [["avisar", "offline"], ["resultado", "aberto M18.40"]],
                      "caixas_reais": True, "ler_caixa_ms": 2500})
    (caixa,) = r["caixas"]
    assert caixa["fechada"] - caixa["t"] >= 2.4
    assert r["destruida"] >= caixa["fechada"]
    assert r["caixa_aberta_ao_destruir"] is False


def test_closed_box_lets_the_delay_run_its_course(abrir_janela):
    r = abrir_janela({"roteiro": [["avisar", "offline"], ["resultado", "aberto M18.40"]],
                      "caixas_reais": True, "ler_caixa_ms": 200})
    fim = r["afters"][-1]
    assert fim["ms"] == 1500
    assert r["destruida"] - fim["t"] >= 1.48


# --- the real flow ------------------------------------------------------------------

def test_real_flow_opens_the_installed_controller(abrir_janela, raiz):
    instalar_runtime(raiz, INTERPRETE, "pythonw.exe")
    instalar_controlador(raiz, "M18.40")
    r = abrir_janela({"recuperacao": "limpa", "progresso_atualizacao": ["procurando"]},
                     preferencia="en")
    assert r["caixas"] == []
    assert [a["ms"] for a in r["afters"]] == [0, 0, 1500]
    assert r["aplicados"][:2] == ["procurando", texto("en", "opening", version="M18.40")]
    relatorio = json.loads((raiz / "relatorio.json").read_text())
    assert relatorio["cwd"] == str(raiz.resolve())
    assert relatorio["argv"][0] == "-c" or relatorio["nome"] == "__main__"


def test_real_flow_reports_a_missing_controller(abrir_janela, raiz):
    r = abrir_janela({"recuperacao": "limpa"}, preferencia="pt")
    assert [c["texto"] for c in r["caixas"]] == [texto("pt", "no_controller")]
    assert r["afters"][-1]["ms"] == 0


# --- entry points ---------------------------------------------------------------

ENTRADA = textwrap.dedent(
    """
    import importlib.util, os, sys, tkinter
    arquivo, modo = sys.argv[1], sys.argv[2]
    sys.path.insert(0, os.path.dirname(arquivo))
    class Tk(tkinter.Tk):
        def mainloop(self, n=0):
            print("main", os.getcwd())
            self.destroy()
    tkinter.Tk = Tk
    if modo == "sem_tk":
        sys.modules["tkinter"] = None
    spec = importlib.util.spec_from_file_location("lancador", arquivo)
    m = importlib.util.module_from_spec(spec)
    if modo != "importado":
        m.__name__ = "__main__"
    try:
        spec.loader.exec_module(m)
    except ImportError as e:
        print(type(e).__name__, os.getcwd())
    print("fim")
    """
)


@pytest.mark.parametrize("modo, saida", [
    ("principal", "main {raiz}\nfim\n"),
    ("importado", "fim\n"),
    ("sem_tk", "ModuleNotFoundError {fora}\nfim\n"),
])
def test_main_runs_when_the_module_is_the_main_module(raiz, tela, tmp_path, modo, saida):
    arquivo = construcao.extensao(raiz / "_lancador", "lancador")
    proc = subprocess.run(
        [str(INTERPRETE), "-I", "-S", "-B", "-c", ENTRADA, str(arquivo), modo],
        cwd=tmp_path, env=dict(os.environ, DISPLAY=tela, PYTHONPATH=""), capture_output=True,
        text=True, timeout=60)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == saida.format(raiz=raiz.resolve(), fora=tmp_path)


# --- the whole launcher against a local update server -----------------------------

def release(versao, publicada, saida):
    """A release whose controller notes its version in aberto.txt and exits with `saida`."""
    arquivos = pacotes.controlador_fonte(versao)
    arquivos["velquintor/controlador.py"] = (
        "import sys, velquintor\nfrom pathlib import Path\n"
        "Path('aberto.txt').open('a').write(velquintor.MARCO + '\\n')\n"
        f"sys.exit({saida})\n").encode()
    return pacotes.pacote(versao, publicada, arquivos)


@pytest.fixture
def instalada(raiz):
    """An installation of M18.40 (whose controller exits 0) with its runtime."""
    instalar_runtime(raiz, INTERPRETE, "pythonw.exe")
    instalar_controlador(raiz, "M18.40")
    return raiz


def test_launcher_installs_the_newer_release_and_opens_it(abrir_janela, instalada, servidor):
    servidor.publicar("M18.41", 1800000000, release("M18.41", 1800000000, 0))
    r = abrir_janela({"servidor": servidor.url}, preferencia="en")
    assert servidor.caminhos() == ["/v1/atualizacao", "/v1/pacote"]
    assert (instalada / "aberto.txt").read_text() == "M18.41\n"
    assert lancador.versao_instalada(instalada) == "M18.41"
    assert lancador.versao_instalada(instalada / "_versoes" / "_anterior") == "M18.40"
    kb = max(1, len(servidor.oferta.dados) // 1024)
    assert r["aplicados"] == [
        texto("en", "download", version="M18.41", again="", kb=kb),
        texto("en", "install", version="M18.41"),
        texto("en", "opening", version="M18.41"),
    ]
    assert r["caixas"] == []
    assert r["afters"][-1]["ms"] == 1500
    assert r["erros_worker"] == []


def test_launcher_rolls_back_a_fresh_release_that_fails(abrir_janela, instalada, servidor):
    servidor.publicar("M18.41", 1800000000, release("M18.41", 1800000000, 1))
    r = abrir_janela({"servidor": servidor.url}, preferencia="pt")
    assert (instalada / "aberto.txt").read_text() == "M18.41\n"
    # the restored release was started once more
    assert json.loads((instalada / "relatorio.json").read_text())["cwd"] == str(
        instalada.resolve())
    assert lancador.versao_instalada(instalada) == "M18.40"
    assert lancador.ruins(instalada) == {"M18.41@1800000000"}
    assert [c["texto"] for c in r["caixas"]] == [
        texto("pt", "reverted", version="M18.41", previous="M18.40")]
    assert r["afters"][-1]["ms"] == 1500


def test_launcher_opens_the_installed_release_without_a_server(abrir_janela, instalada):
    r = abrir_janela({"servidor": f"http://127.0.0.1:{porta_fechada()}"}, preferencia="en")
    assert [c["texto"] for c in r["caixas"]] == [texto("en", "offline")]
    assert json.loads((instalada / "relatorio.json").read_text())["nome"] == "__main__"
    assert r["afters"][-1]["ms"] == 1500


def test_launcher_stops_when_the_download_is_refused(abrir_janela, instalada, servidor):
    servidor.publicar("M18.41", 1800000000)
    servidor.status_pacote = 403
    r = abrir_janela({"servidor": servidor.url}, preferencia="en")
    assert [c["texto"] for c in r["caixas"]] == [texto("en", "unknown", code="session")]
    assert not (instalada / "relatorio.json").exists()
    assert lancador.versao_instalada(instalada) == "M18.40"
    assert r["afters"][-1]["ms"] == 0
