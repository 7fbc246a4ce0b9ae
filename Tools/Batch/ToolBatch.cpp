/*
 * Serves many tool runs from one process by swapping file descriptors 0, 1 and 2 around each call.
 * Each request's input goes into a memory file that becomes stdin, and two more collect stdout and
 * stderr. Afterwards the real outputs are put back and the exit code, sizes and collected bytes
 * are sent as the answer. State that outlives a call, such as stream buffers, end-of-file marks
 * and getopt's position, is reset between runs.
 */
#include "Tools/Batch/ToolBatch.h"

#include <stdio_ext.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

bool ReadAll(int fd, char *out, size_t bytes) {
    // A pipe may deliver fewer bytes than asked, so it reads on until the count is met.
    while (bytes) {
        ssize_t got = read(fd, out, bytes);
        if (got <= 0)
            return false;
        out += got;
        bytes -= (size_t)got;
    }
    return true;
}

void WriteAll(int fd, const char *data, size_t bytes) {
    while (bytes) {
        ssize_t put = write(fd, data, bytes);
        if (put <= 0)
            return;
        data += put;
        bytes -= (size_t)put;
    }
}

// One line from fd, without its newline; false at the end of input.
bool ReadLine(int fd, std::string *line) {
    line->clear();
    char c;
    while (true) {
        // Reads single bytes so as not to swallow the request's input, which follows the newline
        // on the same descriptor.
        ssize_t got = read(fd, &c, 1);
        if (got <= 0)
            return !line->empty();
        if (c == '\n')
            return true;
        line->push_back(c);
    }
}

int MemFile(const char *name) {
    int fd = memfd_create(name, 0);
    if (fd < 0) {
        perror("memfd_create");
        exit(3);
    }
    return fd;
}

std::string Contents(int fd) {
    off_t end = lseek(fd, 0, SEEK_END);
    std::string out((size_t)end, '\0');
    if (pread(fd, out.data(), out.size(), 0) != (ssize_t)out.size())
        out.clear();
    return out;
}

void FlushStreams() {
    std::cout.flush();
    std::cerr.flush();
    fflush(stdout);
    fflush(stderr);
}

}  // namespace

int ToolBatchServe(const char *tool, int (*run)(int argc, char **argv)) {
    // Copies of the real streams, which stay reachable while 0, 1 and 2 point at memory files.
    int requests = dup(0), answers = dup(1), errors = dup(2);
    std::string line;
    while (ReadLine(requests, &line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        while (true) {
            size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        std::string input(strtoul(fields[0].c_str(), nullptr, 10), '\0');
        if (!ReadAll(requests, input.data(), input.size()))
            break;
        int in = MemFile("in"), out = MemFile("out"), err = MemFile("err");
        WriteAll(in, input.data(), input.size());
        // A descriptor made by dup2 shares its offset, so this rewind makes fd 0 start at the
        // first byte.
        lseek(in, 0, SEEK_SET);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Drops input the previous run left unread, then clears the end-of-file state.
        __fpurge(stdin);
        clearerr(stdin);
        std::cin.clear();

        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(tool));
        for (size_t i = 1; i < fields.size(); ++i)
            argv.push_back(fields[i].data());
        argv.push_back(nullptr);
        // getopt keeps its position between calls; 1 restarts it at the first argument.
        optind = 1;
        int code = run((int)argv.size() - 1, argv.data());

        // Must come before the descriptors are restored, or buffered output would land among the
        // answers.
        FlushStreams();
        dup2(answers, 1);
        dup2(errors, 2);
        std::string o = Contents(out), e = Contents(err);
        close(in);
        close(out);
        close(err);
        // Exit code 0 with "abc" on stdout gives "0 3 0", a newline, then abc.
        std::string head = std::to_string(code) + " " + std::to_string(o.size()) + " " +
                           std::to_string(e.size()) + "\n";
        WriteAll(answers, head.data(), head.size());
        WriteAll(answers, o.data(), o.size());
        WriteAll(answers, e.data(), e.size());
    }
    return 0;
}
