"""The demo installation's start script: scripts/demo puts it in
build/demo/_lancador as iniciar.py and the real one beside it as
iniciar_original.py, which it runs once it has set its watch.

It only watches: the flow, the window's status callback and the message
boxes are wrapped where the launcher looks them up when it calls them (module
globals, tkinter.messagebox), and each wrapper calls what it wraps. What the
launcher showed goes to the file QUORV_DEMO_VISTO names, one JSON object a
line: the window as it opens, every status text, every message box and the
flow's result. With QUORV_DEMO_FECHAR_MS set, each box is closed with its OK
button after that many milliseconds, as a user would in a virtual display.
"""
import json
import os
import runpy
import sys
import threading
import time

AQUI = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, AQUI)

import tkinter  # noqa: E402
import tkinter.messagebox  # noqa: E402

import lancador  # noqa: E402

T0 = time.monotonic()
_saida = open(os.environ["QUORV_DEMO_VISTO"], "a", encoding="utf-8")
_trava = threading.Lock()
_fechar_ms = os.environ.get("QUORV_DEMO_FECHAR_MS")


def anotar(tipo, **campos):
    linha = {"t": round(time.monotonic() - T0, 2), "tipo": tipo, **campos}
    with _trava:
        _saida.write(json.dumps(linha, ensure_ascii=False) + "\n")
        _saida.flush()


# --- the flow and the status line ---------------------------------------------

_iniciar = lancador.iniciar


def iniciar(*args, **kwargs):
    ao_progresso = kwargs.get("ao_progresso")
    if ao_progresso is not None:
        def progresso(txt):
            anotar("status", texto=str(txt))
            return ao_progresso(txt)

        kwargs["ao_progresso"] = progresso
    try:
        resultado = _iniciar(*args, **kwargs)
    except BaseException as erro:
        anotar("erro", texto=f"{type(erro).__name__}: {erro}")
        raise
    anotar("resultado", texto=str(resultado))
    return resultado


lancador.iniciar = iniciar


# --- message boxes --------------------------------------------------------------

def apertar_ok(pai):
    caixa = ("" if str(pai) == "." else str(pai)) + ".__tk__messagebox"
    if int(pai.tk.call("winfo", "exists", caixa)):
        pai.tk.call(caixa + ".ok", "invoke")


def observar_caixa(nome):
    real = getattr(tkinter.messagebox, nome)

    def caixa(title=None, message=None, **opcoes):
        anotar("caixa", funcao=nome, titulo=str(title), texto=str(message))
        pai = opcoes.get("parent")
        if _fechar_ms and pai is not None:
            pai.after(int(_fechar_ms), apertar_ok, pai)
        resposta = real(title, message, **opcoes)
        anotar("caixa_fechada", texto=str(message))
        return resposta

    setattr(tkinter.messagebox, nome, caixa)


for _nome in ("showinfo", "showwarning", "showerror"):
    observar_caixa(_nome)


# --- the window as its loop starts ------------------------------------------------

_mainloop = tkinter.Tk.mainloop


def mainloop(self, n=0):
    rotulos = [str(f.cget("text")) for f in self.winfo_children() if f.winfo_class() == "Label"]
    anotar("janela", titulo=self.title(), rotulos=rotulos, id=self.winfo_id())
    return _mainloop(self, n)


tkinter.Tk.mainloop = mainloop

runpy.run_path(os.path.join(AQUI, "iniciar_original.py"), run_name="__main__")
anotar("fim")
