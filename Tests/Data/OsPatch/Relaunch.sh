#!/bin/sh
# Stands in for a program image in the self-update tests: records how it was started.
printf "%s\n" "$0" "$@" > "$VY_PATCH_TEST_OUT"
exit 0
