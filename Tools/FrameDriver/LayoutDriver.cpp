// Drives placements, margins and the anchored layout for the layout's model test
// (Tests/Engine/Frame/FrameLayoutModelTest.py). One case a line, one answer line each; every
// frame answers FRAME_MSG_MEASURE with its preferred size limited to what is available.
//   P flags left bottom right top pw ph     the child's rect after a pass in a pw x ph parent:
//                                           "x0 y0 x1 y1" relative to the parent's client
//   W flags left bottom right top w h       FrameSetSize on that placement: the placement's floats
//   A x y w h flags pw ph                   FrameSetRectAnchored in a pw x ph parent: the floats
//   M flags mask pw ph x0 y0 x1 y1 cw ch ox oy
//                                           FrameMarginsPlace of a frame preferring cw x ch, then
//                                           FrameMarginsMeasure from the same margins and occupied
//                                           (ox, oy): "margins x y w h | margins ox oy"
//   R amount flags x0 y0 x1 y1 ox oy        FrameMarginsReserveMeasure: "margins ox oy"
//   L W H n (code flags sibling cw ch hidden top)*n
//                                           anchors in a W x H frame over children with those
//                                           codes: each child's placed rect "x y w h", then the
//                                           frame's unbounded measure "| w h"
#include <stdlib.h>
#include <string.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Tools/FrameDriver/FrameDriverHost.h"

namespace {

std::map<FrameId, Coord2f> s_preferred;

int DriverProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        auto *msg = static_cast<FrameMsgMeasure *>(data);
        const Coord2f pref = s_preferred[hdr->frameId];
        *msg->size = {std::min(pref.x, msg->available.x), std::min(pref.y, msg->available.y)};
        return 1;
    }
    return FrameDefProc(hdr, data, result);
}

FrameId Make(FrameId parent, u32 styles, u32 code, Coord2f preferred) {
    const FrameId f = FrameCreate(parent, styles, code, DriverProc, nullptr, nullptr);
    s_preferred[f] = preferred;
    return f;
}

// A parent of the given client size, laid out.
FrameId MakeParent(FrameDriverHost *host, float w, float h) {
    const FrameId parent = Make(0, 0, 0, {0, 0});
    const Coord2f pos = {0, 0}, size = {w, h};
    FrameSetRect(parent, &pos, &size);
    host->Tick();
    return parent;
}

std::string Floats(std::initializer_list<float> values) {
    std::string out;
    char buf[32];
    for (float v : values) {
        snprintf(buf, sizeof(buf), "%s%.9g", out.empty() ? "" : " ", double(v));
        out += buf;
    }
    return out;
}

std::string PlacementFloats(FrameId f) {
    FramePlacement p;
    FrameGetPlacement(f, &p);
    return Floats({p.left, p.bottom, p.right, p.top});
}

std::string RectFloats(const Rect2f &r) {
    return Floats({r.x0, r.y0, r.x1, r.y1});
}

std::string Run(FrameDriverHost *host, std::istringstream &in, char op) {
    std::string out;
    if (op == 'P' || op == 'W') {
        FramePlacement p;
        float a, b;
        in >> p.anchorFlags >> p.left >> p.bottom >> p.right >> p.top >> a >> b;
        if (op == 'W') {
            const FrameId f = Make(0, 0, 0, {0, 0});
            FrameSetPlacement(f, &p);
            const Coord2f dims = {a, b};
            FrameSetSize(f, &dims);
            out = PlacementFloats(f);
            FrameDestroy(f);
            return out;
        }
        const FrameId parent = MakeParent(host, a, b);
        const FrameId child = Make(parent, 0, 0, {0, 0});
        FrameSetPlacement(child, &p);
        host->Tick();
        Coord2f pos, size;
        FrameGetRect(child, &pos, &size, nullptr, nullptr);
        out = Floats({pos.x, pos.y, pos.x + size.x, pos.y + size.y});
        FrameDestroy(parent);
    } else if (op == 'A') {
        Coord2f pos, size, parentSize;
        u32 flags;
        in >> pos.x >> pos.y >> size.x >> size.y >> flags >> parentSize.x >> parentSize.y;
        const FrameId parent = MakeParent(host, parentSize.x, parentSize.y);
        const FrameId child = Make(parent, 0, 0, {0, 0});
        FrameSetRectAnchored(child, &pos, &size, flags);
        out = PlacementFloats(child);
        FrameDestroy(parent);
    } else if (op == 'M') {
        u32 flags;
        FrameMarginsParams params = {};
        Rect2f margins;
        Coord2f preferred, occupied;
        in >> flags >> params.inputMask >> params.width >> params.height >> margins.x0 >> margins.y0 >> margins.x1 >>
            margins.y1 >> preferred.x >> preferred.y >> occupied.x >> occupied.y;
        const FrameId parent = MakeParent(host, 1000, 700);
        const FrameId f = Make(parent, 0, 0, preferred);
        Rect2f placed = margins;
        FrameMarginsPlace(f, flags, &placed, &params);
        out = RectFloats(placed) + " " + Floats({params.x, params.y, params.resultWidth, params.resultHeight});
        FrameMarginsMeasure(f, flags, &margins, &occupied, &params);
        out += " | " + RectFloats(margins) + " " + Floats({occupied.x, occupied.y});
        FrameDestroy(parent);
    } else if (op == 'R') {
        float amount;
        u32 flags;
        Rect2f margins;
        Coord2f occupied;
        in >> amount >> flags >> margins.x0 >> margins.y0 >> margins.x1 >> margins.y1 >> occupied.x >> occupied.y;
        FrameMarginsReserveMeasure(amount, flags, &margins, &occupied);
        out = RectFloats(margins) + " " + Floats({occupied.x, occupied.y});
    } else if (op == 'L') {
        float w, h;
        unsigned n;
        in >> w >> h >> n;
        const FrameId parent = MakeParent(host, w, h);
        std::vector<u32> codes;
        for (unsigned i = 0; i < n; ++i) {
            u32 code, flags, sibling, hidden, top;
            Coord2f preferred;
            in >> code >> flags >> sibling >> preferred.x >> preferred.y >> hidden >> top;
            if (!FrameGetChild(parent, code)) {
                const FrameId child = Make(parent, top ? u32(FRAME_STYLE_TOPLEVEL) : 0u, code, preferred);
                if (hidden)
                    FrameShow(child, false);
            }
            FrameAddAnchor(parent, code, flags, sibling == 0xFFFFFFFFu ? FRAME_LAYOUT_PREVIOUS : sibling);
            codes.push_back(code);
        }
        host->Tick();
        for (u32 code : codes) {
            FramePlacement p;
            FrameGetPlacement(FrameGetChild(parent, code), &p);
            out += Floats({p.left, p.bottom, p.right - p.left, p.top - p.bottom}) + " ";
        }
        Coord2f measured;
        FrameMeasureUnbounded(&measured, parent);
        out += "| " + Floats({measured.x, measured.y});
        FrameDestroy(parent);
    } else {
        return "?";
    }
    host->Tick();
    return out;
}

}  // namespace

int main() {
    FrameDriverHost host;
    if (!host.Start())
        return 1;
    char buf[4096];
    while (fgets(buf, sizeof(buf), stdin)) {
        std::istringstream in(buf);
        char op = 0;
        if (!(in >> op))
            continue;
        const std::string out = Run(&host, in, op);
        if (out == "?") {
            fprintf(stderr, "bad command: %s", buf);
            return 2;
        }
        printf("%s\n", out.c_str());
    }
    host.Stop();
    return 0;
}
