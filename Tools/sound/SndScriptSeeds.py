#!/usr/bin/python3
"""Writes the sound-script fuzz corpus: scripts assembled by sndasm.py that reach every opcode,
and cut copies of them (the file ending inside a chunk header, inside the names, inside an
instruction).

    SndScriptSeeds.py [Fuzz/corpus/SndScript]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sndasm  # noqa: E402

SCRIPTS = {
    "play-loop": """
        .file #0x100
        .file #0x101
        push 2
        push 1
        rand
        stl 0
    top:
        push 30
        push 80
        rand
        vol
        push -50
        pan
        push 150
        freq
        push 1
        mode3d
        ldl 0
        play
        push 250
        wait
        push 1
        ldl 1
        add
        stl 1
        push 10
        lt
        jnz top
        waitkids
        end
    """,
    "envelopes": """
        .file #0x100
        push 0
        push -10000
        volkey
        push 500
        push 0
        volkey
        push 0
        push -100
        pankey
        push 300
        push 100
        pankey
        push 0
        push 100
        freqkey
        push 0
        dur
        push 0x30000010
        cat
        filter
        push 5
        dist
        push 0
        play
        push 100
        wait
    """,
    "music": """
        .file #0x200
        getmode
        modeparam
        push 3
        modebit
        musicon
        push 1
        push 2
        push 3
        push 0
        music
        push 2
        setmode
        push 1000
        musicfade
        musicstop
        push 0
        play
        waitkids
    """,
    "engine": """
        push 1
        env
        push 100
        push 40
        envscale
        push 500
        push 50
        push 2
        typescale
        push 9
        push key("level")
        setgv
        push key("level")
        getgv
        push key("mine")
        setlv
        push key("mine")
        getlv
        push key("hello")
        call
        important
        push 3
        push 1
        push 3
        randx
        eq
        ne
        sub
        pop
        drop
        drop
        end
    """,
    "bad-operands": """
        push 7
        push 101
        push 9
        typescale
    """,
    "stack-overflow": "\n".join(["push 1"] * 40 + ["add"] * 40 + ["jmp 0"]),
    "underflow": "add\nwait",
}


def cuts(data):
    """Copies ending in the first chunk header, in the middle, and one byte short."""
    return {"cut-header": data[:9], "cut-middle": data[:len(data) // 2], "cut-last": data[:-1]}


def main(argv):
    folder = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "Fuzz", "corpus", "SndScript")
    os.makedirs(folder, exist_ok=True)
    for name, text in SCRIPTS.items():
        data = sndasm.script_file(text)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        if name in ("play-loop", "music"):
            for cut, part in cuts(data).items():
                with open(os.path.join(folder, "%s-%s" % (name, cut)), "wb") as f:
                    f.write(part)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
