#!/usr/bin/python3
"""Writes disc archives for the disc install, with the independent archive writer
(Tools/ArchiveFixtures.py).

    /usr/bin/python3 Tools/DiscFixtures.py Tests/Data/Disc
        a series of two discs: Vy.dat and Vy2.dat, and Manifest.txt with a line
        "file <id> <lowest id> <stream> <bytes> <crc>" (hexadecimal ids and crc) for every
        stream the series holds
    /usr/bin/python3 Tools/DiscFixtures.py --bench <megabytes> <path>
        one disc archive of that many megabytes in 1 MiB files, for the benchmark
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ArchiveFixtures as af  # noqa: E402

MIB = 1 << 20


def disc(files):
    """files: [(ids, [(stream, data)])] -> (image, what it holds)."""
    a = af.Archive()
    index = 16
    for ids, streams in files:
        indexes = list(range(index, index + len(streams)))
        index += len(streams)
        a.add_file(ids, [af.verbatim(n, data) for n, data in streams], indexes)
    offset, size, holds = a.commit(generation=1)
    a.header(offset, size)
    return bytes(a.image), holds


def series(folder):
    os.makedirs(folder, exist_ok=True)
    discs = {
        "Vy.dat": [([0x10], [(0, af.content(1, 700))]),
                   ([0x11, 0x2011], [(0, af.content(2, 1500)), (1, af.content(3, 33))])],
        "Vy2.dat": [([0x12], [(0, af.content(4, 3000))]),
                    ([0x13], [(0, b"disc two\n")])],
    }
    lines = []
    for name, files in discs.items():
        image, holds = disc(files)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(image)
        for fid, lowest, stream, data in sorted(holds):
            lines.append("file %x %x %d %d %08x" % (fid, lowest, stream, len(data), af.crc(data)))
    with open(os.path.join(folder, "Manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def bench(megabytes, path):
    a = af.Archive()
    for i in range(megabytes):
        a.add_file([0x100 + i], [af.verbatim(0, os.urandom(MIB))], [16 + i])
    offset, size, _ = a.commit(generation=1)
    a.header(offset, size)
    with open(path, "wb") as f:
        f.write(a.image)


def main(argv):
    if len(argv) == 4 and argv[1] == "--bench":
        bench(int(argv[2]), argv[3])
    elif len(argv) == 2:
        series(argv[1])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
