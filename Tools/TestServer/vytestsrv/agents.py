"""Scripted agent messages of the game listener.

A script is JSON lines, each one message: {"id": message id, "fields": [values in the format's
order, a two-float field as two values], and "at_ms" once, or "every_ms" with "from_ms" and
"until_ms"}. Times count from the moment the game connection is ready. A float is a number or its
bit pattern as a "0x..." string. Formats come from the game listener's s2c rows of the protocol
document.
"""
import json
import struct

MAX_LINES = 100000
MAX_SENDS = 1000000


class ScriptError(Exception):
    pass


def _float_bytes(value):
    if isinstance(value, str):
        bits = int(value, 16) if value.lower().startswith('0x') else None
        if bits is None or not 0 <= bits <= 0xFFFFFFFF:
            raise ScriptError('float %r: a number or a 0x bit pattern' % value)
        return bits.to_bytes(4, 'little')
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise ScriptError('float %r: a number or a 0x bit pattern' % (value,))
    try:
        return struct.pack('<f', value)
    except OverflowError:
        raise ScriptError('float %r out of range' % value)


def _int_bytes(value, size):
    if isinstance(value, str) and value.lower().startswith('0x'):
        value = int(value, 16)
    if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value < 1 << (8 * size):
        raise ScriptError('%r does not fit %d unsigned bytes' % (value, size))
    return value.to_bytes(size, 'little')


def encode(fields, values):
    """The field bytes of one message from its format and the script's values."""
    out = bytearray()
    values = list(values)
    for field in fields:
        name = field[0]
        if name in ('float', 'float2', 'float3'):
            count = {'float': 1, 'float2': 2, 'float3': 3}[name]
            taken, values = values[:count], values[count:]
            if len(taken) < count:
                raise ScriptError('too few values')
            for v in taken:
                out += _float_bytes(v)
        elif name in ('int', 'dword'):
            if not values:
                raise ScriptError('too few values')
            out += _int_bytes(values.pop(0), field[1] if name == 'int' else 4)
        else:
            raise ScriptError('field %s cannot be scripted' % name)
    if values:
        raise ScriptError('%d values too many' % len(values))
    return bytes(out)


def _ms(entry, key):
    value = entry[key]
    if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= 86400000:
        raise ScriptError('%s: whole milliseconds up to a day' % key)
    return value


def parse_line(line, table):
    """(id, field bytes, [send times in ms]) of one script line."""
    entry = json.loads(line)
    if not isinstance(entry, dict):
        raise ScriptError('a line is one object')
    ident = entry.get('id')
    if isinstance(ident, str):
        ident = int(ident, 0)
    if ident not in table:
        raise ScriptError('message %r is not a game s2c message' % (ident,))
    fields = entry.get('fields', [])
    if not isinstance(fields, list):
        raise ScriptError('fields: a list')
    data = encode(table[ident], fields)
    if 'at_ms' in entry:
        if 'every_ms' in entry:
            raise ScriptError('at_ms or every_ms, not both')
        times = [_ms(entry, 'at_ms')]
    elif 'every_ms' in entry:
        every, start, until = _ms(entry, 'every_ms'), _ms(entry, 'from_ms'), _ms(entry, 'until_ms')
        if not every or until < start or (until - start) // every >= MAX_SENDS:
            raise ScriptError('every_ms above 0, until_ms not before from_ms')
        times = list(range(start, until + 1, every))
    else:
        raise ScriptError('at_ms or every_ms')
    return ident, data, times


def load(path, table):
    """Every send of the script in time order (stable for equal times): [(ms, id, bytes)]."""
    sends = []
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            if number > MAX_LINES:
                raise ScriptError('more than %d lines' % MAX_LINES)
            if not line.strip():
                continue
            try:
                ident, data, times = parse_line(line, table)
            except (ValueError, KeyError, TypeError, ScriptError) as e:
                raise ScriptError('%s:%d: %s' % (path, number, e))
            sends += [(t, ident, data) for t in times]
            if len(sends) > MAX_SENDS:
                raise ScriptError('more than %d sends' % MAX_SENDS)
    sends.sort(key=lambda s: s[0])
    return sends
