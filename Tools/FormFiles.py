#!/usr/bin/python3
"""Form files: the window layouts the client loads at start-up.

A form file is a profile: one section per form, the key DefSize (design width and height) and
one key per control whose value holds seven fields, x, y, width, height, letters, minWidth,
minHeight. Sources are UTF-8; the client reads UTF-16LE with a byte-order mark.

  FormFiles.py check FILE...              one line per problem, exit 1 when there is any
  FormFiles.py build SRC OUT              the UTF-16LE file the client loads
  FormFiles.py preview FILE FORM WxH OUT.png   the controls' rects in a parent of that size
"""

import sys

HASH_TABLE = [0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D, 0x726F48ED, 0xCE1C088C,
              0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27, 0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F]
M32 = 0xFFFFFFFF
WHITE = ' \t\r\n'
LETTERS = 'BLRST'
FIELD_RANGES = {0: (-32768, 32767), 1: (-32768, 32767), 2: (0, 65535), 3: (0, 65535), 5: (0, 65535),
                6: (0, 65535)}
FIELD_NAMES = ['x', 'y', 'width', 'height', 'letters', 'minWidth', 'minHeight']


def hash_i(name):
    """The case-insensitive name hash forms and controls are found by (UTF-16 units)."""
    h, acc, result = 0xE2C15C9D, 0x2170A28A, 0x325D1EAE
    data = name.encode('utf-16-le')
    for i in range(0, len(data), 2):
        c = data[i] | data[i + 1] << 8
        if ord('a') <= c <= ord('z'):
            c -= 32
        h = (c ^ (h << 3)) & M32
        acc = (acc + HASH_TABLE[h & 15]) & M32
        result = result ^ ((acc + h) & M32)
    return result


def parse_profile(text):
    """Sections in order of first appearance: [(name, [(key, [values])])]; later keys add to
    earlier ones of the same name, both compared without regard to ASCII case."""
    sections = []
    by_name = {}

    def section(name):
        if name.upper() not in by_name:
            by_name[name.upper()] = (name, [], {})
            sections.append(by_name[name.upper()])
        return by_name[name.upper()]

    current = section('')
    for raw in text.replace('\r\n', '\n').replace('\r', '\n').split('\n'):
        line = raw
        while line.startswith('['):
            end = line.find(']')
            name = line[1:] if end < 0 else line[1:end]
            current = section(name)
            line = '' if end < 0 else line[end + 1:]
        line = line.lstrip(WHITE)
        if not line or line.startswith(';'):
            continue
        values, key, rest = [], None, None
        # The key runs to '=', the line end or a comment (a ';' after white space).
        i = 0
        while i < len(line) and line[i] != '=' and not (line[i] == ';' and i and line[i - 1] in WHITE):
            i += 1
        key = line[:i].rstrip(WHITE)
        if i < len(line) and line[i] == '=':
            rest = line[i + 1:]
        if rest is not None:
            units, quoted, prev = [], False, '='

            def finish():
                while units and not units[-1][1] and units[-1][0] in WHITE:
                    units.pop()
                return ''.join(c for c, _ in units)

            for c in rest:
                if not quoted and c == ';' and prev in WHITE:
                    break
                prev = c
                if c == '"':
                    quoted = not quoted
                elif c == ',' and not quoted:
                    values.append(finish())
                    units = []
                elif quoted or units or c not in WHITE:
                    units.append((c, quoted))
            last = finish()
            if last:
                values.append(last)
        name, keys, key_index = current
        if key.upper() not in key_index:
            key_index[key.upper()] = (key, [])
            keys.append(key_index[key.upper()])
        stored = key_index[key.upper()][1]
        for index, value in enumerate(values):
            if index < len(stored):
                stored[index] = value
            else:
                stored.append(value)
    return [(name, keys) for name, keys, _ in sections if name or keys]


def parse_int(text):
    """A whole number as the client reads it (prefix 0x hex, leading 0 octal); None when it is
    not one."""
    s = text.strip(WHITE)
    sign = 1
    if s[:1] in '+-' and s:
        sign = -1 if s[0] == '-' else 1
        s = s[1:]
    try:
        if s[:2].lower() == '0x':
            return sign * int(s[2:], 16)
        if len(s) > 1 and s[0] == '0':
            return sign * int(s[1:], 8)
        return sign * int(s, 10) if s.isdigit() else None
    except ValueError:
        return None


def read_source(path):
    with open(path, 'rb') as f:
        data = f.read()
    if data.startswith(b'\xff\xfe'):
        return data[2:].decode('utf-16-le')
    return data.decode('utf-8-sig')


def build(path):
    """The bytes the client loads: UTF-16LE with a byte-order mark, CR LF line ends."""
    text = read_source(path).replace('\r\n', '\n').replace('\n', '\r\n')
    return b'\xff\xfe' + text.encode('utf-16-le')


def check_forms(paths):
    """Problems as lines "FILE: form 'F' key 'K': what"; forms and their controls as read."""
    problems = []
    form_owner = {}
    forms = {}
    for path in paths:
        try:
            sections = parse_profile(read_source(path))
        except (OSError, UnicodeDecodeError) as error:
            problems.append('%s: cannot read: %s' % (path, error))
            continue
        for form, keys in sections:
            where = "%s: form '%s'" % (path, form)
            h = hash_i(form)
            if h in form_owner:
                other_path, other_form = form_owner[h]
                problems.append("%s: hashes like form '%s' of %s" % (where, other_form, other_path))
                continue
            form_owner[h] = (path, form)
            def_size = [0, 0]
            controls = []
            for key, values in keys:
                if key.upper() == 'DEFSIZE':
                    for i in range(2):
                        v = parse_int(values[i]) if i < len(values) else 0
                        if v is None or not 0 <= v <= 65535:
                            problems.append("%s key 'DefSize': %s is not a size" % (where, values[i]))
                        else:
                            def_size[i] = v
            key_hashes = {}
            for key, values in keys:
                if key.upper() == 'DEFSIZE':
                    continue
                at = "%s key '%s'" % (where, key)
                kh = hash_i(key)
                if kh in key_hashes:
                    problems.append("%s: hashes like key '%s'" % (at, key_hashes[kh]))
                    continue
                key_hashes[kh] = key
                if len(values) != 7:
                    problems.append('%s: %d fields, not 7' % (at, len(values)))
                fields = (values + [''] * 7)[:7]
                numbers = [0] * 7
                bad = False
                for index, (low, high) in FIELD_RANGES.items():
                    # A missing field reads as 0.
                    v = parse_int(fields[index]) if index < len(values) else 0
                    if v is None:
                        problems.append('%s: %s %r is not a number' % (at, FIELD_NAMES[index], fields[index]))
                        bad = True
                    elif not low <= v <= high:
                        problems.append('%s: %s %d is outside %d..%d' % (at, FIELD_NAMES[index], v, low, high))
                        bad = True
                    else:
                        numbers[index] = v
                letters = fields[4].upper()
                if any(c not in LETTERS for c in letters.strip(WHITE)):
                    problems.append('%s: letters %r hold others than B, L, R, S, T' % (at, fields[4]))
                flags = set(letters) & set(LETTERS)
                if 'S' not in flags:
                    if flags & {'L', 'R'} != {'L'} and not def_size[0]:
                        problems.append("%s: needs a non-zero 'DefSize' width" % at)
                    if flags & {'T', 'B'} != {'T'} and not def_size[1]:
                        problems.append("%s: needs a non-zero 'DefSize' height" % at)
                    # Positions are design positions: a control kept at the right or bottom
                    # edge still gives where it stands in the design size, never an offset
                    # from that edge, which would put it outside the form.
                    for axis, (low, high) in enumerate((('L', 'R'), ('T', 'B'))):
                        if high in flags and low not in flags and not bad and numbers[axis] < 0:
                            problems.append('%s: %s %d is outside the form (a design position, not an '
                                            'offset from the %s edge)' % (at, FIELD_NAMES[axis], numbers[axis],
                                                                        'right' if axis == 0 else 'bottom'))
                if not bad:
                    controls.append((key, numbers, flags))
            forms[form.upper()] = (form, def_size, controls)
    return problems, forms


def place(def_size, control, parent, screen=None, measured=(0, 0)):
    """A control's rect {x, y-down, width, height} inside a parent of the given client size."""
    numbers, flags = control[1], control[2]
    pw, ph = screen if 'S' in flags and screen else parent
    out = []
    for axis, (low, high) in enumerate([('L', 'R'), ('T', 'B')]):
        pos, size, p, d = numbers[axis], numbers[axis + 2], (pw, ph)[axis], def_size[axis]
        lo, hi = low in flags, high in flags
        final = max(1, size + p - d) if lo and hi and size else size
        if not final:
            final = measured[axis]
        if lo:
            at = pos
        elif hi:
            at = size + pos + p - d - final
        else:
            at = p // 2 + size // 2 + pos - d // 2 - final // 2
        out.append((at, final))
    return out[0][0], out[1][0], out[0][1], out[1][1]


def main(argv):
    if len(argv) >= 2 and argv[0] == 'check':
        problems, _ = check_forms(argv[1:])
        for line in problems:
            print(line)
        return 1 if problems else 0
    if len(argv) == 3 and argv[0] == 'build':
        with open(argv[2], 'wb') as out:
            out.write(build(argv[1]))
        return 0
    if len(argv) == 5 and argv[0] == 'preview':
        from PIL import Image, ImageDraw
        problems, forms = check_forms([argv[1]])
        form = forms.get(argv[2].upper())
        if not form:
            print("%s: no form '%s'" % (argv[1], argv[2]))
            return 1
        w, h = (int(v) for v in argv[3].lower().split('x'))
        image = Image.new('RGB', (w, h), (32, 32, 40))
        draw = ImageDraw.Draw(image)
        for index, control in enumerate(form[2]):
            x, y, cw, ch = place(form[1], control, (w, h), (w, h), (16, 16))
            colour = ((index * 97) % 200 + 55, (index * 57) % 200 + 55, (index * 151) % 200 + 55)
            draw.rectangle([x, y, x + max(cw, 1) - 1, y + max(ch, 1) - 1], outline=colour)
            draw.text((x + 2, y + 2), control[0], fill=colour)
        image.save(argv[4])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
