// The view models see (eye and billboard matrices), the counters that force full detail, and the
// queue that preloads model files and keeps the latest of them alive.
#include <cmath>
#include <list>
#include <unordered_map>
#include <vector>

#include "Base/File/File.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFile.h"

namespace {

// The first view count callers may not reach.
constexpr size_t MODEL_VIEW_ABUSE = 10;
// Ready preloaded models kept alive.
constexpr unsigned kPreloadKept = 32;

// Starts with one view and never drops below it, so back() is valid without a prior push.
std::vector<ModelView> s_modelView(1);
int s_highDetail, s_maxDetail;
BOOL s_debug;

struct Preload {
    u32 fileId;
    HFile file;  // until the model exists
    HModel model;  // once the file is ready
};
// Oldest first; an entry is pending while it has no model.
std::list<Preload> s_preloads;
// List iterators survive splicing and the removal of other entries, so they can be stored here; an
// entry must leave both containers together.
std::unordered_map<u32, std::list<Preload>::iterator> s_preloadIndex;

// Turns a pending entry into a model once its file is ready; otherwise does nothing, so it may be
// called repeatedly.
void TryStart(Preload &p) {
    if (p.model || !FileIsReady(p.file))
        return;
    char16_t path[4];
    FileMakeArchivePath(p.fileId, path);
    const Coord3f origin{0, 0, 0};
    p.model = ModelCreateFromFile(path, &origin);
    HandleClose(p.file);
    // Cleared so that Destroy does not close the handle a second time.
    p.file = nullptr;
}

void Destroy(Preload &p) {
    if (p.file)
        HandleClose(p.file);
    if (p.model)
        HandleClose(p.model);
}

}  // namespace

// The reference is into a vector: a push or pop can invalidate it.
const ModelView &IModelViewTop() {
    return s_modelView.back();
}

void ModelViewSet(float eyeX, float eyeY, float eyeZ, float dirX, float dirY, float dirZ) {
    ModelView &view = s_modelView.back();
    // Set before the early return below, so the eye follows even when the matrices stay.
    view.eye = {eyeX, eyeY, eyeZ};
    const float d[3] = {-dirX, -dirY, -dirZ};
    // Straight up or down gives no horizontal direction: the matrices stay.
    if (d[0] == 0 && d[1] == 0)
        return;
    // The horizontal unit vector perpendicular to the view direction; its z is 0.
    float h[2] = {-dirY, dirX};
    const float hl = std::sqrt(h[0] * h[0] + h[1] * h[1]);
    h[0] /= hl;
    h[1] /= hl;
    const float nl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const float n[3] = {d[0] / nl, d[1] / nl, d[2] / nl};
    // The columns are h, the reversed view direction n, and h x n. Looking along +x gives (0,1,0),
    // (-1,0,0) and (0,0,1).
    const float full[3][4] = {{h[0], n[0], n[2] * h[1], 0},
                              {h[1], n[1], -h[0] * n[2], 0},
                              {0, n[2], h[0] * n[1] - h[1] * n[0], 0}};
    // Turns about z only, ignoring pitch; for a level view it equals the full matrix.
    const float upright[3][4] = {{h[0], -h[1], 0, 0}, {h[1], h[0], 0, 0}, {0, 0, 1, 0}};
    memcpy(view.billboard, full, sizeof full);
    memcpy(view.upright, upright, sizeof upright);
}

void ModelViewPush() {
    ASSERT(s_modelView.size() + 1 < MODEL_VIEW_ABUSE);
    // The new view starts as a copy, so it holds usable matrices until the next ModelViewSet.
    s_modelView.push_back(s_modelView.back());
}

void ModelViewPop() {
    ASSERT(s_modelView.size() > 1);
    s_modelView.pop_back();
}

int ModelSetHighDetail(BOOL enable) {
    int step = enable ? 1 : -1;
    // A count, not a switch: several callers can hold it on, and each must undo its own enable.
    s_highDetail += step;
    return step;
}

void ModelSetMaxLod(BOOL enable) {
    s_maxDetail += enable ? 1 : -1;
}

BOOL IModelMaxLod() {
    return s_maxDetail != 0;
}

BOOL IModelHighDetail() {
    return s_highDetail != 0;
}

void ModelToggleDebugFlag() {
    s_debug = !s_debug;
}

BOOL ModelPreload(const char16_t *fileName) {
    const u32 fileId = ExtractArchiveFileId(fileName, nullptr);
    if (!fileId)
        return TRUE;
    if (auto it = s_preloadIndex.find(fileId); it != s_preloadIndex.end()) {
        Preload &p = *it->second;
        TryStart(p);
        // A repeated request makes the entry the newest, so it is trimmed last; the stored
        // iterator stays valid.
        s_preloads.splice(s_preloads.end(), s_preloads, it->second);
        return p.model != nullptr;
    }
    char16_t path[4];
    FileMakeArchivePath(fileId, path);
    if (ModelFileIsLoaded(MDL_KIND_GEOMETRY, path) || !FileExists(nullptr, fileId, MDL_STREAM_LOADABLE))
        return TRUE;
    HFile file = FileOpenArchiveStream(nullptr, fileId, MDL_STREAM_LOADABLE, FILE_OPEN_READ, nullptr);
    if (!file)
        return TRUE;
    s_preloads.push_back({fileId, file, nullptr});
    s_preloadIndex[fileId] = std::prev(s_preloads.end());
    // The file may be ready at once, in which case this very call can answer TRUE.
    TryStart(s_preloads.back());
    return s_preloads.back().model != nullptr;
}

void IModelPreloadPump() {
    for (Preload &p : s_preloads)
        TryStart(p);
    // Trims from the oldest, skipping entries still loading, though these count towards the size.
    // With 35 entries and only the first pending, the second to fourth go. The list can stay above
    // the limit while too few are ready.
    for (auto it = s_preloads.begin(); s_preloads.size() > kPreloadKept && it != s_preloads.end();) {
        if (!it->model) {
            ++it;
            continue;
        }
        Destroy(*it);
        s_preloadIndex.erase(it->fileId);
        it = s_preloads.erase(it);
    }
}

// Closes files still loading as well as finished models; the entries hold plain handles, so
// clearing the list alone would leak them.
void IModelPreloadStop() {
    for (Preload &p : s_preloads)
        Destroy(p);
    s_preloads.clear();
    s_preloadIndex.clear();
}

unsigned IModelPreloadCount() {
    return (unsigned)s_preloads.size();
}
