"""The launcher's flow, with recording stand-ins around a real installation root.

The installed release, its identity and the bad-release list are the module's
own; recovery, rollback, the update client and the controller's start are
stand-ins that record their calls into one list.
"""
import json

import pytest

import lancador
from apoio import pacotes
from apoio.instalacao import arquivos_da_raiz, criar_instalacao, gravar_versao, instalar_runtime
from apoio.runtime import INTERPRETE
from apoio.servidor import CONSULTA, com_status

SemServidor = lancador.lc.SemServidor


class Cena:
    """One run of iniciar: the root, the stand-ins' script and what happened."""

    def __init__(self, raiz, monkeypatch):
        self.raiz = raiz
        self.chamadas = []
        self.avisos = []
        self.progresso = []
        self.recuperacao = "limpa"  # a result, or an error to raise
        self.atualizacao = None  # None: no newer release; ("M18.41", 1800000000); or an error
        self.anterior = None  # what reverter restores: (versao, publicada), or None
        self.aberturas = [True]
        (raiz / "velquintor").mkdir(parents=True)
        (raiz / "velquintor" / "__init__.py").write_text('MARCO = "M18.40"\n')
        gravar_versao(raiz, "M18.40", 1700000000)
        monkeypatch.setattr(lancador, "recuperar_instalacao", self._recuperar, raising=False)
        monkeypatch.setattr(lancador, "reverter", self._reverter, raising=False)
        identidade = lancador.identidade_instalada
        monkeypatch.setattr(
            lancador, "identidade_instalada",
            lambda raiz: self._anotar("identidade_instalada", raiz) or identidade(raiz))

    def _anotar(self, *chamada):
        self.chamadas.append(chamada)

    def _recuperar(self, raiz):
        self._anotar("recuperar_instalacao", raiz)
        if isinstance(self.recuperacao, BaseException):
            raise self.recuperacao
        return self.recuperacao

    def _reverter(self, raiz, ruim_ident=None):
        self._anotar("reverter", raiz, ruim_ident)
        if self.anterior is None:
            return False
        gravar_versao(raiz, *self.anterior)
        return True

    def atualizar(self, ao_progresso=None):
        self._anotar("atualizar", ao_progresso)
        if isinstance(self.atualizacao, BaseException):
            raise self.atualizacao
        if self.atualizacao is None:
            return lancador.versao_instalada(self.raiz), False
        gravar_versao(self.raiz, *self.atualizacao)
        return self.atualizacao[0], True

    def avisar(self, texto):
        self._anotar("avisar", texto)
        self.avisos.append(texto)

    def abrir(self, raiz):
        self._anotar("abrir", raiz, lancador.versao_instalada(raiz))
        resultado = self.aberturas.pop(0)
        if isinstance(resultado, BaseException):
            raise resultado
        return resultado

    def iniciar(self, idioma="pt", com_progresso=True, raiz=None):
        return lancador.iniciar(
            raiz=self.raiz if raiz is None else raiz, atualizador=self, abrir=self.abrir,
            avisar=self.avisar,
            ao_progresso=self.progresso.append if com_progresso else None, idioma=idioma)

    def nomes(self):
        return [c[0] for c in self.chamadas if c[0] != "avisar"]

    def ruins(self):
        return lancador.ruins(self.raiz)


@pytest.fixture
def cena(tmp_path, monkeypatch):
    return Cena(tmp_path / "raiz", monkeypatch)


def texto(chave, **valores):
    return lancador.login_text("pt", chave, **valores)


ABRINDO_M18_40 = texto("opening", version="M18.40")


# --- recovery --------------------------------------------------------------------

# "limpa" with no newer release is the plain run: the installed release opens.
@pytest.mark.parametrize("resultado", ["limpa", None, "", "RESTAURADA"])
def test_recovery_results_other_than_restaurada_show_nothing(cena, resultado):
    cena.recuperacao = resultado
    assert cena.iniciar() == "aberto M18.40"
    assert cena.avisos == []
    assert cena.progresso == [ABRINDO_M18_40]
    assert cena.nomes() == ["recuperar_instalacao", "atualizar", "abrir"]


def test_restored_installation_is_told_then_the_run_goes_on(cena):
    cena.recuperacao = "restaurada"
    assert cena.iniciar() == "aberto M18.40"
    assert cena.avisos == [texto("restored")]
    assert cena.nomes() == ["recuperar_instalacao", "atualizar", "abrir"]


@pytest.mark.parametrize("erro", [lancador.ErroDiarioRecuperacao("diario"),
                                  type("Derivado", (lancador.ErroDiarioRecuperacao,), {})()])
def test_untrusted_journal_blocks_the_run(cena, erro):
    cena.recuperacao = erro
    assert cena.iniciar() == "recuperacao_bloqueada"
    assert cena.avisos == [texto("recovery_blocked")]
    assert cena.progresso == []
    assert cena.nomes() == ["recuperar_instalacao"]


@pytest.mark.parametrize("erro", [OSError("disco"), lancador.ErroPacote("pacote"), KeyError("k")])
def test_other_recovery_errors_pass_to_the_caller(cena, erro):
    cena.recuperacao = erro
    with pytest.raises(type(erro)) as info:
        cena.iniciar()
    assert info.value is erro
    assert cena.avisos == []
    assert cena.nomes() == ["recuperar_instalacao"]


# --- the update ------------------------------------------------------------------

def test_fresh_release_opens_as_updated(cena):
    cena.atualizacao = ("M18.41", 1800000000)
    assert cena.iniciar() == "aberto M18.41 (atualizado)"
    assert cena.progresso == [texto("opening", version="M18.41")]
    assert cena.chamadas[-1] == ("abrir", cena.raiz, "M18.41")


# (error raised by the update, message shown, result)
ERROS_DA_ATUALIZACAO = [
    (SemServidor("sem resposta"), "offline", "aberto M18.40"),
    (type("SemServidorDerivado", (SemServidor,), {})(), "offline", "aberto M18.40"),
    (lancador.ErroPacote("assinatura"), "update_error", "aberto M18.40"),
    # a journal that cannot be trusted is a package error here
    (lancador.ErroDiarioRecuperacao("diario"), "update_error", "aberto M18.40"),
    (OSError("disco cheio"), "write_error", "aberto M18.40"),
    (PermissionError("preso"), "write_error", "aberto M18.40"),
]


@pytest.mark.parametrize("erro, chave, resultado", ERROS_DA_ATUALIZACAO)
def test_update_errors_open_the_installed_release(cena, erro, chave, resultado):
    cena.atualizacao = erro
    assert cena.iniciar() == resultado
    assert cena.avisos == [texto(chave)]
    assert cena.progresso == [ABRINDO_M18_40]
    assert cena.nomes()[-1] == "abrir"


def test_refused_download_ends_the_run_unopened(cena):
    cena.atualizacao = lancador.ErroAutenticacaoPacote("recusado")
    assert cena.iniciar() == "sem_autorizacao"
    assert cena.avisos == [texto("unknown", code="session")]
    assert "(session)" in cena.avisos[0]
    assert cena.progresso == []
    assert "abrir" not in cena.nomes()


def test_write_error_reads_the_installed_version_again(cena, monkeypatch):
    def metade(ao_progresso=None):
        gravar_versao(cena.raiz, "M18.41", 1800000000)
        raise PermissionError("preso no meio")

    monkeypatch.setattr(cena, "atualizar", metade)
    cena.aberturas = [False]
    assert cena.iniciar() == "fechou_com_erro"
    assert cena.progresso == [texto("opening", version="M18.41")]
    # nothing was installed by this run, so nothing is rolled back
    assert cena.avisos == [texto("write_error"), texto("controller_error")]
    assert "reverter" not in cena.nomes()


def test_package_error_keeps_the_version_read_before_the_update(cena, monkeypatch):
    def metade(ao_progresso=None):
        gravar_versao(cena.raiz, "M18.41", 1800000000)
        raise lancador.ErroPacote("verificacao")

    monkeypatch.setattr(cena, "atualizar", metade)
    assert cena.iniciar() == "aberto M18.40"


@pytest.mark.parametrize("erro", [ValueError("valor"), KeyError("k"), RuntimeError("r")])
def test_other_update_errors_pass_to_the_caller(cena, erro):
    cena.atualizacao = erro
    with pytest.raises(type(erro)):
        cena.iniciar()
    assert cena.avisos == [] and cena.progresso == []
    assert "abrir" not in cena.nomes()


def test_sem_servidor_is_read_from_lc_when_the_flow_runs(cena, monkeypatch):
    class Outro(Exception):
        pass

    monkeypatch.setattr(lancador.lc, "SemServidor", Outro)
    cena.atualizacao = Outro("outro")
    assert cena.iniciar() == "aberto M18.40"
    assert cena.avisos == [texto("offline")]
    cena.atualizacao = SemServidor("antigo")
    with pytest.raises(SemServidor):
        cena.iniciar()


def erro_de_desempacotar(par):
    try:
        primeiro, segundo = par
    except (ValueError, TypeError) as erro:
        return type(erro), str(erro)


@pytest.mark.parametrize("par", [("M18.41",), ("M18.41", True, 1), 5, None, iter(())])
def test_update_answer_that_is_no_pair_passes_to_the_caller(cena, monkeypatch, par):
    tipo, mensagem = erro_de_desempacotar(par)
    monkeypatch.setattr(cena, "atualizar", lambda ao_progresso=None: par)
    with pytest.raises(tipo) as erro:
        cena.iniciar()
    assert str(erro.value) == mensagem


@pytest.mark.parametrize("recuperacao, atualizacao", [
    (lancador.ErroDiarioRecuperacao("diario"), None),
    ("limpa", SemServidor("caiu")),
    ("limpa", lancador.ErroPacote("assinatura")),
])
def test_a_message_that_fails_keeps_the_handled_error_as_context(cena, monkeypatch, recuperacao,
                                                                  atualizacao):
    cena.recuperacao, cena.atualizacao = recuperacao, atualizacao
    monkeypatch.setattr(cena, "avisar", lambda texto: {}["sem aviso"])
    with pytest.raises(KeyError) as erro:
        cena.iniciar()
    assert erro.value.__context__ is (atualizacao or recuperacao)


def test_update_gets_the_status_callback_unchanged(cena):
    cena.iniciar()
    assert cena.chamadas[1] == ("atualizar", cena.progresso.append)


def test_without_status_callback_no_opening_text(cena):
    assert cena.iniciar(com_progresso=False) == "aberto M18.40"
    assert cena.chamadas[1] == ("atualizar", None)


# --- the controller check --------------------------------------------------------

@pytest.mark.parametrize("estrago", ["sem_arquivo", "pasta", "sem_pacote"])
def test_missing_controller_package_opens_nothing(cena, estrago):
    init = cena.raiz / "velquintor" / "__init__.py"
    init.unlink()
    if estrago == "pasta":
        init.mkdir()
    elif estrago == "sem_pacote":
        (cena.raiz / "velquintor").rmdir()
    assert cena.iniciar() == "sem_controlador"
    assert cena.avisos == [texto("no_controller")]
    assert cena.progresso == []
    assert "abrir" not in cena.nomes()


def test_unknown_version_opens_with_an_empty_version(cena):
    (cena.raiz / "VERSAO.txt").unlink()
    (cena.raiz / "velquintor" / "__init__.py").write_text("")
    assert cena.iniciar(idioma="en") == "aberto None"
    assert cena.progresso == ["Opening Quorvane …"]


# --- open, and the rollback of a fresh release ----------------------------------

def test_first_open_fails_without_update_no_rollback(cena):
    cena.aberturas = [False]
    cena.anterior = ("M18.39", 1600000000)
    assert cena.iniciar() == "fechou_com_erro"
    assert cena.avisos == [texto("controller_error")]
    assert cena.nomes() == ["recuperar_instalacao", "atualizar", "abrir", "identidade_instalada"]
    assert cena.ruins() == set()


def test_first_open_fails_after_update_with_nothing_to_restore(cena):
    cena.atualizacao = ("M18.41", 1800000000)
    cena.aberturas = [False]
    assert cena.iniciar() == "fechou_com_erro"
    assert cena.chamadas[-2:] == [
        ("reverter", cena.raiz, "M18.41@1800000000"),
        ("avisar", texto("controller_error")),
    ]
    assert cena.ruins() == set()


# (restored release, second open, result, message)
REVERSOES = [
    (("M18.40", 1700000000), True, "revertido M18.41 -> M18.40",
     texto("reverted", version="M18.41", previous="M18.40")),
    (("M18.41", 1700000000), True, "revertido M18.41 -> M18.41",
     texto("reverted_same", version="M18.41")),
    (("M18.40", 1700000000), False, "revertido M18.41 -> M18.40 (também fechou com erro)",
     texto("reverted", version="M18.41", previous="M18.40")),
]


@pytest.mark.parametrize("anterior, segunda, resultado, aviso", REVERSOES)
def test_fresh_release_that_fails_is_rolled_back_and_marked(cena, anterior, segunda,
                                                            resultado, aviso):
    cena.atualizacao = ("M18.41", 1800000000)
    cena.anterior = anterior
    cena.aberturas = [False, segunda]
    assert cena.iniciar() == resultado
    assert cena.avisos == [aviso]
    # the opening text comes before the first open only
    assert cena.progresso == [texto("opening", version="M18.41")]
    assert cena.ruins() == {"M18.41@1800000000"}
    assert cena.chamadas[2:] == [
        ("abrir", cena.raiz, "M18.41"),
        ("identidade_instalada", cena.raiz),
        ("reverter", cena.raiz, "M18.41@1800000000"),
        ("avisar", aviso),
        ("abrir", cena.raiz, anterior[0]),
    ]


def test_result_text_holds_any_text_the_version_holds(cena, monkeypatch):
    monkeypatch.setattr(cena, "atualizar", lambda ao_progresso=None: ("M\udc80", True))
    assert cena.iniciar() == "aberto M\udc80 (atualizado)"


def test_rollback_without_identity_marks_the_version(cena, monkeypatch):
    monkeypatch.setattr(lancador, "identidade_instalada", lambda raiz: None)
    cena.atualizacao = ("M18.41", 1800000000)
    cena.anterior = ("M18.40", 1700000000)
    cena.aberturas = [False, True]
    assert cena.iniciar() == "revertido M18.41 -> M18.40"
    assert ("reverter", cena.raiz, "M18.41") in cena.chamadas
    assert cena.ruins() == {"M18.41"}


def test_error_of_the_second_open_comes_after_the_mark(cena):
    cena.atualizacao = ("M18.41", 1800000000)
    cena.anterior = ("M18.40", 1700000000)
    cena.aberturas = [False, FileNotFoundError("pythonw.exe")]
    with pytest.raises(FileNotFoundError):
        cena.iniciar()
    assert cena.ruins() == {"M18.41@1800000000"}
    assert lancador.versao_instalada(cena.raiz) == "M18.40"


def test_error_of_the_first_open_passes_to_the_caller(cena):
    cena.aberturas = [OSError("sem interpretador")]
    with pytest.raises(OSError):
        cena.iniciar()
    assert cena.avisos == []


# --- language, arguments and defaults --------------------------------------------

@pytest.mark.parametrize("idioma, lingua", [("pt", 1), ("en", 0), ("pt-BR", 0), ("PT", 0),
                                            (None, 0)])
def test_texts_come_in_the_flow_language(cena, idioma, lingua):
    cena.recuperacao = "restaurada"
    cena.atualizacao = SemServidor()
    cena.iniciar(idioma=idioma)
    tabela = lancador._LOGIN_TEXT
    assert cena.avisos == [tabela["restored"][lingua], tabela["offline"][lingua]]
    assert cena.progresso == [tabela["opening"][lingua].format(version="M18.40")]


def test_root_is_handed_on_as_a_path(cena):
    cena.iniciar(raiz=str(cena.raiz))
    assert {type(c[1]) for c in cena.chamadas if len(c) > 1 and c[0] != "atualizar"} == {
        type(cena.raiz)}


def test_collaborators_by_position(cena):
    avisos = []
    r = lancador.iniciar(cena.raiz, cena, cena.abrir, avisos.append, None, "en")
    assert r == "aberto M18.40"


def test_default_messages_go_to_standard_output(cena, capsys):
    cena.atualizacao = SemServidor()
    assert lancador.iniciar(cena.raiz, cena, abrir=cena.abrir) == "aberto M18.40"
    assert capsys.readouterr().out == texto("offline") + "\n"


def test_texts_are_looked_up_when_shown(cena, monkeypatch):
    tabela = dict(lancador._LOGIN_TEXT, opening=("open {version}", "abrir {version}"))
    monkeypatch.setattr(lancador, "_LOGIN_TEXT", tabela)
    cena.iniciar()
    assert cena.progresso == ["abrir M18.40"]


def test_default_open_starts_the_real_controller(tmp_path, monkeypatch):
    """iniciar without abrir: the abrir_controlador bound when the module was
    made starts the controller, also after the global is rebound."""
    raiz = criar_instalacao(tmp_path / "raiz", INTERPRETE)
    instalar_runtime(raiz, INTERPRETE, "pythonw.exe")
    monkeypatch.setattr(lancador, "abrir_controlador", None)

    class SemNovidade:
        def atualizar(self, ao_progresso=None):
            return lancador.versao_instalada(raiz), False

    assert lancador.iniciar(raiz, SemNovidade(), avisar=None) == "aberto M18.40"
    relatorio = json.loads((raiz / "relatorio.json").read_text())
    assert relatorio["nome"] == "__main__"
    assert relatorio["cwd"] == str(raiz)


# --- what a faulty server or release build sends: the installed release opens -------------

def resposta_crua(valor):
    """Answers the update query with exactly this JSON (bytes as they are)."""
    corpo = valor if isinstance(valor, bytes) else json.dumps(valor).encode()
    return com_status(200, corpo, "application/json")


def oferta(**campos):
    """An update answer offering M18.41, with `campos` replaced (None: left out)."""
    valor = {"atual": False, "versao": "M18.41", "publicada": 1800000100, "republicada": False,
             "tamanho": 4096, "manifesto": "x.y"}
    valor.update(campos)
    return {k: v for k, v in valor.items() if v is not None}


def estragado(versao, dados, chave):
    """Serves the package `dados` of `versao` with a manifest signed over it as
    it is: "offline" (the release key) or "simples" (the plain manifest)."""
    def montar(servidor, monkeypatch):
        if chave == "offline":
            manifesto = pacotes.manifesto_offline(dados, versao, 1800000100)
        else:
            monkeypatch.setattr(lancador, "PUBLICA_ATUALIZACAO", "")
            manifesto = pacotes.manifesto_simples(dados, versao)
        servidor.publicar(versao, 1800000100, dados=dados, manifesto=manifesto)
    return montar


def na_consulta(valor):
    def montar(servidor, monkeypatch):
        servidor.acoes[CONSULTA] = resposta_crua(valor)
    return montar


GRANDE = pacotes.pacote_grande("M18.41", 1800000100)
NAO_GZIP = b"this is no gzip data"

# (what the server sends, the message the flow shows or None)
ESTRAGOS = {
    "versao missing": (na_consulta({k: v for k, v in oferta().items() if k != "versao"}), None),
    "versao null": (na_consulta(dict(oferta(), versao=None)), None),
    "versao 1841": (na_consulta(oferta(versao=1841)), None),
    "versao true": (na_consulta(oferta(versao=True)), None),
    "versao a list": (na_consulta(oferta(versao=["M18.41"])), None),
    "versao an object": (na_consulta(oferta(versao={"M18.41": 1})), None),
    "JSON nested 200000 deep": (na_consulta(b"[" * 200000 + b"]" * 200000), "offline"),
    "cut half-way, offline": (estragado("M18.41", pacotes.cortado(GRANDE), "offline"),
                              "update_error"),
    "cut half-way, plain": (estragado("M18.41", pacotes.cortado(GRANDE), "simples"),
                            "update_error"),
    "broken deflate, plain": (estragado("M18.41", pacotes.bloco_invalido(GRANDE), "simples"),
                              "update_error"),
    "not gzip, offline": (estragado("M18.41", NAO_GZIP, "offline"), "update_error"),
    "not gzip, plain": (estragado("M18.41", NAO_GZIP, "simples"), "update_error"),
    "version a/b": (estragado("a/b", pacotes.pacote("a/b", 1800000100), "simples"),
                    "update_error"),
}


@pytest.mark.parametrize("caso", ESTRAGOS)
def test_what_the_update_cannot_use_leaves_the_installed_release_to_open(tmp_path, monkeypatch,
                                                                         servidor, caso):
    montar, chave = ESTRAGOS[caso]
    raiz = criar_instalacao(tmp_path / "raiz", INTERPRETE)
    montar(servidor, monkeypatch)
    antes = arquivos_da_raiz(raiz, sem=("relatorio.json",))
    avisos = []
    resultado = lancador.iniciar(raiz, lancador.Atualizador(raiz), avisar=avisos.append)
    assert resultado == "aberto M18.40"
    assert avisos == ([] if chave is None else [texto(chave)])
    assert arquivos_da_raiz(raiz, sem=("relatorio.json",)) == antes
    assert json.loads((raiz / "relatorio.json").read_text())["nome"] == "__main__"


def test_a_size_that_is_no_number_shows_1_kb_and_the_update_goes_on(tmp_path, monkeypatch,
                                                                    servidor):
    raiz = criar_instalacao(tmp_path / "raiz", INTERPRETE)
    servidor.publicar("M18.41", 1800000100, tamanho="grande")
    progresso = []
    resultado = lancador.iniciar(raiz, lancador.Atualizador(raiz, idioma="en"), avisar=None,
                                 ao_progresso=progresso.append, idioma="en")
    assert resultado == "aberto M18.41 (atualizado)"
    assert progresso[0] == "Downloading version M18.41 (1 KB)…"
    assert lancador.versao_instalada(raiz) == "M18.41"
