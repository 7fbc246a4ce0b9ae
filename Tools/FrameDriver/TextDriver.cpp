// Lays text out with the frame system for the text layout's model test
// (Tests/Engine/Frame/FrameTextModelTest.py). The first line of standard input names a font:
//   RANGEFILE FIRST TERM CELLW CELLH     the range file serving FIRST to TERM - 1, as font 0
// then one layout a line:
//   WIDTH HEIGHT ALIGN TEXT              TEXT in UTF-8, "\n" for a line feed
// For each it prints "L <start> <drawn> <consumed> <x0> <y0> <x1> <y1>" per line made (start an
// offset into the text), then ".".
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Tools/FrameDriver/FrameDriverHost.h"

int main() {
    FrameDriverHost host;
    if (!host.Start())
        return 1;
    char line[8192];
    char file[4096];
    unsigned first, term, cellW, cellH;
    if (!fgets(line, sizeof(line), stdin) ||
        sscanf(line, "%4095s %u %u %u %u", file, &first, &term, &cellW, &cellH) != 5)
        return 2;
    std::vector<char16_t> name(strlen(file) + 1);
    StrFromUtf8(name.data(), file, unsigned(name.size()));
    const char16_t *names[] = {name.data()};
    const FrameCharRange range = {first, term};
    const Coord2u extents = {cellW, cellH};
    FrameFontRegister(0, 0, 0, 0, &extents, 1, names, &range);
    FrameTextStyleSet(0, 0, 0, 0xFFFFFFFF, nullptr);
    const FrameId frame = FrameCreate(0, 0, 1, FrameDefProc, nullptr, nullptr);
    while (fgets(line, sizeof(line), stdin)) {
        float width, height;
        unsigned align;
        int used = 0;
        if (sscanf(line, "%f %f %u %n", &width, &height, &align, &used) != 3)
            return 2;
        // The escape "\\n" stands for a line feed; the line's own end goes.
        std::string utf8;
        for (const char *p = line + used; *p && *p != '\n' && *p != '\r'; ++p) {
            if (p[0] == '\\' && p[1] == 'n') {
                utf8 += '\n';
                ++p;
            } else {
                utf8 += *p;
            }
        }
        std::vector<char16_t> text(utf8.size() + 1);
        StrFromUtf8(text.data(), utf8.c_str(), unsigned(text.size()));
        TArray<FrameTextLine> lines;
        FrameTextParams params = {FRAME_TEXT_PARAM_LINES, nullptr, nullptr, &lines, nullptr};
        const Rect2f rect = {0, 0, width, height};
        Coord2f size;
        FrameMeasureText(&size, frame, text.data(), -1, &rect, align, 0, 0, &params);
        for (unsigned i = 0; i < lines.Count(); ++i) {
            const FrameTextLine &l = lines[i];
            printf("L %d %u %u %g %g %g %g\n", int(l.start - text.data()), l.charsDrawn, l.charsConsumed, l.x0,
                   l.y0, l.x1, l.y1);
        }
        printf(".\n");
        fflush(stdout);
    }
    host.Stop();
    return 0;
}
