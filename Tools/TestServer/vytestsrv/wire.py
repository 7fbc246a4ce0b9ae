"""Message rows and field formats of docs/PROTOCOL.md."""
import os
import re

CLIENT_BIT = 0x8000
DEFAULT_PROTOCOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..',
                                'docs', 'PROTOCOL.md')
FIXED = {'dword': 4, 'float': 4, 'float2': 8, 'float3': 12}


class WireError(Exception):
    """The peer broke a format: the connection ends."""


def parse_field(token):
    parts = token.split(':')
    name, args = parts[0], [int(a) for a in parts[1:]]
    if name in FIXED or name in ('array', 'array2'):
        return (name,)
    if name in ('int', 'int2', 'blob', 'blob2', 'string', 'repeat') and len(args) == 1:
        return (name, args[0])
    if name == 'array_count' and len(args) == 2:
        return (name, args[0], args[1])
    raise ValueError('bad field %r' % token)


def field_token(field):
    """A parsed field back in the block's notation."""
    return ':'.join([field[0]] + [str(a) for a in field[1:]])


def _message_blocks(path):
    """[(module or None, block text)] of the document's messages blocks; a block of a game module
    names the module after the word: ```messages item."""
    with open(path, encoding='utf-8') as f:
        text = f.read()
    blocks = re.findall(r'```messages(?:[ \t]+(\w+))?[ \t]*\n(.*?)```', text, re.S)
    if not blocks:
        raise ValueError('no messages block in %s' % path)
    return [(module or None, block) for module, block in blocks]


def load_modules(path=DEFAULT_PROTOCOL):
    """{(listener, direction): {id: module}} for the rows of the blocks that name a module. One
    id of a direction belongs to one block's module (or to none): a second owner is an error."""
    owners = {}
    for module, block in _message_blocks(path):
        for line in block.splitlines():
            words = line.split()
            if not words:
                continue
            key = (words[0], words[1], int(words[2], 16))
            if owners.setdefault(key, module) != module:
                raise ValueError('%s %s 0x%02x in two modules: %s and %s' % (key + (owners[key], module)))
    table = {}
    for (listener, direction, ident), module in owners.items():
        if module is not None:
            table.setdefault((listener, direction), {})[ident] = module
    return table


def load_messages(path=DEFAULT_PROTOCOL):
    """{(listener, direction): {id: [field, ...]}} from every messages block of the document."""
    table = {}
    for _, block in _message_blocks(path):
        for line in block.splitlines():
            words = line.split()
            if not words:
                continue
            listener, direction, ident = words[0], words[1], int(words[2], 16)
            rows = table.setdefault((listener, direction), {})
            fields = [parse_field(w) for w in words[3:]]
            if rows.get(ident, fields) != fields:
                raise ValueError('two rows for %s %s 0x%02x' % (listener, direction, ident))
            rows[ident] = fields
    return table


def value_count(fields):
    """Values of a row in the scripts' list notation, a float2 or float3 counted once: each field
    one, an array count with its array one, a repetition count one for every later field."""
    count = 0
    for field in fields:
        if field[0] in ('array', 'array2'):
            continue
        count += 1
        if field[0] == 'repeat':
            break
    return count


def load_names(path=DEFAULT_PROTOCOL, messages=None):
    """{(listener, direction): {id: [name, ...]}} from every names block of the document: one name
    per value of the message's row (value_count), so scripts may give fields by name."""
    with open(path, encoding='utf-8') as f:
        text = f.read()
    messages = messages if messages is not None else load_messages(path)
    table = {}
    for block in re.findall(r'```names\n(.*?)```', text, re.S):
        for line in block.splitlines():
            words = line.split()
            if not words:
                continue
            listener, direction, ident, names = words[0], words[1], int(words[2], 16), words[3:]
            fields = messages.get((listener, direction), {}).get(ident)
            if fields is None:
                raise ValueError('names for %s %s 0x%02x without its row' % (listener, direction, ident))
            if len(names) != value_count(fields) or len(set(names)) != len(names):
                raise ValueError('names for %s %s 0x%02x: %d distinct names for %d values' % (
                    listener, direction, ident, len(set(names)), value_count(fields)))
            rows = table.setdefault((listener, direction), {})
            if rows.get(ident, names) != names:
                raise ValueError('two names rows for %s %s 0x%02x' % (listener, direction, ident))
            rows[ident] = names
    return table


def record_bytes(fields):
    """The client's record size of a format: the u32 id, then each field's record part (a string
    its characters, an int a u32, an array its count's maximum), a repeated group as often as
    its count allows."""
    size, array_bytes, group_at, group_max = 4, 0, 0, 0
    for field in fields:
        name = field[0]
        if name in ('dword', 'float', 'int', 'int2'):
            size += 4
        elif name in FIXED:
            size += FIXED[name]
        elif name in ('blob', 'blob2'):
            size += field[1]
        elif name in ('array', 'array2'):
            size += array_bytes
            array_bytes = 0
        elif name == 'string':
            size += 2 * field[1]
        elif name == 'array_count':
            array_bytes = field[2] << field[1]
            size += 4
        elif name == 'repeat':
            size += 4
            group_at, group_max = size, field[1]
    if group_at:
        size += (size - group_at) * group_max
    return size


def message_length(fields, data, start):
    """Bytes of the fields at data[start:], None when incomplete; WireError on a bad count."""
    pos = start
    n = len(data)
    group_at, repeats = None, 0
    i = 0
    array_bytes = 0
    while i < len(fields) or (group_at is not None and repeats > 1):
        if i == len(fields):
            repeats -= 1
            i = group_at
            continue
        field = fields[i]
        name = field[0]
        if name in FIXED:
            pos += FIXED[name]
        elif name in ('int', 'int2', 'blob', 'blob2'):
            pos += field[1]
        elif name in ('array', 'array2'):
            pos += array_bytes
        elif name == 'array_count':
            if pos + 2 > n:
                return None
            count = int.from_bytes(data[pos:pos + 2], 'little')
            if count > field[2]:
                raise WireError('array count %d over %d' % (count, field[2]))
            array_bytes = count << field[1]
            pos += 2
        elif name == 'string':
            if pos + 2 > n:
                return None
            chars = int.from_bytes(data[pos:pos + 2], 'little')
            if chars >= field[1]:
                raise WireError('string of %d characters, limit %d' % (chars, field[1]))
            pos += 2 + 2 * chars
        elif name == 'repeat':
            if pos + 1 > n:
                return None
            count = data[pos]
            pos += 1
            if count > field[1]:
                raise WireError('repetition count %d over %d' % (count, field[1]))
            if count == 0:
                break
            group_at, repeats = i + 1, count
        if pos > n:
            return None
        i += 1
    return pos - start if pos <= n else None


def split_messages(table, buffer):
    """Takes whole messages {u16 id, fields} off the front of a bytearray: [(id, field bytes)]."""
    out = []
    while len(buffer) >= 2:
        ident = int.from_bytes(buffer[0:2], 'little')
        fields = table.get(ident & ~CLIENT_BIT)
        if fields is None or not ident & CLIENT_BIT:
            raise WireError('unknown message 0x%x' % ident)
        length = message_length(fields, buffer, 2)
        if length is None:
            break
        out.append((ident & ~CLIENT_BIT, bytes(buffer[2:2 + length])))
        del buffer[:2 + length]
    return out


def table_rows(path=DEFAULT_PROTOCOL):
    """Every row of the document as {"listener", "direction", "id", "bytes", "fields"}, with
    "names" where a names block gives them and "module" for a row of a module's block."""
    messages = load_messages(path)
    names = load_names(path, messages)
    modules = load_modules(path)
    rows = []
    for (listener, direction), table in sorted(messages.items()):
        for ident, fields in sorted(table.items()):
            row = {'listener': listener, 'direction': direction, 'id': ident,
                   'bytes': record_bytes(fields), 'fields': [field_token(f) for f in fields]}
            if ident in names.get((listener, direction), {}):
                row['names'] = names[(listener, direction)][ident]
            if ident in modules.get((listener, direction), {}):
                row['module'] = modules[(listener, direction)][ident]
            rows.append(row)
    return rows


def wire_form(token):
    """A field token as the wire sees it: kinds that differ only in their format word (a u32 as
    dword, float or int:4; the second forms of int, blob and array) put the same bytes on the
    wire and take the same room in the record."""
    if token in ('dword', 'float', 'int:4', 'int2:4'):
        return 'u32'
    for second, first in (('int2:', 'int:'), ('blob2:', 'blob:')):
        if token.startswith(second):
            return first + token[len(second):]
    return 'array' if token == 'array2' else token


def client_table_differences(client_lines, rows, listener='game'):
    """Where a client's printed table disagrees with the document. client_lines: "<listener>
    <direction> 0x<id> <record bytes> <fields...>"; rows: the `tables --json` list. Reported: a
    client message the document lacks or gives another record size or wire form, and a row of a
    module the client registers some message of but not that one. The rows of a module the
    client registers nothing of yet are skipped; rows outside any module (the connection's, the
    agents') are always expected."""
    doc = {(r['direction'], r['id']): r for r in rows if r['listener'] == listener}
    client = {}
    out = []
    for line in client_lines:
        words = line.split()
        if not words or words[0] != listener:
            continue
        key = (words[1], int(words[2], 16))
        client[key] = words
        row = doc.get(key)
        if row is None:
            out.append('%s %s 0x%02x: not in the document' % (listener, key[0], key[1]))
            continue
        document = [str(row['bytes'])] + row['fields']
        if [wire_form(w) for w in words[3:]] != [wire_form(w) for w in document]:
            out.append('%s %s 0x%02x: client %s, document %s' % (
                listener, key[0], key[1], ' '.join(words[3:]), ' '.join(document)))
    present = {doc[key].get('module') for key in client if key in doc}
    for key, row in sorted(doc.items()):
        module = row.get('module')
        if key not in client and (module is None or module in present):
            out.append('%s %s 0x%02x: the client lacks it (module %s)' % (
                listener, key[0], key[1], module or '-'))
    return out
