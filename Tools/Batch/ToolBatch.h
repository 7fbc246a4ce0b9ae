// Runs a tool's commands one after another in one process, for tests that ask many small
// questions: starting a sanitized tool costs far more than most answers.
#pragma once

// Reads requests from stdin until it ends and answers each on stdout; always 0.
// A request: one line "<bytes of its stdin>\t<arg1>\t<arg2>...", then that many bytes of input.
// An answer: a line "<exit code> <bytes of stdout> <bytes of stderr>", then those bytes.
// run gets argv[0] = tool and the request's arguments, with fds 0, 1 and 2 its own for the call.
int ToolBatchServe(const char *tool, int (*run)(int argc, char **argv));
