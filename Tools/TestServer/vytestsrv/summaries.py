"""The character summaries the peer's accounts carry (docs/PROTOCOL.md, the test peer's `account
set ... characters=`).

A summary is the versioned record the client decodes for its selection page: version 6 is
`u16 version, u16 map, u32 server value, u32 appearance (profession in bits 20..23), 16-byte guild
id, u32 packed (bits 0-3 chapter, 4-8 level, 9 PvP, 10-13 secondary profession, 14 flag), u8 part
count, 4 reserved bytes, 5 bytes a part {u16 file id, u16 colour, u8 dye}`; version 3 has the same
head without the packed bits (zero) and the reserved bytes, and 4 bytes a part {u16, u16}.
"""
import struct

SERVER_VALUE = 0x6E657762
STATUS_RENAME = 107


def appearance(profession):
    return (profession & 0xF) << 20


def version6(map_id, look, chapter, level, pvp, secondary, parts, guild=bytes(16), flag=1):
    if len(parts) > 5 or len(guild) != 16:
        raise ValueError('a summary holds at most 5 parts and a 16-byte guild id')
    packed = (chapter & 0xF) | (level & 0x1F) << 4 | (1 if pvp else 0) << 9 | (secondary & 0xF) << 10 | \
        (1 if flag else 0) << 14
    head = struct.pack('<HHII', 6, map_id, SERVER_VALUE, look) + guild + struct.pack('<IB', packed, len(parts))
    return head + bytes(4) + b''.join(struct.pack('<HHB', f, c, d) for f, c, d in parts)


def version45(version, map_id, look, chapter, level, pvp, secondary, parts, guild=bytes(16)):
    """Versions 4 and 5: version 6's head with 4 bytes a part {u16, u16}; version 4 has no flag bit 14."""
    if len(parts) > 5 or len(guild) != 16 or version not in (4, 5):
        raise ValueError('a summary holds at most 5 parts and a 16-byte guild id')
    packed = (chapter & 0xF) | (level & 0x1F) << 4 | (1 if pvp else 0) << 9 | (secondary & 0xF) << 10
    if version == 5:
        packed |= 1 << 14
    head = struct.pack('<HHII', version, map_id, SERVER_VALUE, look) + guild + struct.pack('<IB', packed, len(parts))
    return head + bytes(4) + b''.join(struct.pack('<HH', f, c) for f, c, _ in parts)


def version3(map_id, look, parts, guild=bytes(16)):
    if len(parts) > 5 or len(guild) != 16:
        raise ValueError('a summary holds at most 5 parts and a 16-byte guild id')
    head = struct.pack('<HHII', 3, map_id, SERVER_VALUE, look) + guild + struct.pack('<IB', 0, len(parts))
    return head + b''.join(struct.pack('<HH', f, c) for f, c, _ in parts)


# What the client's decoded summary holds after construction, and again after a failed decode.
DEFAULTS = {'appearance': 0, 'chapter': 1, 'guild': (0, 0, 0, 0), 'parts': [], 'level': 0, 'map': 0,
            'server_value': SERVER_VALUE, 'pvp': 0, 'secondary': 0, 'flag': 0}


def decode(record, previous=None):
    """The client's reading of a summary: (ok, outdated, members). An 8-byte record is the appearance
    word alone and a single zero byte an empty appearance (both keep the chapter, level, parts and
    flags of `previous`); anything else is a record of version 3 to 6, older versions upgraded."""
    members = dict(previous or DEFAULTS)
    if len(record) == 8 or record == b'\0':
        members.update(appearance=struct.unpack_from('<I', record)[0] if len(record) == 8 else 0, map=0,
                       server_value=SERVER_VALUE, guild=(0, 0, 0, 0))
        return True, False, members
    fail = (False, False, dict(DEFAULTS))
    if len(record) < 2:
        return fail
    version = struct.unpack_from('<H', record)[0]
    if not 3 <= version <= 6:
        return fail
    if version == 3:
        # The head up to the count and every 4-byte part (a character without parts has 33 bytes).
        if len(record) < 33 or record[32] > 5 or len(record) < 33 + 4 * record[32]:
            return fail
        count, items, size = record[32], 33, 4
        look = struct.unpack_from('<I', record, 8)[0]
        packed = (2 if (look >> 20) & 0xF in (7, 8) else 1) | 1 << 14
    else:
        if len(record) < 33:
            return fail
        count, items, size = record[32], 37, 5 if version == 6 else 4
        packed = struct.unpack_from('<I', record, 28)[0]
        if version == 4:
            packed |= 1 << 14
    if count > 5 or len(record) < items + size * count:
        return fail
    map_id, server_value, look = struct.unpack_from('<HII', record, 2)
    parts = []
    for i in range(count):
        f, c = struct.unpack_from('<HH', record, items + size * i)
        parts.append((f, c, record[items + size * i + 4] if size == 5 else 0))
    return True, version < 6, {
        'appearance': look, 'chapter': packed & 0xF, 'guild': struct.unpack_from('<4I', record, 12), 'parts': parts,
        'level': (packed >> 4) & 0x1F, 'map': map_id, 'server_value': server_value, 'pvp': (packed >> 9) & 1,
        'secondary': (packed >> 10) & 0xF, 'flag': (packed >> 14) & 1}


# name, status, summary
_ALDRIC = ('Aldric Vale', 0, version6(148, appearance(1), 1, 20, False, 2,
                                       [(2001, 0x10, 0), (2002, 0x11, 1), (2003, 0x12, 0)]))
_BRENNA = ('Brenna Holt', 0, version6(0, appearance(2), 0, 20, True, 6,
                                       [(3001, 0x20, 2), (3002, 0x21, 0)]))
# Profession 7: the upgrade to version 6 makes it a chapter-2 character.
_CYRA = ('Cyra Moss', 0, version3(55, appearance(7), [(4001, 0x30, 0)]))
_DORN = ('Dorn Quell', STATUS_RENAME, version6(148, appearance(3), 1, 12, False, 0, []))

SETS = {
    'none': [],
    'two': [_ALDRIC, _BRENNA],
    'three': [_ALDRIC, _BRENNA, _CYRA],
    'rename107': [_DORN],
}


def characters(name, ids):
    """The account's character list for a set name: {name, id, status, summary} with ids drawn
    from ids (a callable giving 16 bytes)."""
    if name not in SETS:
        raise ValueError('characters= takes %s' % '|'.join(sorted(SETS)))
    return [{'name': n, 'id': ids().hex(), 'status': status, 'summary': summary.hex()}
            for n, status, summary in SETS[name]]
