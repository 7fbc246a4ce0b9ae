"""What the main road's runs check of the content they were served: the client's log names no
content failure but those allowed here by design, and every archive file a screen read is in the
catalogue and fetched at start (Tools/e2e.py reads the log and the dependency list)."""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'Tools'))
import e2e  # noqa: E402

# Lines that may name a failure here by design.
ALLOWED = (
    'probably not launched from',   # no storefront client on this machine
    'SDL audio does not start',     # no sound device: the client runs silent
)


def failures(log_text):
    return e2e.content_failures(log_text, ALLOWED)


def unreachable(log_text, content_dir, extra=()):
    """{screen: [file ids]} of the archive files the run read that the update step does not
    fetch: not in the catalogue's dependency list under manifest 0 (extra: ids fetched otherwise,
    as a world's files on entry)."""
    start = e2e.fetched_at_start(content_dir) | set(extra)
    out = {}
    for screen, reads in e2e.content_reads(log_text).items():
        lost = sorted(i for i in reads if i not in start)
        if lost:
            out[screen] = ['%#x' % i for i in lost]
    return out


def report(log_text, content_dir=None, extra=()):
    """'' when the run found its content whole, else a line for each content failure it logged
    and, with content_dir, for each screen's reads the update step does not fetch."""
    lines = list(dict.fromkeys(failures(log_text)))   # each line once, in the order logged
    if content_dir:
        for screen, ids in unreachable(log_text, content_dir, extra).items():
            lines.append('%s read what is not fetched at start: %s' % (screen, ' '.join(ids)))
    return '\n'.join(lines)


def check(test, log_text, content_dir=None, extra=()):
    problems = report(log_text, content_dir, extra)
    if problems:
        test.fail('content failures:\n' + problems)


# What the client logs, once a form, when a screen applies a form the form file lacks.
MISSING_FORM = 'Frame: missing form '


def check_forms(test, log_text):
    """Every form the run's screens applied is in Content/Forms/Forms.txt."""
    missing = sorted({line.split(MISSING_FORM, 1)[1].strip() for line in log_text.splitlines()
                      if MISSING_FORM in line})
    test.assertEqual(missing, [], 'forms the screens applied that Content/Forms/Forms.txt lacks')
