"""Command line of the loopback test peer."""
import sys

from vytestsrv.server import main

sys.exit(main(sys.argv[1:]))
