#!/usr/bin/python3
"""Assembler and disassembler of the shader-model 1.1 vertex and pixel program token formats,
and a writer of SHAD records (a program with its named constants, as compiled materials carry).

  dx9s.py dis [hex tokens...]        disassembles tokens (arguments, or whitespace-separated
                                     hex words on stdin; a leading "tokens" word is skipped)
  dx9s.py asm FILE                   assembles FILE ("-" for stdin), prints the tokens in hex
  dx9s.py shad FILE OUT [--const NAME:FIRST:COUNT ...]
                                     assembles FILE and writes its SHAD record to OUT
  dx9s.py chunk SPEC.json OUT        writes the DX9S chunk SPEC describes (see chunk_from_spec)

Text form: a version line (vs_1_1 or ps_1_1), then one instruction a line, operands separated by
commas; "//" and ";" start comments. Write masks follow the destination (r0.xy), swizzles the
source (r1.wzyx, r1.x replicates); "-" negates; c[a0.x + n] addresses relative to a0.x. Pixel
programs also know the source modifiers _bias, _bx2, 1- (complement), the destination modifiers
_sat, _x2, _x4, _d2 and the co-issue prefix "+".
"""
import struct
import sys

VS_OPS = {
    0: "nop", 1: "mov", 2: "add", 3: "sub", 4: "mad", 5: "mul", 6: "rcp", 7: "rsq", 8: "dp3",
    9: "dp4", 10: "min", 11: "max", 12: "slt", 13: "sge", 14: "exp", 15: "log", 16: "lit",
    17: "dst", 18: "lrp", 19: "frc", 20: "m4x4", 21: "m4x3", 22: "m3x4", 23: "m3x3",
    24: "m3x2", 31: "dcl", 78: "expp", 79: "logp", 81: "def",
}
PS_OPS = {
    0: "nop", 1: "mov", 2: "add", 3: "sub", 4: "mad", 5: "mul", 8: "dp3", 9: "dp4", 18: "lrp",
    64: "texcoord", 65: "texkill", 66: "tex", 67: "texbem", 68: "texbeml", 69: "texreg2ar",
    70: "texreg2gb", 71: "texm3x2pad", 72: "texm3x2tex", 73: "texm3x3pad", 74: "texm3x3tex",
    76: "texm3x3spec", 77: "texm3x3vspec", 80: "cnd", 81: "def",
}
# Operand count (destination included) by name.
ARITY = {
    "nop": 0, "mov": 2, "add": 3, "sub": 3, "mad": 4, "mul": 3, "rcp": 2, "rsq": 2, "dp3": 3,
    "dp4": 3, "min": 3, "max": 3, "slt": 3, "sge": 3, "exp": 2, "log": 2, "lit": 2, "dst": 3,
    "lrp": 4, "frc": 2, "m4x4": 3, "m4x3": 3, "m3x4": 3, "m3x3": 3, "m3x2": 3, "expp": 2,
    "logp": 2, "texcoord": 1, "texkill": 1, "tex": 1, "texbem": 2, "texbeml": 2,
    "texreg2ar": 2, "texreg2gb": 2, "texm3x2pad": 2, "texm3x2tex": 2, "texm3x3pad": 2,
    "texm3x3tex": 2, "texm3x3spec": 3, "texm3x3vspec": 2, "cnd": 4,
}
USAGES = ["position", "blendweight", "blendindices", "normal", "psize", "texcoord", "tangent",
          "binormal", "tessfactor", "positiont", "color", "fog", "depth", "sample"]
COMP = "xyzw"
PS_SRC_MODS = {1: ("-", ""), 2: ("", "_bias"), 3: ("-", "_bias"), 4: ("", "_bx2"),
               5: ("-", "_bx2"), 6: ("1-", "")}
PS_SHIFTS = {1: "_x2", 2: "_x4", 15: "_d2"}


class AsmError(Exception):
    pass


def reg_name(token, pixel):
    rtype = ((token >> 28) & 7) | ((token >> 8) & 0x18)
    num = token & 0x7FF
    if rtype == 0:
        return "r%d" % num
    if rtype == 1:
        return "v%d" % num
    if rtype == 2:
        if token & 0x2000:
            return "c[a0.x + %d]" % num
        return "c%d" % num
    if rtype == 3:
        return ("t%d" if pixel else "a%d") % num
    if rtype == 4:
        return ["oPos", "oFog", "oPts"][num] if num < 3 else "o?%d" % num
    if rtype == 5:
        return "oD%d" % num
    if rtype == 6:
        return "oT%d" % num
    raise AsmError("register type %d" % rtype)


def mask_text(mask):
    if mask == 0xF:
        return ""
    return "." + "".join(COMP[i] for i in range(4) if mask >> i & 1)


def swizzle_text(swz):
    comps = [COMP[(swz >> (2 * i)) & 3] for i in range(4)]
    if swz == 0xE4:
        return ""
    if len(set(comps)) == 1:
        return "." + comps[0]
    return "." + "".join(comps)


def dst_text(token, pixel):
    text = reg_name(token, pixel) + mask_text((token >> 16) & 0xF)
    mods = ""
    if pixel:
        if (token >> 20) & 1:
            mods += "_sat"
        shift = (token >> 24) & 0xF
        if shift:
            mods += PS_SHIFTS.get(shift, "_shift%d" % shift)
    return mods, text


def src_text(token, pixel):
    mod = (token >> 24) & 0xF
    name = reg_name(token, pixel) + swizzle_text((token >> 16) & 0xFF)
    if mod == 0:
        return name
    if mod in PS_SRC_MODS and (pixel or mod == 1):
        prefix, suffix = PS_SRC_MODS[mod]
        return prefix + (name.split(".")[0] + suffix + ("." + name.split(".")[1]
                                                         if "." in name else "")
                         if suffix else name)
    raise AsmError("source modifier %d" % mod)


def float_text(bits):
    value = struct.unpack("<f", struct.pack("<I", bits))[0]
    for digits in range(1, 10):
        text = "%.*g" % (digits, value)
        if struct.pack("<f", float(text)) == struct.pack("<I", bits):
            return text
    return repr(value)


def disassemble(tokens):
    if not tokens:
        raise AsmError("no tokens")
    version = tokens[0]
    if version >> 16 == 0xFFFE:
        pixel = False
    elif version >> 16 == 0xFFFF:
        pixel = True
    else:
        raise AsmError("version token %08x" % version)
    lines = ["%s_%d_%d" % ("ps" if pixel else "vs", (version >> 8) & 0xFF, version & 0xFF)]
    ops = PS_OPS if pixel else VS_OPS
    i = 1
    while i < len(tokens):
        token = tokens[i]
        i += 1
        if token == 0x0000FFFF:
            return lines
        op = token & 0xFFFF
        if op not in ops:
            raise AsmError("opcode %d" % op)
        name = ops[op]
        coissue = "+" if (token >> 30) & 1 else ""
        if name == "dcl":
            usage, reg = tokens[i], tokens[i + 1]
            i += 2
            index = (usage >> 16) & 0xF
            lines.append("dcl_%s%s %s" % (USAGES[usage & 0xF], index if index else "",
                                          dst_text(reg, pixel)[1]))
            continue
        if name == "def":
            reg = tokens[i]
            values = ", ".join(float_text(t) for t in tokens[i + 1:i + 5])
            i += 5
            lines.append("def %s, %s" % (reg_name(reg, pixel), values))
            continue
        count = ARITY[name]
        if not count:
            lines.append(coissue + name)
            continue
        operands = tokens[i:i + count]
        if len(operands) < count:
            raise AsmError("truncated instruction %s" % name)
        i += count
        mods, dest = dst_text(operands[0], pixel)
        texts = [dest] + [src_text(t, pixel) for t in operands[1:]]
        lines.append("%s%s%s %s" % (coissue, name, mods, ", ".join(texts)))
    raise AsmError("no end token")


def parse_reg(text, pixel):
    text = text.strip()
    if text.startswith("c["):
        inner = text[2:text.index("]")].replace(" ", "")
        if not inner.startswith("a0.x+"):
            raise AsmError("relative address %s" % text)
        return 0x80000000 | (2 << 28) | 0x2000 | int(inner[5:]), text[text.index("]") + 1:]
    base, _, rest = text.partition(".")
    rest = "." + rest if rest else ""
    named = {"oPos": (4, 0), "oFog": (4, 1), "oPts": (4, 2)}
    if base in named:
        rtype, num = named[base]
    else:
        prefixes = [("oD", 5), ("oT", 6), ("r", 0), ("v", 1), ("c", 2),
                    ("t" if pixel else "a", 3)]
        for prefix, rtype in prefixes:
            if base.startswith(prefix) and base[len(prefix):].isdigit():
                num = int(base[len(prefix):])
                break
        else:
            raise AsmError("register %s" % text)
    return 0x80000000 | (rtype << 28) | num, rest


def parse_dst(text, pixel, mods):
    token, rest = parse_reg(text, pixel)
    mask = 0xF
    if rest:
        mask = 0
        for ch in rest[1:]:
            mask |= 1 << COMP.index(ch)
    token |= mask << 16
    for mod in mods:
        if mod == "sat":
            token |= 1 << 20
        else:
            shifts = {v[1:]: k for k, v in PS_SHIFTS.items()}
            if mod not in shifts:
                raise AsmError("modifier _%s" % mod)
            token |= shifts[mod] << 24
    return token


def parse_src(text, pixel):
    text = text.strip()
    mod = 0
    if text.startswith("1-"):
        mod, text = 6, text[2:].strip()
    elif text.startswith("-"):
        mod, text = 1, text[1:].strip()
    for suffix, plain in (("_bx2", 4), ("_bias", 2)):
        if suffix in text:
            text = text.replace(suffix, "")
            mod = plain + (1 if mod == 1 else 0)
    token, rest = parse_reg(text, pixel)
    swz = 0xE4
    if rest:
        comps = [COMP.index(ch) for ch in rest[1:]]
        comps += [comps[-1]] * (4 - len(comps))
        swz = comps[0] | comps[1] << 2 | comps[2] << 4 | comps[3] << 6
    return token | swz << 16 | mod << 24


def split_operands(text):
    parts, depth, current = [], 0, ""
    for ch in text:
        if ch == "[":
            depth += 1
        elif ch == "]":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += ch
    if current.strip():
        parts.append(current)
    return [p.strip() for p in parts]


def assemble(text):
    lines = []
    for raw in text.splitlines():
        line = raw.split("//")[0].split(";")[0].strip()
        if line:
            lines.append(line)
    if not lines:
        raise AsmError("empty program")
    head = lines[0]
    if head.startswith("vs_") or head.startswith("ps_"):
        pixel = head.startswith("ps_")
        major, minor = head[3:].split("_")
        tokens = [(0xFFFF0000 if pixel else 0xFFFE0000) | int(major) << 8 | int(minor)]
    else:
        raise AsmError("no version line")
    names = {v: k for k, v in (PS_OPS if pixel else VS_OPS).items()}
    for line in lines[1:]:
        coissue = 0
        if line.startswith("+"):
            coissue, line = 1 << 30, line[1:].strip()
        word, _, rest = line.partition(" ")
        if word.startswith("dcl_"):
            usage = word[4:]
            digits = usage.lstrip("abcdefghijklmnopqrstuvwxyz")
            base = usage[:len(usage) - len(digits)]
            if base not in USAGES:
                raise AsmError("usage %s" % usage)
            index = int(digits) if digits else 0
            tokens += [31, 0x80000000 | USAGES.index(base) | index << 16,
                       parse_dst(rest, pixel, [])]
            continue
        if word == "def":
            operands = split_operands(rest)
            reg, _ = parse_reg(operands[0], pixel)
            tokens += [81, reg | 0xF << 16]
            tokens += [struct.unpack("<I", struct.pack("<f", float(v)))[0] for v in operands[1:5]]
            continue
        name, *mods = word.split("_")
        if name not in names:
            raise AsmError("instruction %s" % word)
        operands = split_operands(rest)
        if len(operands) != ARITY[name]:
            raise AsmError("%s takes %d operands" % (name, ARITY[name]))
        tokens.append(names[name] | coissue)
        if operands:
            tokens.append(parse_dst(operands[0], pixel, mods))
            tokens += [parse_src(o, pixel) for o in operands[1:]]
    tokens.append(0x0000FFFF)
    return tokens


def shad_record(tokens, constants):
    """A SHAD record: tokens, then the register words, the name offsets and the names."""
    header = 28
    tok_at = header
    reg_at = tok_at + 4 * len(tokens)
    off_at = reg_at + 4 * len(constants)
    name_at = off_at + 4 * len(constants)
    names = b""
    name_pos = []
    for name, _, _ in constants:
        name_pos.append(name_at + len(names))
        names += name.encode("ascii") + b"\0"
    body = bytearray(name_at + len(names))
    body += b"\0" * (-len(body) % 4)
    struct.pack_into("<4sIIiIii", body, 0, b"SHAD", len(body) - 8, len(tokens), tok_at - 12,
                     len(constants), reg_at - 20, off_at - 24)
    for i, t in enumerate(tokens):
        struct.pack_into("<I", body, tok_at + 4 * i, t)
    for i, (name, first, count) in enumerate(constants):
        struct.pack_into("<I", body, reg_at + 4 * i, first | count << 16)
        struct.pack_into("<i", body, off_at + 4 * i, name_pos[i] - (off_at + 4 * i))
    body[name_at:name_at + len(names)] = names
    return bytes(body)


class ChunkWriter:
    """Lays out a DX9S chunk: every part after the offset field that leads to it, offsets
    counted from the field itself."""

    def __init__(self):
        self.data = bytearray()

    def put(self, fmt, *values):
        at = len(self.data)
        self.data += struct.pack("<" + fmt, *values)
        return at

    def words(self, values):
        return self.put("%dI" % len(values), *values) if values else len(self.data)

    def link(self, field, target):
        struct.pack_into("<i", self.data, field, target - field)


def chunk(samplers, shaders, techniques):
    """samplers: [(layer, [state block words])]; shaders: [SHAD record bytes]; techniques:
    [{"name", "min_ps", "min_vs", "passes": [{"states", "samplers", "ps", "vs" (None:
    generated), "texcoords", "transforms", "vertex_flags", "pass_flags"}]}]."""
    w = ChunkWriter()
    w.put("4sIIiIiIi", b"DX9S", 0, len(samplers), 0, len(shaders), 0, len(techniques), 0)
    if samplers:
        table = w.words([0] * len(samplers))
        w.link(12, table)
        descs = []
        for i, (layer, block) in enumerate(samplers):
            desc = w.put("IIi", layer, len(block), 0)
            w.link(table + 4 * i, desc)
            descs.append(desc)
        for desc, (_, block) in zip(descs, samplers):
            if block:
                w.link(desc + 8, w.words(block))
    if shaders:
        table = w.words([0] * len(shaders))
        w.link(20, table)
        for i, record in enumerate(shaders):
            w.link(table + 4 * i, len(w.data))
            w.data += record
    table = w.words([0] * len(techniques))
    w.link(28, table)
    techs = []
    for i, tech in enumerate(techniques):
        at = w.put("4sIiIIiHH", b"TECH", 20, 0, 0, len(tech["passes"]), 0,
                   tech.get("min_ps", 0), tech.get("min_vs", 0))
        w.link(table + 4 * i, at)
        techs.append(at)
    for at, tech in zip(techs, techniques):
        w.link(at + 8, w.put("%ds" % (len(tech["name"]) + 1), tech["name"].encode() + b"\0"))
    for at, tech in zip(techs, techniques):
        passes = tech["passes"]
        pass_table = w.words([0] * len(passes))
        w.link(at + 20, pass_table)
        for i, p in enumerate(passes):
            states = p.get("states", [0, 0])
            texcoords = p.get("texcoords", [])
            vs = p.get("vs")
            rec = w.put("4sIIiIiIIIiiII", b"PASS", 44, len(states), 0,
                        len(p.get("samplers", [])), 0, p["ps"],
                        0xFFFFFFFF if vs is None else vs, len(texcoords), 0, 0,
                        p.get("vertex_flags", 0), p.get("pass_flags", 0))
            w.link(pass_table + 4 * i, rec)
            w.link(rec + 12, w.words(states))
            w.link(rec + 20, w.words(p.get("samplers", [])))
            w.link(rec + 36, w.words(texcoords))
            w.link(rec + 40, w.words(p.get("transforms", [0xFFFFFFFF] * len(texcoords))))
    struct.pack_into("<I", w.data, 4, len(w.data) - 8)
    return bytes(w.data)


def chunk_from_spec(spec):
    """SPEC: {"samplers": [[layer, [words]]], "shaders": [{"asm": text, "constants":
    [[name, first, count]]}], "techniques": [as chunk() takes]}."""
    shaders = [shad_record(assemble(s["asm"]), [tuple(c) for c in s.get("constants", [])])
               for s in spec.get("shaders", [])]
    return chunk([tuple(s) for s in spec.get("samplers", [])], shaders, spec["techniques"])


def main(argv):
    if len(argv) < 2 or argv[1] not in ("dis", "asm", "shad", "chunk"):
        sys.stderr.write(__doc__)
        return 2
    try:
        if argv[1] == "dis":
            words = argv[2:] or sys.stdin.read().split()
            if words and words[0] == "tokens":
                words = words[1:]
            print("\n".join(disassemble([int(w, 16) for w in words])))
        elif argv[1] == "asm":
            text = sys.stdin.read() if argv[2] == "-" else open(argv[2]).read()
            print(" ".join("%08x" % t for t in assemble(text)))
        elif argv[1] == "chunk":
            import json
            with open(argv[2]) as spec, open(argv[3], "wb") as out:
                out.write(chunk_from_spec(json.load(spec)))
        else:
            text = open(argv[2]).read()
            constants = []
            rest = argv[4:]
            while rest:
                if rest[0] != "--const" or len(rest) < 2:
                    raise AsmError("expected --const NAME:FIRST:COUNT")
                name, first, count = rest[1].split(":")
                constants.append((name, int(first, 0), int(count, 0)))
                rest = rest[2:]
            with open(argv[3], "wb") as out:
                out.write(shad_record(assemble(text), constants))
    except (AsmError, ValueError, IndexError) as error:
        sys.stderr.write("dx9s: %s\n" % error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
