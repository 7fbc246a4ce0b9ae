#!/usr/bin/python3
"""A reference reader of the markup language's tags, written from its two tables (tags and
parameters) and the value forms, and a generator of texts that use every tag and value form in
mixed case, with errors and quotes.

    MarkupRef.py OUT [COUNT]

writes COUNT (500) generated texts to OUT, each followed by the tags the reader finds in it, in
the order a layout meets them:

    T <UTF-16 units in hex>
    G <token> <mask> <value> <halign> <consumeV> <fileId> <textFlow> <color> <hoverColor>
      <size.x> <size.y> <artSize.x> <artSize.y> <viewPos.x> <viewPos.y> <viewSize.x> <viewSize.y>
      <text in hex or ->
    E
"""
import random
import struct
import sys

OPEN, CLOSE, NONE = 0x40000000, 0xC0000000, 0xFFFFFFFF
# "<brx" before "<br" before "<b": the first match wins.
TAGS = [("<brx", 1), ("<br", 0), ("<img", 2), ("<p", 3), ("<quote", 4)]
for name, ident in [("a", 5), ("b", 6), ("c", 7), ("font", 8), ("indent", 9), ("li", 10), ("u", 11), ("s", 12)]:
    TAGS += [("<" + name, OPEN | ident), ("</" + name, CLOSE | ident)]
PARAMS = ["halign=", "artSize=", "consumeV=", "fileId=", "color=", "size=", "hoverColor=", "textFlow=",
          "viewPos=", "viewSize=", "=", "text="]
ALIGN, COORD, UNSIGNED, COLOUR, TEXT = range(5)
TYPES = [ALIGN, COORD, UNSIGNED, UNSIGNED, COLOUR, COORD, COLOUR, UNSIGNED, COORD, COORD, UNSIGNED, TEXT]
ALIGNS = [("center", 1), ("left", 2), ("right", 3)]
COLOURS = {"cinname": 0xFFFFD373, "itemcommon": 0xFFFFFFFF, "itemenhance": 0xFFA0F5F8,
           "itemuncommon": 0xFFB38AEC, "itemrare": 0xFFFFD24F, "itemunique": 0xFF00FF00,
           "itemuniquepvp": 0xFFED1C24, "itemdull": 0xFFA0A0A0, "itembasic": 0xFFFFFFFF,
           "itembonus": 0xFFA0F5F8, "itemassign": 0xFF6CC16D, "itemcustom": 0xFFA0A0A0,
           "itemrestrict": 0xFFF67D4D, "itemsell": 0xFFFFFF00, "label": 0xFFFFEAB8, "quest": 0xFF00FF00,
           "skilldull": 0xFFA0A0A0, "warning": 0xFFED0002}
STYLES = {"body": 0}  # the text styles the test sets
HEX = "0123456789abcdefABCDEF"


def blank(c):
    return c == " " or "\t" <= c <= "\r"


def prefix(text, i, names):
    for name, ident in names:
        if text[i:i + len(name)].lower() == name.lower():
            return ident, i + len(name)
    return None, i


def skip_param(text, i):
    while i < len(text) and text[i] != ">" and not blank(text[i]):
        i += 1
    return i


def unsigned(text, i):
    """(ok, value, end)."""
    c = text[i] if i < len(text) else ""
    if c == "#":
        digits = text[i + 1:i + 7]
        for k, d in enumerate(digits):
            if d not in HEX:
                return False, 0xFFFFFFFF, i + 1 + k
        if len(digits) < 6:
            return False, 0xFFFFFFFF, i + 1 + len(digits)
        return True, 0xFF000000 | int(digits, 16), i + 7
    if c in "@$":
        j = i + 1
        while j < len(text) and text[j] != ">" and not blank(text[j]):
            j += 1
        name = text[i + 1:j].lower()
        table = COLOURS if c == "@" else STYLES
        if 0 < len(name) <= 79 and name in table:
            return True, table[name], j
        return False, 0, j
    if text[i:i + 2].lower() == "0x":
        j = i + 2
        while j < len(text) and j < i + 10 and text[j] in HEX:
            j += 1
        return True, int(text[i + 2:j] or "0", 16), j
    j = i
    while j < len(text) and text[j].isdigit() and text[j] < "\x80":
        j += 1
    if j == i:
        return False, 0, i
    return True, min(int(text[i:j]), 0xFFFFFFFF), j


def f32(v):
    return struct.unpack("<f", struct.pack("<f", float(v)))[0]


def coordinate(text, i):
    if i >= len(text) or text[i] != "(":
        return False, None, i
    i += 1
    values = []
    while True:
        while i < len(text) and blank(text[i]):
            i += 1
        c = text[i] if i < len(text) else ""
        if c in ("", ">", ")"):
            if len(values) < 2:
                return False, None, i
            if c == ")":
                i += 1
            return True, (f32(values[0]), f32(values[1])), i
        if len(values) == 2:
            return False, None, i
        if len(values) == 1:
            if c != ",":
                return False, None, i
            i += 1
            while i < len(text) and blank(text[i]):
                i += 1
        ok, v, i = unsigned(text, i)
        if not ok:
            return False, None, i
        values.append(v)


def read_tag(text, i):
    """(token, params, end) for the tag at text[i] == '<'."""
    token, j = prefix(text, i, TAGS)
    params = {"mask": 0}
    if token is None:
        while j < len(text) and text[j] != ">":
            j += 1
        return NONE, params, min(j + 1, len(text))
    while True:
        while j < len(text) and blank(text[j]):
            j += 1
        if j >= len(text) or text[j] == ">":
            break
        ident, k = prefix(text, j, list(zip(PARAMS, range(12))))
        if ident is None:
            j = skip_param(text, j)
            continue
        j = k
        if params["mask"] >> ident & 1:
            continue  # redundant: the value is read as the next name
        kind = TYPES[ident]
        if kind == TEXT:
            k = j
            while k < len(text) and text[k] != ">":
                k += 1
            params[ident] = text[j:k][:127]
            ok, j = True, k
        elif kind == ALIGN:
            value, k = prefix(text, j, ALIGNS)
            ok = value is not None
            if ok:
                params[ident], j = value, k
        elif kind == COORD:
            ok, value, j = coordinate(text, j)
            if ok:
                params[ident] = value
        else:
            ok, value, j = unsigned(text, j)
            if ok:
                params[ident] = value
        if ok:
            params["mask"] |= 1 << ident
        else:
            j = skip_param(text, j)
    return token, params, min(j + 1, len(text))


def tags_of(text):
    out, i, quoted = [], 0, 0
    while i < len(text):
        if text[i] == "<" and quoted == 0:
            token, params, i = read_tag(text, i)
            out.append((token, params))
            if token == 4:
                quoted = params.get(10, 0xFFFFFFFF) if params["mask"] >> 10 & 1 else 0xFFFFFFFF
            continue
        if quoted:
            n = min(quoted, len(text) - i)
            i += n
            quoted = 0 if quoted == 0xFFFFFFFF else quoted - n
            continue
        while i < len(text) and text[i] != "<":
            i += 1
    return out


def units(s):
    data = s.encode("utf-16-le")
    return " ".join("%x" % v for v in struct.unpack("<%dH" % (len(data) // 2), data)) or "-"


def line(token, p):
    def get(ident, default=0):
        return p.get(ident, default) if p["mask"] >> ident & 1 else default
    pair = lambda ident: get(ident, (0.0, 0.0))
    fields = [token, p["mask"], get(10), get(0), get(2), get(3), get(7), get(4), get(6)]
    coords = list(pair(5)) + list(pair(1)) + list(pair(8)) + list(pair(9))
    text = units(get(11, "")) if p["mask"] >> 11 & 1 else "-"
    return "G " + " ".join(str(v) for v in fields) + " " + " ".join("%.9g" % v for v in coords) + " " + text


def mixed_case(rng, s):
    return "".join(c.upper() if rng.random() < 0.3 else c for c in s)


VALUES = {
    UNSIGNED: ["0", "7", "42", "4294967295", "99999999999", "0x1F", "0XfFfF", "0x", "0x123456789", "#A0b1C2",
               "#12345", "#12345z", "@Quest", "@warning", "@Nope", "$Body", "$nope", "12,5", "3.5", "x", ""],
    COORD: ["(1,2)", "( 3 , 4 )", "(0x10,#000001)", "(1)", "(1,2,3)", "(1 2)", "5", "(", "(7,8", "(@Label, 2)",
            "(4294967295,99999999999)"],
    ALIGN: ["center", "LEFT", "right", "Rightish", "up", ""],
    TEXT: ["two words", "", "x" * 200, "a=b c=d"],
}
VALUES[COLOUR] = VALUES[UNSIGNED]


def generate(rng):
    parts = []
    for _ in range(rng.randint(1, 12)):
        r = rng.random()
        if r < 0.25:
            parts.append(rng.choice(["word ", "more text", "x", " ", "a,b.c", "\u00e9t\u00e9 "]))
        elif r < 0.85:
            name, _ = rng.choice(TAGS)
            tag = mixed_case(rng, name)
            for _ in range(rng.choice([0, 0, 1, 2, 3])):
                ident = rng.randrange(12)
                pname = mixed_case(rng, PARAMS[ident])
                tag += " " + pname + rng.choice(VALUES[TYPES[ident]])
            if rng.random() < 0.2:
                tag += " bogus=1"
            parts.append(tag + (">" if rng.random() < 0.95 else ""))
        elif r < 0.95:
            parts.append("<quote=%d>" % rng.randint(0, 6) + "<b>lit</b>")
        else:
            parts.append(rng.choice(["<zz>", "<", "<>", "< b>", "<quote>"]))
    return "".join(parts)


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 500
    rng = random.Random(59)
    with open(out, "w") as f:
        for _ in range(count):
            text = generate(rng)
            f.write("T " + units(text) + "\n")
            for token, params in tags_of(text):
                f.write(line(token, params) + "\n")
            f.write("E\n")


if __name__ == "__main__":
    main()
