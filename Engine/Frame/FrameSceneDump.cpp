// The scene dump: one text line for every model the frames hold, for tests and for looking at
// whole windows without a display.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameContentPriv.h"

namespace {

// Indexed directly by entry.kind, so the order here must match that enum's values, and a new kind
// needs its word added or the lookup runs past the end.
const char *const kKinds[] = {"quad", "art", "nine", "outline", "image", "text", "model"};

// Adds one line, or nothing when the entry has no model. Corners are shifted by origin: an x0 of 5
// with origin.x of 100 prints as 105.00.
void DumpModel(std::string *out, FrameId id, unsigned layer, const FrameLayerModel &entry, const Coord2f &origin) {
    if (!entry.model)
        return;
    char line[160];
    StrPrintf(line, arrsize(line), "%u %u %s %.2f %.2f %.2f %.2f %u", id, layer, kKinds[entry.kind],
              entry.rect.x0 + origin.x, entry.rect.y0 + origin.y, entry.rect.x1 + origin.x, entry.rect.y1 + origin.y,
              unsigned(entry.alpha));
    *out += line;
    if (!entry.detail.empty()) {
        // Missing art draws nothing, so its line says so: "file=ID missing".
        std::string detail = entry.detail;
        // Without a default archive, any nonzero file id counts as missing. The word goes in
        // before the first space, so "file=12 a" becomes "file=12 missing a"; with no space, find
        // gives npos and min turns that into an append.
        if (entry.artFileId && !(FileHasDefaultArchive() && FileExists(nullptr, entry.artFileId, entry.artStream)))
            detail.insert(std::min(detail.find(' '), detail.size()), " missing");
        *out += " " + detail;
    }
    if (entry.hidden)
        *out += " hidden";
    *out += "\n";
}

void DumpViewport(std::string *out, const Rect2f &rect) {
    char line[96];
    StrPrintf(line, arrsize(line), "viewport %.2f %.2f %.2f %.2f\n", rect.x0, rect.y0, rect.x1, rect.y1);
    *out += line;
}

}  // namespace

std::string FrameSceneDump() {
    std::string out;
    std::vector<FrameCacheDumpItem> items;
    FrameCacheDumpOrder(&items);
    for (const FrameCacheDumpItem &item : items) {
        if (item.viewport) {
            DumpViewport(&out, item.rect);
            continue;
        }
        const Frame *frame = FrameIdGetObject(item.model.frame);
        const FrameContentMember &content = frame->content;
        // A negative index selects the frame's curtain, printed as layer 0 with its rect
        // unshifted.
        if (item.model.index < 0)
            DumpModel(&out, frame->id, 0, content.curtain->model, {0, 0});
        else
            DumpModel(&out, frame->id, item.model.layer, content.layers[item.model.layer][item.model.index],
                      FrameContentOrigin(frame));
    }
    return out;
}

void FrameSceneDumpStart() {
    const char *path = getenv("VY_UI_SCENE_DUMP");
    // getenv gives null for an unset variable, which a std::string can't be built from; the empty
    // path makes FrameSceneDumpWrite do nothing.
    FrameCtx().content.dumpPath = path ? path : "";
}

// Replaces the file whole: written beside it, then renamed over it.
void FrameSceneDumpWrite() {
    const std::string &path = FrameCtx().content.dumpPath;
    if (path.empty())
        return;
    const std::string text = FrameSceneDump();
    const std::string temporary = path + ".tmp";
    FILE *file = fopen(temporary.c_str(), "wb");
    bool written = file && fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose flushes buffered bytes, so a full disk may only show here. It stands before the && so
    // the file is closed even after a short write.
    if (file)
        written = (fclose(file) == 0) && written;
    // On failure the previous dump at path stays as it was, and only the temporary is removed.
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        LogMsg(LOG_TYPE_ERROR, "Frame: scene dump not written: %s", path.c_str());
    }
}
