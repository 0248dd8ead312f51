"""TEST-ONLY signing key. Never use it to sign a real release.

Its public half is the default of the build setting QUORV_PUBLICA_ATUALIZACAO,
so that a fresh build accepts manifests that the tests and the demo sign with
this key. A release build sets its own public key and never sees this file.
"""
import base64

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

# 32-byte Ed25519 seed and its public key, standard base64.
PRIVADA = "eXo1IaqnMwcGnmzx6OGHRB3Qz1fdJCK/8ZzHO24G0ic="
PUBLICA = "5zcEIVBNFZ2YfvMecbXiGycrLTPlqEmOCAzDzfVzrtI="


def chave_privada() -> Ed25519PrivateKey:
    return Ed25519PrivateKey.from_private_bytes(base64.b64decode(PRIVADA))


def assinar(dados: bytes) -> bytes:
    """The 64-byte Ed25519 signature of `dados` with the test key."""
    return chave_privada().sign(dados)


def outra_publica() -> str:
    """The public key, standard base64, of a key that signs nothing here."""
    outra = Ed25519PrivateKey.from_private_bytes(bytes(range(32))).public_key()
    return base64.b64encode(outra.public_bytes(Encoding.Raw, PublicFormat.Raw)).decode("ascii")
