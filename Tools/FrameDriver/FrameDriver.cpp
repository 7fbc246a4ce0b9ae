// Drives the frame tree from commands on standard input, for the tree's model test
// (Tests/Engine/Frame/FrameTreeModelTest.py). One command a line:
//   c <parent> <styles> <code>   create (parent 0: the root); prints "= <id>"
//   d <frame>                    destroy
//   l <frame> <layer>            FrameSetLayer
//   s <frame> <where> <sibling>  FrameSetSiblingOrder
//   a <frame>                    FrameActivate
//   t                            one loop step (frees the ids of dead frames)
// After each command it prints the FRAME_MSG_ACTIVATE deliveries ("A <frame> <value>"), then for
// the root and every live frame "F <id> D <depth order> S <sibling order> C <child of codes 0..3>",
// then ".".
#include <stdio.h>
#include <string.h>

#include <set>
#include <string>

#include "Tools/FrameDriver/FrameDriverHost.h"

namespace {

std::string s_out;

int DriverProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_ACTIVATE)
        s_out += "A " + std::to_string(hdr->frameId) + " " + std::to_string(uintptr_t(data)) + "\n";
    return FrameDefProc(hdr, data, result);
}

void Walk(FrameId frame, u32 first, u32 next) {
    for (FrameId f = FrameGetRelative(frame, first, 0); f; f = FrameGetRelative(frame, next, f))
        s_out += " " + std::to_string(f);
}

void Dump(const std::set<FrameId> &frames) {
    for (FrameId f : frames) {
        if (!FrameIsValid(f))
            continue;
        s_out += "F " + std::to_string(f) + " D";
        Walk(f, FRAME_REL_FIRST_DEPTH, FRAME_REL_NEXT_DEPTH);
        s_out += " S";
        Walk(f, FRAME_REL_FIRST_SIBLING, FRAME_REL_NEXT_SIBLING);
        s_out += " C";
        for (u32 code = 0; code < 4; ++code)
            s_out += " " + std::to_string(FrameGetChild(f, code));
        s_out += "\n";
    }
    s_out += ".\n";
}

}  // namespace

int main() {
    FrameDriverHost host;
    if (!host.Start())
        return 1;
    std::set<FrameId> frames = {FrameGetRoot()};
    char line[256];
    while (fgets(line, sizeof(line), stdin)) {
        unsigned a = 0, b = 0, c = 0;
        char op = 0;
        const int n = sscanf(line, "%c %u %u %u", &op, &a, &b, &c);
        if (n < 1)
            continue;
        switch (op) {
        case 'c': {
            const FrameId f = FrameCreate(a, b, c, DriverProc, nullptr, nullptr);
            frames.insert(f);
            s_out += "= " + std::to_string(f) + "\n";
            break;
        }
        case 'd': FrameDestroy(a); break;
        case 'l': FrameSetLayer(a, int(b)); break;
        case 's': FrameSetSiblingOrder(a, b, c); break;
        case 'a': FrameActivate(a); break;
        case 't': {
            host.Tick();
            for (auto it = frames.begin(); it != frames.end();)
                it = FrameIsValid(*it) ? std::next(it) : frames.erase(it);
            break;
        }
        default: fprintf(stderr, "bad command: %s", line); return 2;
        }
        Dump(frames);
        fputs(s_out.c_str(), stdout);
        s_out.clear();
    }
    host.Stop();
    return 0;
}
