// Drives the row and column layout for its model test (Tests/Engine/Controls/CtlLayoutModelTest.py).
// One case a line, one answer line each. Every leaf control answers FRAME_MSG_MEASURE with its
// preferred size limited to what is available.
//   W H mw mh n leaf* node*
//     leaf: code pw ph hidden                 n leaves made as children with codes
//     node: C h v consume dimsType dx dy ml mb mr mt keep   a column (R a row, K a control
//           whose child code follows "K", as "K code h v ..."), S size h v (a space), E (End)
// Answer: the layout's measure within (mw, mh), "|", then each leaf's rect "x0 y0 x1 y1" after
// arranging in {0, 0, W, H} (in leaf order; its placement, 0 0 0 0 when the layout left it alone).
#include <stdlib.h>
#include <string.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Controls/CtlLayout.h"
#include "Tools/FrameDriver/FrameDriverHost.h"

namespace {

std::map<FrameId, Coord2f> s_preferred;

int LeafProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        auto *msg = static_cast<FrameMsgMeasure *>(data);
        const Coord2f pref = s_preferred[hdr->frameId];
        *msg->size = {std::min(pref.x, msg->available.x), std::min(pref.y, msg->available.y)};
        return 1;
    }
    return FrameDefProc(hdr, data, result);
}

void Print(std::string *out, float v) {
    char buf[32];
    snprintf(buf, sizeof(buf), "%s%.9g", out->empty() ? "" : " ", double(v));
    *out += buf;
}

std::string Run(FrameDriverHost *host, std::istringstream &in) {
    float w, h;
    Coord2f maxDims;
    unsigned n;
    in >> w >> h >> maxDims.x >> maxDims.y >> n;
    const FrameId parent = FrameCreate(0, 0, 0, LeafProc, nullptr, nullptr);
    std::vector<FrameId> leaves;
    for (unsigned i = 0; i < n; ++i) {
        u32 code, hidden;
        Coord2f pref;
        in >> code >> pref.x >> pref.y >> hidden;
        const FrameId leaf = FrameCreate(parent, 0, code, LeafProc, nullptr, nullptr);
        s_preferred[leaf] = pref;
        if (hidden)
            FrameShow(leaf, false);
        leaves.push_back(leaf);
    }
    Ui::CLayout layout;
    layout.SetFrame(parent);
    std::string op;
    while (in >> op) {
        if (op == "E") {
            layout.End();
        } else if (op == "S") {
            float size;
            u32 hp, vp;
            in >> size >> hp >> vp;
            layout.AddSpace(size, hp, vp);
        } else {
            u32 code = 0, hp, vp, consume, dimsType, keep;
            Coord2f dims;
            Rect2f margins;
            if (op == "K")
                in >> code;
            in >> hp >> vp >> consume >> dimsType >> dims.x >> dims.y >> margins.x0 >> margins.y0 >> margins.x1 >>
                margins.y1 >> keep;
            Ui::CLayout::SizeNode *node = op == "C"   ? layout.BeginColumn(hp, vp, consume)
                                          : op == "R" ? layout.BeginRow(hp, vp, consume)
                                                      : layout.AddControl(code, hp, vp, consume);
            node->SetDims(&dims, dimsType)->SetMargins(&margins)->SetKeepSpace(keep);
        }
    }
    std::string out;
    Coord2f size;
    layout.Measure(&size, &maxDims);
    Print(&out, size.x);
    Print(&out, size.y);
    out += " |";
    const Rect2f rect = {0, 0, w, h};
    layout.Arrange(&rect);
    for (FrameId leaf : leaves) {
        FramePlacement p;
        FrameGetPlacement(leaf, &p);
        Print(&out, p.left);
        Print(&out, p.bottom);
        Print(&out, p.right);
        Print(&out, p.top);
    }
    FrameDestroy(parent);
    host->Tick();
    return out;
}

}  // namespace

int main() {
    FrameDriverHost host;
    if (!host.Start())
        return 1;
    char buf[8192];
    while (fgets(buf, sizeof(buf), stdin)) {
        std::istringstream in(buf);
        if (!strchr(buf, ' '))
            continue;
        printf("%s\n", Run(&host, in).c_str());
    }
    host.Stop();
    return 0;
}
