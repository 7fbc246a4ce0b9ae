"""Download manifests as the game server streams them, written from the manifest format of
docs/PROTOCOL.md: u16 count, u32 first id, then one code per further id (0..253: the id is the
previous one + b + 1; 254 and a u16 u: + u + 255; 255 and a u32 d: + d)."""
import struct

PIECE_BYTES = 8  # data messages carry small pieces, so a manifest takes several


def encode(ids):
    """The buffer of a set of ids (sorted, duplicates dropped)."""
    ids = sorted(set(ids))
    if not ids:
        return struct.pack('<H', 0)
    if len(ids) > 0xFFFF or ids[0] < 0 or ids[-1] > 0xFFFFFFFF:
        raise ValueError('manifest ids: at most 65535 ids from 0 to 2^32-1')
    out = bytearray(struct.pack('<HI', len(ids), ids[0]))
    for previous, current in zip(ids, ids[1:]):
        step = current - previous
        if step <= 254:
            out.append(step - 1)
        elif step - 255 <= 0xFFFF:
            out += struct.pack('<BH', 254, step - 255)
        else:
            out += struct.pack('<BI', 255, step)
    return bytes(out)


def messages(kind, mission, version, ids):
    """[(message id, field values)] of one manifest: the composite phase empty, the file phase
    holding ids in pieces, then the completion."""
    data = encode(ids)
    out = [(0x197, [0]), (0x195, [list(encode([]))]), (0x197, [1])]
    out += [(0x195, [list(data[i:i + PIECE_BYTES])]) for i in range(0, len(data), PIECE_BYTES)]
    out.append((0x196, [kind, mission, version]))
    return out
