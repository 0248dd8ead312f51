"""What an `except` clause does with an error."""


def pego_por(erro, classe):
    """Whether `except classe` catches `erro` when it is raised."""
    try:
        raise erro
    except classe as pego:
        return pego is erro
    except BaseException:
        return False
