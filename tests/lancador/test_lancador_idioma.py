import os

import pytest

import lancador


def conteudo(pasta):
    return sorted(os.listdir(pasta))


# --- login_language -----------------------------------------------------------------

LEITURAS = [
    # only the exact code, whitespace around it aside, selects Portuguese
    (b"pt", "pt"),
    (b"pt\n", "pt"),
    (b"pt\r\n", "pt"),
    (b" pt ", "pt"),
    (b"\t pt \n\n", "pt"),
    (b"en", "en"),
    (b"PT", "en"),
    (b"pt-BR", "en"),
    (b"p t", "en"),
    (b"", "en"),
    # a byte-order mark is neither whitespace nor removed
    (b"\xef\xbb\xbfpt", "en"),
    # not UTF-8
    (b"\xffpt", "en"),
    (b"pt\xc3", "en"),
]


@pytest.mark.parametrize("dados, esperado", LEITURAS)
def test_login_language_reads_the_file(tmp_path, dados, esperado):
    (tmp_path / "idioma.txt").write_bytes(dados)
    assert lancador.login_language(tmp_path) == esperado
    assert lancador.login_language(root=str(tmp_path)) == esperado


def test_login_language_without_file_is_english(tmp_path):
    assert lancador.login_language(tmp_path) == "en"
    assert lancador.login_language(tmp_path / "nao_existe") == "en"


def test_login_language_with_folder_in_place_of_file_is_english(tmp_path):
    (tmp_path / "idioma.txt").mkdir()
    assert lancador.login_language(tmp_path) == "en"


def test_login_language_ignores_leftover_temporary_files(tmp_path):
    (tmp_path / ".idioma-abc123.tmp").write_bytes(b"pt")
    assert lancador.login_language(tmp_path) == "en"
    (tmp_path / "idioma.txt").write_bytes(b"pt")
    (tmp_path / ".idioma-def456.tmp").write_bytes(b"en")
    assert lancador.login_language(tmp_path) == "pt"


def test_login_language_root_that_is_no_path_raises_type_error():
    with pytest.raises(TypeError):
        lancador.login_language(5)


# --- save_login_language --------------------------------------------------------------

@pytest.mark.parametrize(
    "lang, dados",
    [("pt", b"pt"), ("en", b"en"), ("PT", b"en"), ("pt-BR", b"en"), ("", b"en"), (None, b"en")],
)
def test_save_login_language_writes_two_bytes(tmp_path, lang, dados):
    assert lancador.save_login_language(tmp_path, lang) is None
    assert (tmp_path / "idioma.txt").read_bytes() == dados
    assert conteudo(tmp_path) == ["idioma.txt"]


def test_save_login_language_replaces_and_reads_back(tmp_path):
    (tmp_path / "idioma.txt").write_bytes(b"en\n")
    lancador.save_login_language(root=str(tmp_path), lang="pt")
    assert (tmp_path / "idioma.txt").read_bytes() == b"pt"
    assert lancador.login_language(tmp_path) == "pt"
    lancador.save_login_language(tmp_path, "en")
    assert (tmp_path / "idioma.txt").read_bytes() == b"en"
    assert conteudo(tmp_path) == ["idioma.txt"]


def test_save_login_language_in_a_missing_root_fails_and_creates_nothing(tmp_path):
    with pytest.raises(FileNotFoundError):
        lancador.save_login_language(tmp_path / "nao_existe", "pt")
    assert conteudo(tmp_path) == []

