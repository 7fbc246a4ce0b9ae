#!/usr/bin/python3
"""The test peer's file listener on loopback serving the demo set with more of manifest 1's files
and its `rate` knob set, for program tests written in C++ that watch files arrive: prints
VY_FILE_SERVERS=... and VY_FILE_PORTS=... (one a line) once it listens, and serves until its
standard input closes.

  rated_peer.py FOLDER FILES RATE     FILES of manifest 1, RATE bytes per second
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "Tools", "content"))
import content  # noqa: E402
import FileServerTest as fst  # noqa: E402


def main(folder, files, rate):
    content.demo_catalog(os.path.join(folder, "content"),
                         os.path.join(ROOT, "Tests", "Data", "Const", "Missions.json"),
                         per_manifest=(files, 0))
    peer, env = fst.start_peer(folder, ["127.0.0.1"])
    try:
        peer.command("file 127.0.0.1 rate %d" % rate)
        print("VY_FILE_SERVERS=%s\nVY_FILE_PORTS=%s" % (env["VY_FILE_SERVERS"], env["VY_FILE_PORTS"]),
              flush=True)
        sys.stdin.read()
    finally:
        peer.close()


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
