import pytest

import lancador
from apoio.troca import ANTIGA, arquivos_da_versao, colocar


@pytest.fixture
def servidor(servidor, monkeypatch):
    """The local update server stand-in, bound as the server lancador posts to."""
    monkeypatch.setattr(lancador, "SERVIDOR_ATUALIZACAO", servidor.url)
    return servidor


@pytest.fixture
def sem_pausa(monkeypatch):
    """Moves retried without the real pause."""
    monkeypatch.setattr(lancador, "PAUSA_MOVER_S", 0)


@pytest.fixture
def raiz_antiga(raiz):
    """An installation root holding the whole release ANTIGA."""
    colocar(raiz, arquivos_da_versao(ANTIGA))
    return raiz
