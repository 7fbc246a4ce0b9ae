"""Key agreement and the stream cipher of the message connections (docs/PROTOCOL.md)."""

MIX = (0x6C1F3A95, 0x2B7E9D04, 0xD35A71C8, 0x8E04B6F2, 0x47C9E25B)
MASK = 0xFFFFFFFF


def _rol(x, n):
    return ((x << n) | (x >> (32 - n))) & MASK


def mix_key(key):
    """The 20-byte key after the mixing step: five little-endian words, each updated once."""
    buf = bytearray(20)
    for i, b in enumerate(key):
        buf[i] ^= b
    w = [int.from_bytes(buf[4 * k:4 * k + 4], 'little') for k in range(5)]
    for k in range(5):
        x = _rol(w[(k + 1) % 5], 30)
        y, z = w[(k + 2) % 5], w[(k + 3) % 5]
        choose = (x & y) | (~x & MASK & z)
        w[k] = (w[k] + _rol(w[(k + 4) % 5], 5) + choose + MIX[k]) & MASK
    return b''.join(v.to_bytes(4, 'little') for v in w)


class Rc4:
    """RC4 keyed with the mixed 20-byte key; the state runs on across calls."""

    def __init__(self, key):
        if len(key) > 20:
            raise ValueError('key longer than 20 bytes')
        k = mix_key(key)
        s = list(range(256))
        j = 0
        for i in range(256):
            j = (j + s[i] + k[i % 20]) & 255
            s[i], s[j] = s[j], s[i]
        self.s, self.i, self.j = s, 0, 0

    def copy(self):
        other = Rc4.__new__(Rc4)
        other.s, other.i, other.j = list(self.s), self.i, self.j
        return other

    def apply(self, data):
        s, i, j = self.s, self.i, self.j
        out = bytearray(len(data))
        for n, b in enumerate(data):
            i = (i + 1) & 255
            j = (j + s[i]) & 255
            s[i], s[j] = s[j], s[i]
            out[n] = b ^ s[(s[i] + s[j]) & 255]
        self.i, self.j = i, j
        return bytes(out)


def parse_blob(blob):
    """(g, p, S) of a 136-byte version-1 key blob."""
    if len(blob) != 136 or int.from_bytes(blob[0:4], 'little') != 1:
        raise ValueError('not a version-1 key blob')
    return (int.from_bytes(blob[4:8], 'little'), int.from_bytes(blob[8:72], 'little'),
            int.from_bytes(blob[72:136], 'little'))


def le_words(value):
    """A number as little-endian bytes of whole 32-bit words, no leading zero words."""
    n = (value.bit_length() + 31) // 32
    return value.to_bytes(4 * n, 'little')


def shared_key(client_public, s, p):
    """The first 20 bytes of P^s mod p, zero-filled."""
    return (le_words(pow(client_public, s, p)) + bytes(20))[:20]
