"""Times a clean build of the whole project: CPU (user+sys, children included) and wall.

Run from anywhere:  /usr/bin/python3 tests/bench/bench_construcao.py [--jobs N]
Configures the project into a throwaway folder as scripts/comum.sh does
(RelWithDebInfo unless --tipo says otherwise), builds it with N parallel jobs
(default: the CPUs this process may run on) and prints the configure and build
figures. With --objetos it also lists the slowest compilations. A benchmark,
not a test: it never fails on its figures, only when the build itself fails.
"""
import argparse
import os
import resource
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

RAIZ = Path(__file__).resolve().parents[2]

# Run in place of the compiler when --objetos is given: appends
# "<seconds of CPU> <object>" for each compilation to the file in
# QUORV_BENCH_REGISTRO.
MEDIDOR = """\
import os, resource, subprocess, sys
args = sys.argv[1:]
r = subprocess.call(args)
u = resource.getrusage(resource.RUSAGE_CHILDREN)
saida = args[args.index("-o") + 1] if "-o" in args else "?"
with open(os.environ["QUORV_BENCH_REGISTRO"], "a") as f:
    f.write(f"{u.ru_utime + u.ru_stime:.3f} {saida}\\n")
sys.exit(r)
"""


def cpu_filhos():
    """User+sys seconds of every child waited for so far (and their own children)."""
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime


def medir(comando, **kw):
    """Runs `comando`; returns (CPU seconds, wall seconds). Exits if it fails."""
    cpu0, t0 = cpu_filhos(), time.perf_counter()
    r = subprocess.run(comando, **kw)
    parede, cpu = time.perf_counter() - t0, cpu_filhos() - cpu0
    if r.returncode != 0:
        sys.exit(f"failed ({r.returncode}): {shlex.join(map(str, comando))}")
    return cpu, parede


def objeto(saida):
    """'target: file.o' for an object path such as CMakeFiles/alvo.dir/sub/file.o."""
    antes, dir_, depois = saida.partition(".dir/")
    return f"{Path(antes).name}: {depois}" if dir_ else Path(saida).name


def main():
    args = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    args.add_argument("jobs_pos", nargs="?", type=int, metavar="JOBS", help="same as --jobs")
    args.add_argument("-j", "--jobs", type=int, help="parallel build jobs (default: nproc)")
    args.add_argument("--tipo", default="RelWithDebInfo", help="CMAKE_BUILD_TYPE")
    args.add_argument("-D", dest="definicoes", action="append", default=[], metavar="VAR=VALUE",
                      help="extra cache setting for configure (repeatable)")
    args.add_argument("--objetos", type=int, nargs="?", const=12, default=0, metavar="N",
                      help="also list the N slowest compilations (default 12)")
    args.add_argument("--pasta", type=Path, help="build here (must not exist) and keep it")
    opcoes = args.parse_args()
    jobs = opcoes.jobs or opcoes.jobs_pos or len(os.sched_getaffinity(0))

    if opcoes.pasta:
        build = opcoes.pasta.resolve()
        if build.exists():
            sys.exit(f"{build} exists: the build must start from an empty folder")
        temporaria = None
    else:
        temporaria = tempfile.mkdtemp(prefix="quorv-bench-construcao-")
        build = Path(temporaria) / "build"
    build.mkdir(parents=True)

    configurar = ["cmake", "-S", str(RAIZ), "-B", str(build), f"-DCMAKE_BUILD_TYPE={opcoes.tipo}"]
    configurar += [f"-D{d}" for d in opcoes.definicoes]
    ambiente = dict(os.environ)
    registro = None
    if opcoes.objetos:
        medidor = build / "bench-medir.py"
        medidor.write_text(MEDIDOR)
        registro = build / "bench-objetos.txt"
        registro.write_text("")
        ambiente["QUORV_BENCH_REGISTRO"] = str(registro)
        configurar.append(f"-DCMAKE_CXX_COMPILER_LAUNCHER={sys.executable};{medidor}")

    carga = os.getloadavg()[0]
    try:
        cfg_cpu, cfg_parede = medir(configurar, stdout=subprocess.DEVNULL, env=ambiente)
        cpu, parede = medir(["cmake", "--build", str(build), f"-j{jobs}"],
                            stdout=subprocess.DEVNULL, env=ambiente)

        print(f"clean build of {RAIZ} ({opcoes.tipo}), jobs: {jobs}, CPUs: {os.cpu_count()}, "
              f"load average before: {carga:.1f}")
        print(f"configure  CPU {cfg_cpu:7.1f} s   wall {cfg_parede:6.1f} s")
        print(f"build      CPU {cpu:7.1f} s   wall {parede:6.1f} s")
        print(f"total      CPU {cfg_cpu + cpu:7.1f} s   wall {cfg_parede + parede:6.1f} s")
        if registro:
            linhas = [l.split(" ", 1) for l in registro.read_text().splitlines()]
            medidas = sorted(((float(s), objeto(o)) for s, o in linhas), reverse=True)
            soma = sum(s for s, _ in medidas)
            print(f"compilations: {len(medidas)}, CPU {soma:.1f} s (the figures above include "
                  "the timing wrapper); slowest:")
            for s, nome in medidas[:opcoes.objetos]:
                print(f"  {s:6.1f} s  {nome}")
    finally:
        if temporaria:
            shutil.rmtree(temporaria, ignore_errors=True)


if __name__ == "__main__":
    main()
