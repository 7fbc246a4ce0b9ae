#!/usr/bin/python3
"""Signs a program as a self-update image: the program, its 20-byte trailer, then the RSA-2048
SHA-256 signature over both, made by openssl. Keys are test keys only.

  SignUpdate.py KEY.pem PROGRAM OUT [--build N] [--platform P] [--version V] [--cut K]

The trailer is "VYPU", version, build, platform and the program's byte count (u32 each,
little-endian). --cut drops the trailer's last K bytes before signing (a short trailer).
"""
import argparse
import os
import struct
import subprocess
import tempfile


def trailer(program_bytes, build, platform=1, version=1):
    return b"VYPU" + struct.pack("<4I", version, build, platform, program_bytes)


def sign(key, data):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "signed")
        with open(path, "wb") as f:
            f.write(data)
        return subprocess.run(["openssl", "dgst", "-sha256", "-sign", key, path], check=True,
                              capture_output=True).stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("key")
    ap.add_argument("program")
    ap.add_argument("out")
    ap.add_argument("--build", type=int, default=40000)
    ap.add_argument("--platform", type=int, default=1)
    ap.add_argument("--version", type=int, default=1)
    ap.add_argument("--cut", type=int, default=0)
    a = ap.parse_args()
    with open(a.program, "rb") as f:
        program = f.read()
    signed = program + trailer(len(program), a.build, a.platform, a.version)
    if a.cut:
        signed = signed[:-a.cut]
    sig = sign(a.key, signed)
    assert len(sig) == 256
    with open(a.out, "wb") as f:
        f.write(signed + sig)


if __name__ == "__main__":
    main()
