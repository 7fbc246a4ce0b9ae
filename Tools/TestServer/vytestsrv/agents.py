"""Scripted messages of the game listener.

A script is JSON lines, each one message: {"id": message id, "fields": values, and its time}.
Fields are a list in the format's order (a two-float field as two values) or, for a message the
protocol document names the fields of, an object of those names (a two- or three-float field as
a list). The time is "at_ms" once, or "every_ms" with "from_ms" and "until_ms", counted from the
moment the script starts (the game connection is ready, or the control command); or, in a script
played in step with the client, "frame" once, or "every_frames" with "from_frame" and
"until_frame": the client's frames, numbered from 0 (see the server's lockstep). A line with
"on": a client message id is sent each time that message arrives, its times counted from the
arrival (at once without at_ms or every_ms). A line {"drop": true} in place of id and fields
closes the game connection at its time. Formats come from the game listener's s2c rows of the
protocol document; see encode() for the values.
"""
import json
import struct

MAX_LINES = 100000
MAX_SENDS = 1000000
MAX_FRAME = 100000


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


def _take(values, what):
    if not values:
        raise ScriptError('too few values for %s' % what)
    return values.pop(0)


def _string_bytes(value, chars):
    if not isinstance(value, str):
        raise ScriptError('string %r: a JSON string' % (value,))
    units = value.encode('utf-16-le')
    if len(units) // 2 >= chars:
        raise ScriptError('string of %d units, limit %d' % (len(units) // 2, chars - 1))
    return (len(units) // 2).to_bytes(2, 'little') + units


def _blob_bytes(value, size):
    try:
        data = bytes.fromhex(value) if isinstance(value, str) else None
    except ValueError:
        data = None
    if data is None or len(data) != size:
        raise ScriptError('blob %r: %d bytes as a hex string' % (value, size))
    return data


def _encode_fields(fields, values, out):
    """Appends the fields' bytes, taking their values off the front of values."""
    array_count = None
    for i, field in enumerate(fields):
        name = field[0]
        if name in ('float', 'float2', 'float3'):
            for _ in range({'float': 1, 'float2': 2, 'float3': 3}[name]):
                out += _float_bytes(_take(values, name))
        elif name in ('int', 'int2', 'dword'):
            out += _int_bytes(_take(values, name), 4 if name == 'dword' else field[1])
        elif name in ('blob', 'blob2'):
            out += _blob_bytes(_take(values, name), field[1])
        elif name == 'string':
            out += _string_bytes(_take(values, name), field[1])
        elif name == 'array_count':
            elements = _take(values, name)
            if not isinstance(elements, list) or len(elements) > field[2]:
                raise ScriptError('array %r: a list of at most %d elements' % (elements, field[2]))
            out += len(elements).to_bytes(2, 'little')
            array_count = field
            for e in elements:
                out += _int_bytes(e, 1 << field[1])
        elif name in ('array', 'array2'):
            if array_count is None:
                raise ScriptError('an array without its count')
            array_count = None
        elif name == 'repeat':
            groups = _take(values, name)
            if not isinstance(groups, list) or len(groups) > field[1] or len(groups) > 128:
                raise ScriptError('repetition %r: a list of at most %d groups' % (groups, field[1]))
            out.append(len(groups))
            for group in groups:
                if not isinstance(group, list):
                    raise ScriptError('a repeated group is a list of values')
                group = list(group)
                _encode_fields(fields[i + 1:], group, out)
                if group:
                    raise ScriptError('%d values too many in a group' % len(group))
            return


def encode(fields, values):
    """The field bytes of one message from its format and the script's values: numbers (a float
    may be given as its 0x bit pattern, an int field as a 0x string), a JSON string for a string,
    a hex string for a blob, a list of numbers for an array's count and body, a list of groups
    (each a list of values) for a repetition count and every later field."""
    if not isinstance(values, list):
        raise ScriptError('fields: a list')
    out = bytearray()
    values = list(values)
    _encode_fields(fields, values, out)
    if values:
        raise ScriptError('%d values too many' % len(values))
    return bytes(out)


def encode_named(fields, names, values):
    """The field bytes of one message whose values are given by the names of its fields."""
    if not isinstance(values, dict):
        raise ScriptError('fields: a list, or an object of the names %s' % ' '.join(names))
    unknown = sorted(set(values) - set(names))
    if unknown:
        raise ScriptError('no field named %s' % unknown[0])
    ordered = []
    for name, field in zip(names, [f for f in fields if f[0] not in ('array', 'array2')]):
        if name not in values:
            raise ScriptError('field %s is missing' % name)
        value = values[name]
        floats = {'float2': 2, 'float3': 3}.get(field[0])
        if floats:
            if not isinstance(value, list) or len(value) != floats:
                raise ScriptError('%s: a list of %d floats' % (name, floats))
            ordered += value
        else:
            ordered.append(value)
    return encode(fields, ordered)


def _ms(entry, key):
    value = entry[key]
    if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= 86400000:
        raise ScriptError('%s: whole milliseconds up to a day' % key)
    return value


def _frame(entry, key):
    value = entry[key]
    if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= MAX_FRAME:
        raise ScriptError('%s: a frame from 0 to %d' % (key, MAX_FRAME))
    return value


def _client_id(entry):
    ident = entry['on']
    if isinstance(ident, str):
        ident = int(ident, 0)
    if isinstance(ident, bool) or not isinstance(ident, int) or not 0 <= ident < 0x8000:
        raise ScriptError('on: a client message id')
    return ident


def _times(entry, on):
    """(times, unit) of a line: its milliseconds, or its frames."""
    ms = [k for k in ('at_ms', 'every_ms') if k in entry]
    frames = [k for k in ('frame', 'every_frames') if k in entry]
    if len(ms) + len(frames) > 1:
        raise ScriptError('one of at_ms, every_ms, frame and every_frames')
    if 'at_ms' in entry:
        return [_ms(entry, 'at_ms')], 'ms'
    if 'every_ms' in entry:
        every, start, until = _ms(entry, 'every_ms'), _ms(entry, 'from_ms'), _ms(entry, 'until_ms')
        if not every or until < start or (until - start) // every >= MAX_SENDS:
            raise ScriptError('every_ms above 0, until_ms not before from_ms')
        return list(range(start, until + 1, every)), 'ms'
    if frames and on is not None:
        raise ScriptError('an "on" line is timed in milliseconds')
    if 'frame' in entry:
        return [_frame(entry, 'frame')], 'frame'
    if 'every_frames' in entry:
        every = _frame(entry, 'every_frames')
        start, until = _frame(entry, 'from_frame'), _frame(entry, 'until_frame')
        if not every or until < start:
            raise ScriptError('every_frames above 0, until_frame not before from_frame')
        return list(range(start, until + 1, every)), 'frame'
    if on is not None:
        return [0], 'ms'
    raise ScriptError('at_ms, every_ms, frame, every_frames or on')


def parse_entry(line, table, names=None, client_ids=None):
    """(id, field bytes, [send times], client message id or None, 'ms' or 'frame') of one
    script line; id and bytes are None for a drop. names: {id: [field names]}; client_ids, when
    given, the client messages an "on" may name (one without a row could never arrive)."""
    entry = json.loads(line)
    if not isinstance(entry, dict):
        raise ScriptError('a line is one object')
    if 'drop' in entry:
        if entry['drop'] is not True or 'id' in entry or 'fields' in entry:
            raise ScriptError('drop: true, without id or fields')
        ident = data = None
    else:
        ident = entry.get('id')
        if isinstance(ident, str):
            ident = int(ident, 0)
        if ident not in table:
            raise ScriptError('message %r is not a game s2c message' % (ident,))
        values = entry.get('fields', [])
        if isinstance(values, dict):
            if ident not in (names or {}):
                raise ScriptError('message 0x%02x has no field names' % ident)
            data = encode_named(table[ident], names[ident], values)
        else:
            data = encode(table[ident], values)
    on = _client_id(entry) if 'on' in entry else None
    if on is not None and client_ids is not None and on not in client_ids:
        raise ScriptError('on: 0x%02x is not a game c2s message' % on)
    times, unit = _times(entry, on)
    return ident, data, times, on, unit


def parse_line(line, table, names=None):
    """(id, field bytes, [send times], client message id or None) of one script line."""
    return parse_entry(line, table, names)[:4]


class Script:
    """sends: [(ms, id, bytes)] (id None: close the connection) in time order (stable for equal times), timed from the start;
    triggers: {client message id: [(ms, id, bytes)]}, timed from each arrival of that message;
    frames: {frame: [(id, bytes)]} in file order, or None when the script is timed in ms."""
    def __init__(self):
        self.sends = []
        self.triggers = {}
        self.frames = None


def load(path, table, names=None, client_ids=None):
    """The script of a file of JSON lines (parse_entry's arguments)."""
    script = Script()
    count = 0
    units = set()
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            if number > MAX_LINES:
                raise ScriptError('more than %d lines' % MAX_LINES)
            if not line.strip():
                continue
            try:
                ident, data, times, on, unit = parse_entry(line, table, names, client_ids)
                if on is None:
                    units.add(unit)
                if len(units) > 1:
                    raise ScriptError('a script is timed in milliseconds or in frames, not both')
            except (ValueError, KeyError, TypeError, ScriptError) as e:
                raise ScriptError('%s:%d: %s' % (path, number, e))
            if unit == 'frame':
                script.frames = script.frames if script.frames is not None else {}
                for t in times:
                    script.frames.setdefault(t, []).append((ident, data))
            else:
                target = script.sends if on is None else script.triggers.setdefault(on, [])
                target += [(t, ident, data) for t in times]
            count += len(times)
            if count > MAX_SENDS:
                raise ScriptError('more than %d sends' % MAX_SENDS)
    script.sends.sort(key=lambda s: s[0])
    for sends in script.triggers.values():
        sends.sort(key=lambda s: s[0])
    return script
