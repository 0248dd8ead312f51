"""The demo behind scripts/demo (run it through that script, which builds
first and provides a display).

build/demo becomes an installation of the older release M18.40 with a stand-in
controller; a local update server offers M18.41, signed with the tests' key
(test-only), on the build's update address; the launcher starts as the
starter starts it; the report says what the launcher showed and what changed.

    --pt        the window in Portuguese (the saved language preference)
    --offline   no update server: nothing answers on the update address
    --rollback  M18.41's controller exits with an error as soon as it starts
    --virtual   the display is a virtual one: message boxes close by themselves
"""
import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import textwrap
import threading
import time
from pathlib import Path
from urllib.parse import urlsplit

PROJETO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(PROJETO / "tests"))

from apoio import construcao, pacotes  # noqa: E402
from apoio.servidor import ServidorAtualizacao  # noqa: E402

DEMO = construcao.BUILD / "demo"
CONSOLE = DEMO / "relatorios" / "controlador" / "CONSOLE.log"
VISTO = DEMO / "visto.jsonl"
ANTIGA, NOVA = ("M18.40", 1700000000), ("M18.41", 1800000000)
# How long a message box stays open in the virtual display before its OK is
# pressed: long enough for the screenshot to show it.
FECHAR_CAIXAS_MS = 4000

# The stand-in controller: says it runs in its console log and in a small
# window, stays up a while, then ends well.
CONTROLADOR = textwrap.dedent(
    """
    import os, sys, time
    from pathlib import Path
    import velquintor
    log = Path("relatorios/controlador/CONSOLE.log")
    log.parent.mkdir(parents=True, exist_ok=True)
    with log.open("a", encoding="utf-8") as f:
        f.write(f"velquintor {velquintor.MARCO} running, pid {os.getpid()}, "
                f"isolated={sys.flags.isolated}\\n")
    try:
        pt = Path("idioma.txt").read_text().strip() == "pt"
    except OSError:
        pt = False
    try:
        import tkinter
        w = tkinter.Tk()
        w.title("velquintor")
        estado = "controlador em execução" if pt else "controller running"
        tkinter.Label(w, text=f"velquintor {velquintor.MARCO}\\n{estado}",
                      padx=40, pady=30, font=("Segoe UI", 14)).pack()
        w.geometry("+420+60")
        w.after(8000, w.destroy)
        w.mainloop()
    except Exception:
        time.sleep(8)
    """
)

# The stand-in controller of a broken release: ends with an error at once.
CONTROLADOR_FALHO = textwrap.dedent(
    """
    import sys
    from pathlib import Path
    import velquintor
    log = Path("relatorios/controlador/CONSOLE.log")
    log.parent.mkdir(parents=True, exist_ok=True)
    with log.open("a", encoding="utf-8") as f:
        f.write(f"velquintor {velquintor.MARCO} failed at start, exit status 1\\n")
    sys.exit(1)
    """
)


def arquivos_da_versao(versao, publicada, controlador=CONTROLADOR):
    return {
        "velquintor/__init__.py": f'MARCO = "{versao}"\n'.encode(),
        "velquintor/controlador.py": controlador.encode(),
        "planos/LEIAME.txt": f"planos {versao}\n".encode(),
        "recursos/LEIAME.txt": f"recursos {versao}\n".encode(),
        "VERSAO.txt": pacotes.versao_txt(versao, publicada),
    }


def montar_instalacao(idioma):
    shutil.rmtree(DEMO, ignore_errors=True)
    shutil.copytree(construcao.LANCADOR, DEMO / "_lancador")
    # The start script the starter names watches the launcher, then runs the
    # real one.
    (DEMO / "_lancador" / "iniciar.py").rename(DEMO / "_lancador" / "iniciar_original.py")
    shutil.copy(Path(__file__).with_name("demo_iniciar.py"), DEMO / "_lancador" / "iniciar.py")
    pythonw = DEMO / "runtime" / "pythonw.exe"
    pythonw.parent.mkdir(parents=True)
    pythonw.write_text('#!/bin/sh\nexec /usr/bin/python3 "$@"\n')
    pythonw.chmod(0o755)
    for nome, dados in arquivos_da_versao(*ANTIGA).items():
        (DEMO / nome).parent.mkdir(parents=True, exist_ok=True)
        (DEMO / nome).write_bytes(dados)
    (DEMO / "idioma.txt").write_bytes(idioma.encode())


def endereco_do_servidor():
    """The update address the build was configured with."""
    for linha in (construcao.BUILD / "CMakeCache.txt").read_text().splitlines():
        if linha.startswith("QUORV_SERVIDOR_ATUALIZACAO:"):
            return linha.split("=", 1)[1]
    raise SystemExit("build/CMakeCache.txt has no QUORV_SERVIDOR_ATUALIZACAO")


def endereco_local():
    """The build's update address when it is on this machine, else None."""
    endereco = urlsplit(endereco_do_servidor())
    if endereco.scheme != "http" or endereco.hostname not in ("127.0.0.1", "localhost"):
        print(f"update server:     none; the build points at {endereco.geturl()}")
        return None
    return endereco


def iniciar_servidor(controlador):
    """Serves release NOVA on the build's update address; None when that
    address is not on this machine or cannot be taken."""
    endereco = endereco_local()
    if endereco is None:
        return None
    servidor = ServidorAtualizacao()
    servidor.publicar(*NOVA, dados=pacotes.tar_gz(arquivos_da_versao(*NOVA, controlador)))
    # The stand-in listens on a random port; the launcher asks the address it
    # was built with, so the same handler answers there too.
    try:
        fixo = type(servidor.http)(("127.0.0.1", endereco.port or 80),
                                   servidor.http.RequestHandlerClass)
    except OSError as erro:
        servidor.fechar()
        print(f"update server:     none; {endereco.netloc} is taken ({erro})")
        return None
    threading.Thread(target=fixo.serve_forever, args=(0.05,), daemon=True).start()
    falha = " (its controller fails at start)" if controlador is CONTROLADOR_FALHO else ""
    print(f"update server:     {endereco.geturl()} offers {NOVA[0]}{falha}, "
          "signed with the test key")
    return servidor, fixo


def calar_endereco():
    """Holds the update address without listening, so that a connection there
    is refused; None when it cannot be held."""
    endereco = endereco_local()
    if endereco is None:
        return None
    porta = socket.socket()
    # As the stand-in server does: connections of an earlier run that linger
    # in TIME_WAIT do not keep the address.
    porta.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        porta.bind(("127.0.0.1", endereco.port or 80))
    except OSError as erro:
        porta.close()
        print(f"update server:     none; but {endereco.netloc} is taken ({erro})")
        return None
    print(f"update server:     none; {endereco.geturl()} refuses connections")
    return porta


def parar_servidor(servidor):
    if servidor:
        principal, fixo = servidor
        fixo.shutdown()
        fixo.server_close()
        principal.fechar()


def instalado():
    try:
        return (DEMO / "VERSAO.txt").read_text().splitlines()[0]
    except (OSError, IndexError):
        return None


def visto():
    """What the launcher showed, as its start script wrote it down."""
    try:
        linhas = VISTO.read_text(encoding="utf-8").splitlines()
    except OSError:
        return []
    return [json.loads(linha) for linha in linhas if linha.strip()]


def capturar_tela(virtual):
    destino = DEMO / "tela.png"
    if virtual:
        alvo = "root"
    else:
        janelas = [e["id"] for e in visto() if e["tipo"] == "janela"]
        if not janelas:
            return None
        alvo = str(janelas[0])
    feito = subprocess.run(["import", "-window", alvo, str(destino)], capture_output=True)
    return destino if feito.returncode == 0 else None


def controlador_rodando():
    try:
        return "running" in CONSOLE.read_text()
    except OSError:
        return False


def rodar_lancador(virtual):
    inicio = time.monotonic()
    log = DEMO / "lancador.log"
    ambiente = dict(os.environ, QUORV_DEMO_VISTO=str(VISTO))
    if virtual:
        # Nobody reads the message boxes there: each one's OK is pressed.
        ambiente["QUORV_DEMO_FECHAR_MS"] = str(FECHAR_CAIXAS_MS)
    with log.open("wb") as saida:
        lancador = subprocess.Popen(
            [str(DEMO / "runtime" / "pythonw.exe"), "-I", "-S", "-B", "_lancador/iniciar.py"],
            cwd=DEMO, env=ambiente, stdout=saida, stderr=subprocess.STDOUT)
        tela = None
        while lancador.poll() is None and time.monotonic() - inicio < 120:
            passou = time.monotonic() - inicio
            if tela is None and (controlador_rodando() or passou > 8):
                time.sleep(1.0)  # the controller's window is up by then
                tela = capturar_tela(virtual) or False
            time.sleep(0.25)
        if lancador.poll() is None:
            lancador.kill()
        codigo = lancador.wait()
    return codigo, time.monotonic() - inicio, tela, log.read_text(errors="replace").strip()


def desfecho(antes, depois):
    """What the launcher did, read from the installation it left behind."""
    linhas = CONSOLE.read_text().splitlines() if CONSOLE.exists() else []
    aberta = linhas[-1].split()[1] if linhas and "running" in linhas[-1] else None
    ruins = DEMO / "_versoes" / "ruins.json"
    if ruins.exists():
        return f"rolled back to {depois} (marked bad: {', '.join(json.loads(ruins.read_text()))})"
    if aberta is None:
        return "no controller opened"
    if depois != antes:
        return f"updated {antes} -> {depois} and opened {aberta}"
    return f"opened the installed release {aberta}"


def relatar_visto(eventos):
    """The launcher's window, status line, message boxes and result, in time order."""
    print("what the launcher showed (seconds after it started):")
    if not eventos:
        print("  nothing recorded")
    fechadas = {}
    for e in eventos:
        if e["tipo"] == "caixa_fechada":
            fechadas.setdefault(e["texto"], []).append(e["t"])
    for e in eventos:
        tipo, t = e["tipo"], f"{e['t']:6.1f}"
        if tipo == "janela":
            print(f"  {t}  window   {e['titulo']}: {' | '.join(e['rotulos'])}")
        elif tipo == "status":
            print(f"  {t}  status   {e['texto']}")
        elif tipo == "caixa":
            quando = fechadas.get(e["texto"], [])
            fechada = f"  (OK at {quando.pop(0):.1f})" if quando else "  (never closed)"
            print(f"  {t}  box      [{e['funcao']}] {e['texto']}{fechada}")
        elif tipo == "resultado":
            print(f"  {t}  result   {e['texto']}")
        elif tipo == "erro":
            print(f"  {t}  error    {e['texto']}")


def opcoes():
    leitor = argparse.ArgumentParser(prog="scripts/demo")
    leitor.add_argument("--pt", action="store_true")
    caso = leitor.add_mutually_exclusive_group()
    caso.add_argument("--offline", action="store_true")
    caso.add_argument("--rollback", action="store_true")
    leitor.add_argument("--virtual", action="store_true")
    return leitor.parse_args()


def main():
    args = opcoes()
    montar_instalacao("pt" if args.pt else "en")
    antes = instalado()
    caso = "offline" if args.offline else "rollback" if args.rollback else "update"
    print(f"situation:         {caso}, window in {'Portuguese' if args.pt else 'English'}")
    print(f"demo installation: {DEMO}")
    print(f"installed before:  {antes}")
    servidor = porta = None
    if args.offline:
        porta = calar_endereco()
    else:
        servidor = iniciar_servidor(CONTROLADOR_FALHO if args.rollback else CONTROLADOR)
    if not args.virtual:
        print("the launcher's window opens on your display; press OK on its message boxes")
    try:
        codigo, duracao, tela, saida = rodar_lancador(args.virtual)
    finally:
        pedidos = servidor[0].caminhos() if servidor else []
        parar_servidor(servidor)
        if porta:
            porta.close()
    relatar_visto(visto())
    print(f"installed after:   {instalado()}")
    anterior = DEMO / "_versoes" / "_anterior" / "VERSAO.txt"
    if anterior.exists():
        print(f"kept as previous:  {anterior.read_text().splitlines()[0]}")
    print(f"requests served:   {', '.join(pedidos) or 'none'}")
    print(f"launcher:          exit status {codigo}, window gone after {duracao:.1f} s")
    console = CONSOLE.read_text().strip().splitlines() if CONSOLE.exists() else ["not started"]
    print("controller:        " + "\n                   ".join(console))
    print(f"outcome:           {desfecho(antes, instalado())}")
    if saida:
        print("launcher output:\n" + textwrap.indent(saida, "  "))
    if tela:
        print(f"screenshot:        {tela}")


if __name__ == "__main__":
    main()
