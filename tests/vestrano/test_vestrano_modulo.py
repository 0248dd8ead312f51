import http.client
import json
import subprocess
import sys
import textwrap
import urllib.error

import vestrano
from apoio import construcao
from apoio.excecoes import pego_por


def rodar(codigo):
    """Runs `codigo` in a fresh interpreter that finds the built modules; its JSON output."""
    prefixo = f"import sys; sys.path.insert(0, {str(construcao.LANCADOR)!r})\n"
    feito = subprocess.run(
        [sys.executable, "-I", "-c", prefixo + textwrap.dedent(codigo)],
        capture_output=True, text=True, timeout=60,
    )
    assert feito.returncode == 0, feito.stderr
    return json.loads(feito.stdout)


def test_initialisation_makes_the_public_names():
    saida = rodar(
        """
        import json, vestrano
        nomes = ["conferir_assinatura", "_conferir_puro", "_ponto", "_x", "_soma", "_vezes",
                 "_iguais", "conferir_passe", "_b64url", "transporte_http"]
        print(json.dumps({
            "chamaveis": all(callable(getattr(vestrano, n)) for n in nomes),
            "timeout": [vestrano.TIMEOUT_S, type(vestrano.TIMEOUT_S).__name__],
            "bases": [b.__name__ for b in vestrano.SemServidor.__bases__],
            "modulo": vestrano.SemServidor.__module__,
            "proprios": sorted(vars(vestrano.SemServidor)),
            "constantes": [type(getattr(vestrano, n)).__name__
                           for n in ["_P", "_Q", "_D", "_SQRT_M1", "_GY", "_GX", "_G"]],
            "biblioteca_importada": "cryptography" in sys.modules,
        }))
        """
    )
    assert saida["chamaveis"]
    assert saida["timeout"] == [15, "int"]
    assert saida["bases"] == ["Exception"]
    assert saida["modulo"] == "vestrano"
    assert set(saida["proprios"]) <= {"__module__", "__doc__", "__weakref__", "__dict__"}
    assert saida["constantes"] == ["int"] * 6 + ["tuple"]
    # The library is imported by the verification, not by the module.
    assert saida["biblioteca_importada"] is False


def test_module_works_without_the_library():
    publica = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"
    sig = (
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
        "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"
    )
    saida = rodar(
        f"""
        import json
        sys.modules["cryptography"] = None
        import vestrano
        p, s = bytes.fromhex("{publica}"), bytes.fromhex("{sig}")
        print(json.dumps([vestrano.conferir_assinatura(p, b"", s),
                          vestrano.conferir_assinatura(p, b"x", s),
                          "cryptography.exceptions" in sys.modules]))
        """
    )
    assert saida == [True, False, False]


def test_sem_servidor_is_a_plain_exception_that_carries_one_text():
    classe = vestrano.SemServidor
    assert classe.__mro__ == (classe, Exception, BaseException, object)
    assert set(vars(classe)) <= {"__module__", "__doc__", "__weakref__", "__dict__"}
    erro = classe("no answer")
    assert erro.args == ("no answer",)
    assert str(erro) == "no answer"
    assert pego_por(erro, classe) and pego_por(erro, Exception)
    # The errors it stands for are its cause, not its bases.
    for estreita in (OSError, TimeoutError, ValueError, urllib.error.URLError,
                     http.client.HTTPException):
        assert not pego_por(erro, estreita), estreita
