import os

import pytest

import lancador


@pytest.fixture
def raiz(tmp_path):
    """An empty installation root: these functions need no _lancador."""
    return tmp_path


def gravar(raiz, relativo, dados):
    arquivo = raiz / relativo
    arquivo.parent.mkdir(parents=True, exist_ok=True)
    arquivo.write_bytes(dados)


def lista(raiz):
    return (raiz / "_versoes" / "ruins.json").read_bytes()


# --- versao_instalada ---------------------------------------------------------------

VERSOES_DO_ARQUIVO = [
    (b"M18.40", "M18.40"),
    (b"M18.40\n", "M18.40"),
    (b"  M18.40 \t\r\nx\r\n", "M18.40"),
    # a lone CR ends the line as well
    (b"M18.40\rpublicada 5", "M18.40"),
    # no line end: the whole text
    (b" M18.40 x ", "M18.40 x"),
    # the form is not checked
    (b"qualquer coisa", "qualquer coisa"),
    # line 1 is the version even when it looks like a publication line
    (b"publicada 5\nM18.40", "publicada 5"),
    # a byte-order mark stays part of the version
    (b"\xef\xbb\xbfM18.40", "\ufeffM18.40"),
    (b"vers\xc3\xa3o", "versão"),
    # no version known, and no fallback
    (b"", None),
    (b"\nM18.40", None),
    (b"  \t \r\nM18.40", None),
]


@pytest.mark.parametrize("dados, esperado", VERSOES_DO_ARQUIVO)
def test_versao_instalada_is_the_first_line(raiz, dados, esperado):
    gravar(raiz, "VERSAO.txt", dados)
    gravar(raiz, "velquintor/__init__.py", b'MARCO = "M1.1"\n')
    assert lancador.versao_instalada(raiz) == esperado
    assert lancador.versao_instalada(raiz=str(raiz)) == esperado


MARCOS = [
    (b'MARCO = "M18.40"\n', "M18.40"),
    (b"MARCO = 'M18.40'\n", "M18.40"),
    (b"MARCO='M18.40'", "M18.40"),
    # the two quotation marks need not match
    (b"MARCO = \"M18.40'", "M18.40"),
    # whitespace includes line ends
    (b'MARCO\n=\n"M18.40"', "M18.40"),
    (b'"""Pacote."""\nimport os\nMARCO = "M18.40"\nMARCO = "M9.9"\n', "M18.40"),
    (b'x = 1\r\nMARCO = "M18.40"\r\n', "M18.40"),
    (b'x = 1\rMARCO = "M18.40"\r', "M18.40"),
    # the captured text is not stripped
    (b'MARCO = " M18.40 "', " M18.40 "),
    # only at the very start of a line
    (b'  MARCO = "M18.40"', None),
    (b'# MARCO = "M18.40"', None),
    (b'MARCOS = "M18.40"', None),
    (b'MARCO = ""', None),
    (b"MARCO = M18.40", None),
    (b"", None),
    # not UTF-8
    (b'MARCO = "M18.40" # \xff', None),
]


@pytest.mark.parametrize("dados, esperado", MARCOS)
def test_versao_instalada_falls_back_to_marco(raiz, dados, esperado):
    gravar(raiz, "velquintor/__init__.py", dados)
    assert lancador.versao_instalada(raiz) == esperado


def test_versao_instalada_falls_back_when_version_file_is_a_folder(raiz):
    (raiz / "VERSAO.txt").mkdir()
    gravar(raiz, "velquintor/__init__.py", b'MARCO = "M18.40"\n')
    assert lancador.versao_instalada(raiz) == "M18.40"


def test_versao_instalada_without_either_file_is_none(raiz):
    assert lancador.versao_instalada(raiz) is None
    (raiz / "velquintor" / "__init__.py").mkdir(parents=True)
    assert lancador.versao_instalada(raiz) is None


def test_versao_instalada_raises_for_a_version_file_that_is_not_utf8(raiz):
    gravar(raiz, "VERSAO.txt", b"M18.40\xff\n")
    gravar(raiz, "velquintor/__init__.py", b'MARCO = "M18.40"\n')
    with pytest.raises(UnicodeDecodeError):
        lancador.versao_instalada(raiz)


# --- publicacao_instalada -------------------------------------------------------------

PUBLICACOES = [
    (b"M18.40", None),
    (b"M18.40\npublicada 0", 0),
    (b"M18.40\r\nx\r\n  publicada   1800000000  \r\n", 1800000000),
    (b"M18.40\n\n\n\npublicada\t7\n", 7),
    (b"M18.40\npublicada 0012", 12),
    # the first publication line after line 1 wins
    (b"M18.40\npublicada 5\npublicada 6", 5),
    # line 1 never counts
    (b"publicada 5\nM18.40", None),
    (b"publicada 5", None),
    # not the exact form
    (b"M18.40\nPublicada 5", None),
    (b"M18.40\npublicada=5", None),
    (b"M18.40\npublicada +5", None),
    (b"M18.40\npublicada -5", None),
    (b"M18.40\npublicada 5 x", None),
    (b"M18.40\npublicada 5.0", None),
    (b"M18.40\npublicada5", None),
    # not UTF-8
    (b"M18.40\npublicada 5\n\xff", None),
]


@pytest.mark.parametrize("dados, esperado", PUBLICACOES)
def test_publicacao_instalada(raiz, dados, esperado):
    gravar(raiz, "VERSAO.txt", dados)
    resultado = lancador.publicacao_instalada(raiz=str(raiz))
    assert resultado == esperado and type(resultado) is type(esperado)


def test_publicacao_instalada_without_file_is_none(raiz):
    assert lancador.publicacao_instalada(raiz) is None
    (raiz / "VERSAO.txt").mkdir()
    assert lancador.publicacao_instalada(raiz) is None


def test_publicacao_instalada_raises_for_digits_int_refuses(raiz):
    gravar(raiz, "VERSAO.txt", "M18.40\npublicada 1\u00b2\n".encode())
    with pytest.raises(ValueError):
        lancador.publicacao_instalada(raiz)


# --- identidade -----------------------------------------------------------------------

IDENTIDADES = [
    ("M18.40", 1800000000, "M18.40@1800000000"),
    ("M18.40", None, "M18.40"),
    ("M18.40", 0, "M18.40"),
    (None, 1800000000, None),
    (None, None, None),
    ("", 5, ""),
    ("M1.2", "7", "M1.2@7"),
]


@pytest.mark.parametrize("versao, publicada, esperado", IDENTIDADES)
def test_identidade(versao, publicada, esperado):
    assert lancador.identidade(versao, publicada) == esperado
    assert lancador.identidade(versao=versao, publicada=publicada) == esperado


def test_identidade_format_error_passes_through():
    class Recusa(str):
        def __format__(self, especificacao):
            raise ValueError("no format")

    with pytest.raises(ValueError, match="no format"):
        lancador.identidade(Recusa("M1.0"), 5)


def test_identidade_publicada_defaults_to_none():
    assert lancador.identidade("M18.40") == "M18.40"


def test_identidade_returns_the_version_object_unchanged():
    versao = "M18.40"
    assert lancador.identidade(versao, 0) is versao


@pytest.mark.parametrize(
    "arquivos, esperado",
    [
        ({"VERSAO.txt": b"M18.40\nx\npublicada 1800000000\n"}, "M18.40@1800000000"),
        ({"VERSAO.txt": b"M18.40\npublicada 0\n"}, "M18.40"),
        ({"VERSAO.txt": b"M18.40\n"}, "M18.40"),
        ({"velquintor/__init__.py": b'MARCO = "M18.40"\n'}, "M18.40"),
        ({}, None),
    ],
)
def test_identidade_instalada(raiz, arquivos, esperado):
    for relativo, dados in arquivos.items():
        gravar(raiz, relativo, dados)
    assert lancador.identidade_instalada(raiz=raiz) == esperado


def test_identidade_instalada_uses_the_functions_bound_at_call_time(raiz, monkeypatch):
    monkeypatch.setattr(lancador, "versao_instalada", lambda raiz: "M2.0")
    monkeypatch.setattr(lancador, "publicacao_instalada", lambda raiz: 9)
    assert lancador.identidade_instalada(raiz) == "M2.0@9"


# --- ruins ----------------------------------------------------------------------------

RUINS = [
    (b"[]", set()),
    (b'["M18.40@1800000000"]', {"M18.40@1800000000"}),
    (b'["a", "a", "b"]', {"a", "b"}),
    (b'{"a": 1}', {"a"}),
    (b'["\\u00e7"]', {"\u00e7"}),
    # unreadable lists count as empty
    (b"", set()),
    (b"[", set()),
    (b"\xff[]", set()),
    # JSON the launcher never writes: only the texts of a list count
    (b'[1, "a", null, true, ["b"], {"c": 1}, 2.5]', {"a"}),
    (b'[["a"]]', set()),
    (b"5", set()),
    (b"true", set()),
    (b"null", set()),
    (b'"ab"', set()),
]


@pytest.mark.parametrize("dados, esperado", RUINS)
def test_ruins_reads_the_list(raiz, dados, esperado):
    gravar(raiz, "_versoes/ruins.json", dados)
    resultado = lancador.ruins(raiz=str(raiz))
    assert type(resultado) is set and resultado == esperado


def test_ruins_without_list_is_empty(raiz):
    assert lancador.ruins(raiz) == set()
    (raiz / "_versoes" / "ruins.json").mkdir(parents=True)
    assert lancador.ruins(raiz) == set()



# --- marcar_ruim ----------------------------------------------------------------------

def test_marcar_ruim_creates_the_folder_and_the_list(raiz):
    assert lancador.marcar_ruim(raiz, "M18.40@1800000000") is None
    assert lista(raiz) == b'["M18.40@1800000000"]'
    assert os.listdir(raiz / "_versoes") == ["ruins.json"]


def test_marcar_ruim_twice_with_the_same_entry_writes_the_same_bytes(raiz):
    lancador.marcar_ruim(raiz, "M18.40@1800000000")
    lancador.marcar_ruim(raiz=str(raiz), versao="M18.40@1800000000")
    assert lista(raiz) == b'["M18.40@1800000000"]'


def test_marcar_ruim_keeps_the_list_sorted_bare_version_first(raiz):
    lancador.marcar_ruim(raiz, "M18.40@1800000000")
    lancador.marcar_ruim(raiz, "M9.1")
    lancador.marcar_ruim(raiz, "M18.40")
    assert lista(raiz) == b'["M18.40", "M18.40@1800000000", "M9.1"]'
    assert lancador.ruins(raiz) == {"M18.40", "M18.40@1800000000", "M9.1"}


def test_marcar_ruim_escapes_characters_outside_ascii(raiz):
    lancador.marcar_ruim(raiz, "vers\u00e3o")
    assert lista(raiz) == b'["vers\\u00e3o"]'


@pytest.mark.parametrize("antes, esperado", [
    (b"[", b'["M18.40"]'),
    (b"", b'["M18.40"]'),
    (b"\xff", b'["M18.40"]'),
    (b'{"M1.0": 1}', b'["M1.0", "M18.40"]'),
    # other entries are dropped, the texts kept in the usual form
    (b'[1, "M9.1", null, ["b"]]', b'["M18.40", "M9.1"]'),
    (b"5", b'["M18.40"]'),
    (b"null", b'["M18.40"]'),
])
def test_marcar_ruim_over_an_unreadable_or_odd_list(raiz, antes, esperado):
    gravar(raiz, "_versoes/ruins.json", antes)
    lancador.marcar_ruim(raiz, "M18.40")
    assert lista(raiz) == esperado
    assert os.listdir(raiz / "_versoes") == ["ruins.json"]


def test_marcar_ruim_where_versoes_is_a_file_raises(raiz):
    gravar(raiz, "_versoes", b"")
    with pytest.raises(FileExistsError):
        lancador.marcar_ruim(raiz, "M18.40")


def test_list_location_is_read_from_the_module_at_call_time(raiz, monkeypatch):
    monkeypatch.setattr(lancador, "VERSOES", "_outra")
    monkeypatch.setattr(lancador, "RUINS", "lista.json")
    lancador.marcar_ruim(raiz, "M18.40")
    assert (raiz / "_outra" / "lista.json").read_bytes() == b'["M18.40"]'
    assert lancador.ruins(raiz) == {"M18.40"}
    assert not (raiz / "_versoes").exists()
