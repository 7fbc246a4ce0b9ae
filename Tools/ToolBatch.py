"""Asks a tool many questions through one process (`<tool> batch`, Tools/Batch/ToolBatch.h):
starting a sanitized tool costs far more than most answers."""
import atexit
import os
import subprocess
import sys


class ToolBatch:
    def __init__(self, tool, env=None):
        self.tool = tool
        self.env = env
        self.proc = self.start()

    def run(self, *args, input=""):
        """The command's exit code, stdout and stderr, as subprocess.run(..., text=True) gives."""
        args = [str(a) for a in args]
        for a in args:
            if "\t" in a or "\n" in a:
                raise ValueError("a batch argument holds a tab or a newline: %r" % a)
        data = input.encode() if isinstance(input, str) else input
        self.proc.stdin.write(("\t".join([str(len(data))] + args) + "\n").encode() + data)
        self.proc.stdin.flush()
        head = self.proc.stdout.readline()
        if not head:
            # The command killed the batch (its report went to the captured stderr): run it alone
            # to show the report, and start a new batch for the next command.
            code = self.proc.wait()
            alone = subprocess.run([self.tool] + args, input=data, capture_output=True, env=self.env)
            self.proc = self.start()
            raise AssertionError("%s %s ended the batch (exit %s); alone it exits %d:\n%s"
                                 % (self.tool, " ".join(args), code, alone.returncode,
                                    alone.stderr.decode(errors="replace")))
        code, out, err = (int(v) for v in head.split())
        stdout = self.proc.stdout.read(out).decode()
        stderr = self.proc.stdout.read(err).decode()
        return subprocess.CompletedProcess([self.tool] + args, code, stdout, stderr)

    def start(self):
        return subprocess.Popen([self.tool, "batch"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, env=self.env)

    def close(self):
        """The batch's exit code: not 0 when the tool found a fault at exit (a leak)."""
        if self.proc.poll() is None:
            self.proc.stdin.close()
        return self.proc.wait(timeout=60)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


_shared = {}


def shared(tool, env=None):
    """One batch process per tool for the whole test run, closed at exit."""
    if tool not in _shared:
        _shared[tool] = batch = ToolBatch(tool, env)
        atexit.register(_close_or_fail, batch)
    return _shared[tool]


def _close_or_fail(batch):
    code = batch.close()
    if code != 0:
        sys.stderr.write("%s batch exited %d at the end of the run\n" % (batch.tool, code))
        sys.stderr.flush()
        os._exit(1)
