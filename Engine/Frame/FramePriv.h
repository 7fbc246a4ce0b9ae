// The frame record and the links the frame modules share inside the library.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/SpareAlloc.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrModel.h"

// A circular intrusive link; a list head is a link that points at itself when empty.
struct FrameLink {
    FrameLink *prev = this;
    FrameLink *next = this;
    bool IsLinked() const { return next != this; }
    // For the records' teardown, where most links have long left their lists.
    void UnlinkIfLinked() {
        if (IsLinked())
            Unlink();
    }
    void Unlink() {
        prev->next = next;
        next->prev = prev;
        prev = next = this;
    }
    // Links this in front of pos (at the tail when pos is a list head).
    void InsertBefore(FrameLink *pos) {
        if (pos == this)
            return;
        Unlink();
        prev = pos->prev;
        next = pos;
        pos->prev->next = this;
        pos->prev = this;
    }
    void InsertAfter(FrameLink *pos) {
        if (pos == this || pos->next == this)
            return;
        Unlink();
        InsertBefore(pos->next);
    }
    // Moves every node of list to this empty head, leaving list empty: a walk over the moved
    // nodes is safe from handlers that add to or remove from either.
    void TakeAll(FrameLink *list) {
        if (!list->IsLinked())
            return;
        next = list->next;
        prev = list->prev;
        next->prev = this;
        prev->next = this;
        list->next = list->prev = list;
    }
};

template <class T, FrameLink T::*M>
T *FrameLinkOwner(FrameLink *link) {
    const auto offset = reinterpret_cast<uintptr_t>(&(static_cast<T *>(nullptr)->*M));
    return reinterpret_cast<T *>(reinterpret_cast<char *>(link) - offset);
}

struct FrameClassEntry {
    FrameProc proc;
    void *param;
    u32 flags;
};

// A frame's class chain, base first. Most chains are a few classes deep: they live inside the frame
// record, and only a longer chain moves to the heap (the handlers' slots move with it, as they do
// whenever a chain grows).
class FrameClassList {
public:
    FrameClassList() = default;
    FrameClassList(const FrameClassList &) = delete;
    FrameClassList &operator=(const FrameClassList &) = delete;
    ~FrameClassList() { Free(); }

    unsigned Count() const { return m_count; }
    FrameClassEntry &operator[](unsigned index) {
        ASSERT(index < m_count);
        return m_data[index];
    }
    const FrameClassEntry &operator[](unsigned index) const {
        ASSERT(index < m_count);
        return m_data[index];
    }
    FrameClassEntry *begin() { return m_data; }
    FrameClassEntry *end() { return m_data + m_count; }
    const FrameClassEntry *begin() const { return m_data; }
    const FrameClassEntry *end() const { return m_data + m_count; }
    unsigned Add(const FrameClassEntry &entry) {
        if (m_count == m_alloc)
            Grow();
        m_data[m_count] = entry;
        return m_count++;
    }
    FrameClassEntry Pop() {
        ASSERT(m_count);
        return m_data[--m_count];
    }
    void Free() {
        if (m_data != m_inline)
            delete[] m_data;
        m_data = m_inline;
        m_alloc = kInline;
        m_count = 0;
    }

private:
    static constexpr unsigned kInline = 6;
    static constexpr unsigned kGrowStep = 21;
    void Grow() {
        auto *data = new FrameClassEntry[m_alloc + kGrowStep];
        std::copy(m_data, m_data + m_count, data);
        if (m_data != m_inline)
            delete[] m_data;
        m_data = data;
        m_alloc += kGrowStep;
    }

    FrameClassEntry *m_data = m_inline;
    unsigned m_count = 0;
    unsigned m_alloc = kInline;
    FrameClassEntry m_inline[kInline];
};

// Members of the modules that come with later work: empty records now, their hooks called in
// order so that each module only fills its own.
struct FrameCacheMember {
    u32 drawKey = 0;                   // the frame's place in the draw order
};
struct FrameCursorArt;
struct FrameCursorMember {
    FrameCursorArt *art = nullptr;     // the frame's own cursor, or none
};
struct FrameFormMember {
    i32 ctlSpec = -1;                  // the frame's control in the control table, -1: none
    u32 formHash = 0xFFFFFFFFu;        // the form applied to the frame's children, -1: none
};

// Forms: one record a form, its controls contiguous in the control table.
struct FrameFormSpec {
    u32 nameHash;
    u16 defWidth, defHeight;
    u32 firstControl, controlCount;
};
struct FrameFormControl {
    u32 nameHash;                      // the key's hash, or the child code for a form from code
    u32 formHash;
    u32 flags;
    i16 x, y;
    u16 width, height, minWidth, minHeight;
};
// The gamepad member: the link in the gamepad frame list, the anchor values and the flags.
struct FrameGamepadMember {
    FrameLink link;
    float a = -1;
    float b = -1;
    u32 flags = 0;
};
// The key member: the frame's pending key releases and its registrations (FrameKeyNode::frameLink).
struct FrameKeyMember {
    FrameLink dispatchList;
    FrameLink registerList;
};
// The mouse member: the buttons pressed on the frame and not yet released, its mouse flags and
// its press nodes (FramePressNode::frameLink).
struct FrameMouseMember {
    u32 buttonState = 0;
    u32 flags = FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER;
    FrameLink dispatchList;
};
struct FrameNonclientMember {};
struct FrameTipRecord;
// The frame's tooltip record (FrameTip.cpp), or none.
struct FrameTipMember {
    FrameTipRecord *record = nullptr;
};

// The frame's text style, its parent's when created.
struct FrameTextStyleMember {
    u32 style = 0;
    u32 decodes = 0;                   // the frame's pending text decodes
};

struct Frame;
class FrameLayoutAnchor;

// A frame's children by their rects relative to its children's origin, so that a move of many
// children finds the few that are or were in view without a walk over all of them. Rebuilt when
// a child comes or goes, changes order or lands elsewhere relative to the frame.
struct FrameChildIndex {
    struct Entry {
        Rect2f rel;
        float maxY1;                   // the largest rel.y1 of this entry and those before it
        u32 order;                     // sibling order
        u32 depth;                     // depth order
        Frame *child;
    };
    std::vector<Entry> byY;            // the children that move with the frame, by rel.y0
    std::vector<Entry> others;         // the children laid out whenever the frame's children are
    bool dirty = true;
};

// The placement, the rects of the last layout pass and the layout-queue link.
struct FrameRectMember {
    FrameLink queueLink;
    Frame *owner = nullptr;
    FramePlacement placement = {FRAME_ANCHOR_FORM, 0, 0, 0, 0};
    Rect2f clientRect = {};            // screen rect of the client area
    Rect2f clipRect = {};              // what the children are clipped to
    Rect2f frameRect = {};             // screen rect of the whole frame
    i16 maxTrackSize[2] = {};          // 0: no limit
    i16 defSize[2] = {};               // 0: the form's value
    i32 offset[2] = {};                // added to the children's positions
    // Children out of view before and after a move of this frame's children are left as they
    // were: such a child is stale while its parentEpoch lags the parent's childEpoch, and is laid
    // out when it comes into view or when its rects or state are asked for.
    u32 childEpoch = 0;
    u32 parentEpoch = 0;
    bool steady = false;               // the rect moves with the parent's children's origin
    bool windowValid = false;
    Rect2f rel = {};                   // the last rect less the parent's children's origin
    Rect2f childWindow = {};           // the children's clip against which they were laid out last
    Coord2f childBasis = {};           // the client size they were laid out for
    FrameChildIndex *index = nullptr;  // made for frames with many children
    u32 depthOrder = 0;                // the frame's place in its parent's depth order, for the index

    ~FrameRectMember() {
        queueLink.UnlinkIfLinked();
        delete index;
    }
};

// The anchors that place the frame's children, owned; deleted last first.
struct FrameLayoutMember {
    TArray<FrameLayoutAnchor *> anchors;
    FrameLayoutMember() { anchors.SetGrowStep(64); }
    ~FrameLayoutMember() { FreeAnchors(); }
    void FreeAnchors() {
        if (anchors.Count())
            DeleteAnchors();
    }

private:
    void DeleteAnchors();
};

// ---- content layers ---------------------------------------------------------------------------------

// What the scene dump says of a model: its kind, its rect and its details.
enum : u8 {
    FRAME_MODEL_QUAD,
    FRAME_MODEL_ART,
    FRAME_MODEL_NINE,
    FRAME_MODEL_OUTLINE,
    FRAME_MODEL_IMAGE,
    FRAME_MODEL_TEXT,
    FRAME_MODEL_MODEL,
};
// What a call that added text to a layer was given. A repaint that adds the same text again takes
// the models the frame had for it instead of laying the text out and drawing its glyphs anew.
struct FrameTextModelKey {
    u32 style = 0;          // resolved; with styleChanges, the font, flags and colour it gives
    u32 styleChanges = 0;   // FrameTextStyleChanges()
    u32 alignFlags = 0;
    u32 textFlags = 0;
    u32 color = 0;
    float pixelSize = 0;
    float rect[4] = {};
    std::u16string text;
    bool operator==(const FrameTextModelKey &) const = default;
};

struct FrameLayerModel {
    HGrModel model;
    u8 kind;
    bool hidden;        // the caret's blink
    u8 alpha;           // as last written to the model
    Rect2f rect;        // snapped, in client coordinates (the curtain: screen coordinates)
    std::string detail; // "key=value" words
    std::shared_ptr<const FrameTextModelKey> textKey;  // the text call's that added it
    u32 artFileId = 0;  // the archive file of art (the dump says when it is not there)
    u8 artStream = 0;
};

struct FrameCurtain {
    float elapsed = 0;
    FrameLayerModel model = {};        // drawn first in layer 0 while built
    FrameLink link;                    // in the curtain list while it darkens
};

struct FrameContentMember {
    float fadeSeconds = 0;
    float fadeElapsed = 0;
    u32 fadeFlags = 0;
    float fadeSource = 0;
    float fadeTarget = 0;
    u32 dirtyLayers = (1u << FRAME_CONTENT_LAYERS) - 1;
    FrameCurtain *curtain = nullptr;
    std::vector<std::vector<FrameLayerModel>> layers;  // grows to the highest layer used
    // While the frame repaints: the text models of the layers being rebuilt, by layer, for the
    // lines drawn again; what is left is released when the paint ends.
    std::vector<std::pair<u32, FrameLayerModel>> recycled;
    float opacity = 1;
    FrameLink fadeLink;
    FrameLink dirtyLink;
    u32 drain = 0;                                     // the last drain that rebuilt it
    bool fadeDestroying = false;                       // the fade ended; destroyed at the next update
    bool secretText = false;                           // FrameSetTextSecret
    Frame *frame = nullptr;

    ~FrameContentMember() {
        fadeLink.UnlinkIfLinked();
        dirtyLink.UnlinkIfLinked();
    }
};

struct FrameContentState {
    FrameLink dirtyList;               // FrameContentMember::dirtyLink
    FrameLink fadeList;                // FrameContentMember::fadeLink, ended destroying fades too
    FrameLink curtainList;             // FrameCurtain::link
    u32 layerInvalid = 0;              // the layers that may receive models now
    u32 drain = 0;
    Frame *caretFrame = nullptr;
    bool caretVisible = false;
    float caretTimer = 0;
    HGrMaterial curtainMaterial = nullptr;
    unsigned curtainCount = 0;
    std::vector<HGrModel> layerOut;    // FrameGetLayerModels' answer
    struct ArtCache *art = nullptr;    // FrameArt.cpp
    std::string dumpPath;              // the scene dump's file, empty without one
};

// The frame's opacity times its ancestors' up to the first top-level or unclipped frame, in 0..1.
float FrameContentEffectiveOpacity(const Frame *frame);
// Adds a model built elsewhere (text, image lists) with what the scene dump says of it; the layer
// takes over the handle unless outModel is given.
void FrameContentAddModel(Frame *frame, u32 layer, HGrModel model, u8 kind, const Rect2f *rect,
                          std::string detail, HGrModel *outModel);

// A tree table's key: a parent and a child code or a layout-name hash.
struct FrameTreeKey {
    const Frame *parent = nullptr;
    u32 value = 0;
    // Every frame's creation adds a key: a word mix, not a byte-wise table hash. Only the slots
    // depend on it; the tables' order and answers do not.
    unsigned GetHash() const {
        u64 h = u64(reinterpret_cast<uintptr_t>(parent)) ^ (u64(value) * 0x9E3779B97F4A7C15ull);
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        return unsigned(h);
    }
    bool operator==(const FrameTreeKey &other) const { return parent == other.parent && value == other.value; }
};
struct FrameTreeNode : FrameTreeKey {
    THashLink<FrameTreeNode> link;
};

// The tree member: the parent and the frame's two child orders, its layer and its table links.
struct FrameRelation {
    Frame *parent = nullptr;
    FrameLink childList;               // children in sibling order (FrameRelation::siblingLink)
    FrameLink depthList;               // children in depth order (FrameRelation::depthLink)
    int layer = 0;
    FrameLink siblingLink;
    FrameLink depthLink;
    FrameTreeNode codeNode;            // in the table of frames by (parent, code) once the parent hashes
    u64 codeOrder = 0;                 // when the frame entered its parent's codes
    FrameTreeNode nameNode;            // (parent, StrHashI of the layout name); in its table when first
    FrameLink popupLink;               // in the popup order, back to front
    FrameLink overlayLink;
    unsigned childCount = 0;
    // Few children are found by a walk; past kFrameHashedChildren they go into the code table.
    bool childrenHashed = false;

    // A frame's links are gone by now; a marker leaves the list it walked.
    ~FrameRelation() {
        siblingLink.UnlinkIfLinked();
        depthLink.UnlinkIfLinked();
    }
};

struct FrameContext;

// The members a layout pass and a dispatch read come first, together, so that a pass over
// thousands of frames touches few cache lines of each.
struct Frame {
    // msg
    FrameClassList m_classes;
    u32 childCode = 0;
    FrameId id = 0;
    // The context the frame lives in: the hooks every frame passes through read it here rather
    // than through the thread's slot.
    FrameContext *ctx = nullptr;
    // state and styles
    u32 state = FRAME_STATE_HIDE_WITH_UI;
    u32 styles = 0;
    FrameRectMember rect;
    FrameRelation relation;
    FrameFormMember form;
    FrameLayoutMember layout;
    FrameCacheMember cache;
    FrameContentMember content;
    FrameCursorMember cursor;
    FrameGamepadMember gamepad;
    FrameKeyMember key;
    FrameMouseMember mouse;
    FrameLink subscriptions;           // FrameMsgLink::frameLink
    FrameNonclientMember nonclient;
    FrameTextStyleMember textStyle;
    // timers
    FrameLink timerList;               // FrameTimerNode::link
    FrameLink timerFrameLink;          // in the list of frames with timers
    FrameTipMember tip;
    uintptr_t userValue = 0;

    Frame *Parent() const { return relation.parent; }
};

inline Frame *FrameOfRelation(FrameRelation *rel) {
    const auto offset = reinterpret_cast<uintptr_t>(&static_cast<Frame *>(nullptr)->relation);
    return reinterpret_cast<Frame *>(reinterpret_cast<char *>(rel) - offset);
}

// The live frame of an id, or null (inline: the layout pass and every dispatch ask it).
inline Frame *FrameIdFind(FrameId id);
Frame *FrameIdGetObject(FrameId id);
// The root frame: created by FrameInit, destroyed (with every frame) by FrameShutdown.
void FrameRootCreate();
void FrameRootDestroy();
void FrameStateChange(Frame *frame, u32 set, u32 clear, u32 toggle);
int FrameDispatch(Frame *frame, u32 msgId, void *msgData, void *result);
int FrameNotifyObject(Frame *frame, u32 notifyId, void *notifyData, void *notifyParam);

// msg module
// The create parameters of a chain's classes, base first; most chains fit without the heap.
class FrameChainParams {
public:
    void Add(void *param) {
        if (m_count < kInline) {
            m_inline[m_count] = param;
        } else {
            if (m_count == kInline)
                m_heap.assign(m_inline, m_inline + kInline);
            m_heap.push_back(param);
        }
        ++m_count;
    }
    void **Data() { return m_count <= kInline ? m_inline : m_heap.data(); }
    unsigned Count() const { return m_count; }

private:
    static constexpr unsigned kInline = 8;
    void *m_inline[kInline];
    std::vector<void *> m_heap;
    unsigned m_count = 0;
};
void FrameMsgBuildChain(Frame *frame, FrameProc proc, void *createParam, FrameChainParams *params);
void FrameMsgCreateClasses(Frame *frame, FrameChainParams *params);
void FrameMsgEndClasses(Frame *frame);
void FrameMsgDropSubscriptions(Frame *frame);
void FrameMsgClassUninitAll();
void FrameTimerDropAll(Frame *frame);
// ---- the module's state, one record a property context ------------------------------------------

struct FrameMsgEntry : THashKeyVal<u32> {
    THashLink<FrameMsgEntry> link;
    FrameLink nodes;                   // FrameMsgLink::idLink
};

struct FrameTimerNode {
    u32 code;
    float delay;
    float elapsed;
    FrameLink link;
};

struct FrameContext {
    // frames and ids; slot 0 is never a frame, so the first frame created gets id 1
    TArray<Frame *> refArray;
    TArray<FrameId> freeList;
    TArray<FrameId> pendingList;
    // Records of destroyed frames, kept for the next ones: trees come and go in one piece.
    std::vector<void *> spareRecords;
    unsigned liveFrames = 0;
    bool initialized = false;
    Frame *root = nullptr;
    int uiShowCounter = 0;
    // classes, registered messages and timers
    TArray<FrameProc> procTable;       // every proc in use, ascending by address
    FrameProc lastProc = nullptr;      // the proc last looked up, in the table
    THashTableDecl<FrameMsgEntry, THashKeyVal<u32>, LINK_OFFSET(FrameMsgEntry, link)> msgEntries;
    FrameLink timerFrames;             // Frame::timerFrameLink
    CSpareAlloc timerPool;             // FrameTimerNode blocks
    FrameLink *walkMarker = nullptr;   // the marker of the frame whose timers are being walked
    // the tree: frames by (parent, code) in the order entered, the first frame of each
    // (parent, layout name), popups from back to front, overlays in creation order
    THashTableDecl<FrameTreeNode, FrameTreeKey, LINK_OFFSET(FrameTreeNode, link)> codeTable;
    u64 codeOrder = 0;                 // FrameRelation::codeOrder of the last frame linked
    THashTableDecl<FrameTreeNode, FrameTreeKey, LINK_OFFSET(FrameTreeNode, link)> nameTable;
    FrameLink popups;
    FrameLink overlays;
    unsigned drawListChanges = 0;
    unsigned drawListBuilds = 0;       // counts rebuilds of the draw cache's list
    unsigned rectChanges = 0;          // counts frame and clip rects the layout changed
    FrameContentState content;
    struct FrameCacheState *cache = nullptr;  // FrameCache.cpp; freed with the last frame
    std::vector<FrameFormSpec> formSpecs;     // sorted by name hash; only ever added to
    std::vector<FrameFormControl> formControls;
    bool formFileLoaded = false;              // a form file loaded: an unknown form is a content fault
    std::vector<u32> formsReportedMissing;    // name hashes of the unknown forms logged once
    FrameLink layoutQueue;             // FrameRectMember::queueLink, first queued first
    // frame time, display and screen fit
    float average = 0.03f, carry = 0, lastSmoothed = 0, lastRaw = 0;
    float renderSeconds = 0;
    bool displayValid = false;
    bool clearOnce = false;
    Coord2u fitDisplay = {1024, 768};  // fitted last; the fallback while the window size is unknown
    Coord2u lastFit = {0, 0};          // remembered by the last fit for its change broadcast
    Coord2f screen = {0, 0};
    float pixelSize = 1;
    // screen capture: every drawn frame saved as a numbered image in captureDir
    void *captureBits = nullptr;       // the back buffer as captured
    void *bufferBits = nullptr;        // converted for the file
    u32 captureCount = 0;
    char16_t captureDir[OS_MAX_PATH] = {};
    struct FrameTextState *text = nullptr;  // fonts, styles and decodes (FrameFont.cpp)
    struct FrameKeyState *keys = nullptr;   // focus, modal stack, registrations (FrameKeys.cpp)
    struct FrameMouseState *mouse = nullptr;  // hover, presses, drag (FrameMouse.cpp)
    struct FrameCursorState *cursor = nullptr;  // standard and active cursors (FrameCursor.cpp)
    struct FrameNonclientState *nonclient = nullptr;  // tracking, titles (FrameNonClient.cpp)
    Frame *tipActive = nullptr;        // the owner whose tooltip is the candidate (FrameTip.cpp)
    struct FrameGamepadState *gamepad = nullptr;  // mode, navigation, key tables (FrameGamepad.cpp)

    FrameContext() { refArray.Add(nullptr); }
    ~FrameContext();
};

// Frees the records kept for reuse (the context is going).
void FrameRecordFreeSpares(FrameContext *ctx);

// The calling thread's frame state (fatal when its context has none); null when it has none.
// Inline, as every frame operation asks it several times: a thread on a context of its own reads
// the slot directly, the default context goes through the slot table.
inline FrameContext *FrameCtxOrNull() {
    PropContext *context = PropContextGet();
    return static_cast<FrameContext *>(context ? context->slots[PROP_SLOT_FRAME] : PropGetSlot(PROP_SLOT_FRAME));
}
inline FrameContext &FrameCtx() {
    FrameContext *context = FrameCtxOrNull();
    ASSERT(context);
    return *context;
}

// A module's state on the context, made on its first use; that is out of line, as every later use
// is one load and a test (the modules' accessors are on every frame's way in and out).
template <class T>
[[gnu::noinline]] T &FrameModuleMake(T *&slot) {
    slot = new T;
    return *slot;
}
template <class T>
inline T &FrameModuleState(FrameContext &ctx, T *FrameContext::*member) {
    T *&slot = ctx.*member;
    if (!slot) [[unlikely]]
        return FrameModuleMake(slot);
    return *slot;
}
template <class T>
inline T &FrameModuleState(T *FrameContext::*member) {
    return FrameModuleState(FrameCtx(), member);
}

// A released id's entry until the pending ids are flushed.
constexpr uintptr_t kFrameGoneBits = ~uintptr_t{0};
inline Frame *FrameGoneMarker() {
    return reinterpret_cast<Frame *>(kFrameGoneBits);
}

// The live frame of an id on a context already at hand, or null: a step that checks its frame
// after every message asks often, and the context does not change under it.
inline Frame *FrameIdFindIn(const FrameContext &ctx, FrameId id) {
    const TArray<Frame *> &refArray = ctx.refArray;
    if (id >= refArray.Count())
        return nullptr;
    Frame *frame = refArray[id];
    return reinterpret_cast<uintptr_t>(frame) == kFrameGoneBits ? nullptr : frame;
}
inline bool FrameIdLiveIn(const FrameContext &ctx, FrameId id) {
    return FrameIdFindIn(ctx, id) != nullptr;
}

inline Frame *FrameIdFind(FrameId id) {
    return FrameIdFindIn(FrameCtx(), id);
}

// FrameIsValid for the module's own checks, which follow every message it sends.
inline bool FrameIdLive(FrameId id) {
    return FrameIdFind(id) != nullptr;
}

inline Frame *FrameIdGetObject(FrameId id) {
    Frame *frame = FrameIdFind(id);
    ASSERT(frame && "Validate(id)");
    return frame;
}

// relation module (the tree)
void FrameTreeLink(Frame *frame, Frame *parent, const char16_t *layoutName);
// Popups and overlays join and leave their orders.
void FrameTreeJoinOrder(Frame *frame);
void FrameTreeLeaveOrder(Frame *frame);
inline void FrameTreeCreateHook(Frame *frame) {
    if (frame->styles & (FRAME_STYLE_TOPLEVEL | FRAME_STYLE_UNCLIPPED))
        FrameTreeJoinOrder(frame);
}
inline void FrameTreeRemoveFirst(Frame *frame) {
    if (frame->styles & (FRAME_STYLE_TOPLEVEL | FRAME_STYLE_UNCLIPPED))
        FrameTreeLeaveOrder(frame);
}
void FrameTreeRemoveFinal(Frame *frame);
Frame *FrameTreeLastChild(const Frame *frame);
// Walks that may see children come and go keep their place with a marker: a FrameRelation of its
// own (no parent) linked into the child list, which every other walk skips. The marker unlinks
// itself when it goes out of scope.
void FrameTreeMarkerMoveToHead(FrameRelation *marker, Frame *parent);
void FrameTreeMarkerMoveAfter(FrameRelation *marker, Frame *child);
// The first child after the marker in sibling order, or null at the end.
Frame *FrameTreeMarkerNext(const Frame *parent, FrameRelation *marker);
// Draw-list rebuilds asked for by the tree (the draw cache reads and clears the count).
unsigned FrameTreeDrawListChanges();
void FrameTreeAppendPopups(std::vector<Frame *> *array);
void FrameTreeAppendOverlays(std::vector<Frame *> *array);
Frame *FrameTreeFindByLayoutName(const Frame *parent, const char16_t *layoutName);
Frame *FrameTreeFindByNameHash(const Frame *parent, u32 nameHash);
// The relative of frame by a relation code, and whether its layer differs from the reference's.
Frame *FrameTreeGetRelative(const Frame *frame, u32 relation, const Frame *from, bool *layerDiffers);

// Delivers to the subscribers of msgId; the framework's own ids go this way without the id check.
void FrameBroadcastInternal(u32 msgId, void *msgData, void *result);

// ---- the modules' hooks -------------------------------------------------------------------------
// Each is called where its module acts. A test may collect the names of the hooks as they are
// called.
void FrameHookTraceForTest(std::vector<const char *> *trace);
// A landed module's hook names itself here so that the trace keeps the order. Inline: every hook
// of every frame asks, and only a test listens.
extern std::vector<const char *> *g_frameHookTrace;
inline void FrameHookTrace(const char *name) {
    if (g_frameHookTrace) [[unlikely]]
        g_frameHookTrace->push_back(name);
}

// record construction, one hook a module, always in this order. Every frame passes through all
// of them: those whose common case touches the record alone are inline, with the module's own
// work out of line.
void FrameCacheConstruct(Frame *frame);
void FrameContentConstruct(Frame *frame);
void FrameCursorConstruct(Frame *frame);  // the first frame starts the cursor module
inline void FrameFormConstruct(Frame *frame) {
    FrameHookTrace("form");
    frame->form = {};
}
inline void FrameGamepadConstruct(Frame *) {
    FrameHookTrace("gamepad");
}
inline void FrameKeyConstruct(Frame *) {
    FrameHookTrace("key");
}
inline void FrameLayoutConstruct(Frame *) {
    FrameHookTrace("layout");
}
void FrameMouseConstruct(Frame *frame);   // marks the mouse-over for a re-check
void FrameRectConstruct(Frame *frame);    // joins the layout queue
inline void FrameTextStyleConstruct(Frame *frame, const Frame *parent) {
    FrameHookTrace("text style");
    frame->textStyle.style = parent ? parent->textStyle.style : 0;
}
inline void FrameTipConstruct(Frame *) {
    FrameHookTrace("tip");
}
// creation hooks, before the classes are created
void FrameContentCreateCurtain(Frame *frame);
void FrameKeyPushModal(Frame *frame);
void FrameMouseTakeEphemeral(Frame *frame);
// FRAME_STYLE_PARENT_LAYOUT relayouts the parent, FRAME_STYLE_PARENT_SIZE marks its size invalid.
void FrameRectInvalidateParent(Frame *frame);
constexpr u32 kFrameParentStyles = FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_PARENT_SIZE;
inline void FrameContentCreateHook(Frame *frame) {
    FrameHookTrace("content create");
    if (frame->styles & FRAME_STYLE_MODAL)
        FrameContentCreateCurtain(frame);
}
// A modal frame joins the modal stack.
inline void FrameKeyCreateHook(Frame *frame) {
    FrameHookTrace("key create");
    if (frame->styles & FRAME_STYLE_MODAL)
        FrameKeyPushModal(frame);
}
inline void FrameMouseCreateHook(Frame *frame) {
    FrameHookTrace("mouse create");
    if (frame->styles & FRAME_STYLE_EPHEMERAL)
        FrameMouseTakeEphemeral(frame);
}
inline void FrameRectCreateHook(Frame *frame) {
    FrameHookTrace("rect create");
    if (frame->styles & kFrameParentStyles)
        FrameRectInvalidateParent(frame);
}
// state hooks, after every state change, with the new word and the changed bits
void FrameCacheStateHook(Frame *frame, u32 state, u32 changed);
void FrameContentStateHook(Frame *frame, u32 state, u32 changed);
void FrameGamepadStateHook(Frame *frame, u32 state, u32 changed);
void FrameKeyStateHook(Frame *frame, u32 state, u32 changed);
void FrameMouseStateHook(Frame *frame, u32 state, u32 changed);
void FrameTextStyleStateHook(Frame *frame, u32 state, u32 changed);
// destruction, in teardown order around the tree's, the classes' and the timers' own steps
void FrameKeyDestroyFirst(Frame *frame);
void FrameMouseDestroyFirst(Frame *frame);
void FrameTextStyleDropDecodes(Frame *frame);
inline void FrameTextStyleDestroy(Frame *frame) {
    FrameHookTrace("text style end");
    // Most frames decode nothing.
    if (frame->textStyle.decodes)
        FrameTextStyleDropDecodes(frame);
}
// The shown tip of the frame and its record go.
void FrameTipDrop(Frame *frame);
inline void FrameTipDestroy(Frame *frame) {
    FrameHookTrace("tip end");
    if (frame->tip.record || frame->ctx->tipActive == frame)
        FrameTipDrop(frame);
}
inline void FrameRectDestroy(Frame *frame) {
    FrameHookTrace("rect end");
    frame->rect.queueLink.Unlink();
    if (frame->styles & kFrameParentStyles)
        FrameRectInvalidateParent(frame);
}
void FrameNonclientDropTitle(Frame *frame);
inline void FrameNonclientDestroy(Frame *frame) {
    FrameHookTrace("nonclient end");
    if (frame->ctx->nonclient)
        FrameNonclientDropTitle(frame);
}
void FrameMouseDestroyFinal(Frame *frame);
inline void FrameLayoutDestroy(Frame *frame) {
    FrameHookTrace("layout end");
    frame->layout.FreeAnchors();
}
void FrameKeyDestroyFinal(Frame *frame);
void FrameGamepadLeave(Frame *frame);
inline void FrameGamepadDestroy(Frame *frame) {
    FrameHookTrace("gamepad end");
    if (frame->ctx->gamepad)
        FrameGamepadLeave(frame);
}
void FrameCursorDestroy(Frame *frame);    // the last frame stops the cursor module
void FrameContentDestroy(Frame *frame);
void FrameCacheDestroy(Frame *frame);
// the loop step, the display and the UI switch
void FrameLayoutUpdate();
void FrameMouseUpdate();
void FrameContentUpdate(float seconds);
void FrameCursorUpdate();
void FrameCacheDraw(float seconds);
void FrameCursorDraw();
void FrameCursorRescale();
void FrameCursorShowForCapture(bool show);
void FrameCacheResetDrawList();
void FrameMouseRecheckHover();
// placement and layout, for the content, mouse and other frame modules
enum : u32 {
    CONTENT_CHANGE_CLIENT_SIZE = 1,
    CONTENT_CHANGE_CLIENT_MOVE = 2,
    CONTENT_CHANGE_FRAME_SIZE = 3,
    CONTENT_CHANGE_FRAME_MOVE = 4,
    CONTENT_CHANGE_LAYERS = 5,
};
// The layout pass tells the content how the frame's rects changed.
void FrameContentLayoutChange(Frame *frame, u32 reason);
// The frame's form control, answered by the forms module: false when there is none (the size or
// position is then left alone). Sizes are for the parent's client size in whole units; pos is x
// from the parent's left edge and the distance from the parent's top edge down to the frame's top.
bool FrameFormControlSize(const Frame *frame, const Coord2u *parentClient, Coord2f *size);
bool FrameFormControlPos(const Frame *frame, const Coord2u *parentClient, const Coord2f *size,
                         const Coord2f *parentPos, Coord2f *pos);
bool FrameFormDefSize(const Frame *frame, Coord2u *size);
// The DefSize of the form applied to the frame's own children: its content size when nothing
// else measures it.
bool FrameFormAppliedDefSize(const Frame *frame, Coord2u *size);
// The parent's client size in whole units (the screen for the root), as forms take it.
void FrameRectFormParentSize(const Frame *frame, Coord2u *out);
// The line height of text style 0: the gap of the anchored layout.
float FrameTextStyleGap();
void FrameRectQueue(Frame *frame);
// A frame's children came, went or changed order: its child index is built again when next used.
inline void FrameRectChildrenChanged(Frame *parent) {
    if (parent->rect.index)
        parent->rect.index->dirty = true;
}
// Lays out a frame left stale by a move of its ancestors (and the stale ancestors first), so that
// its rects and clip state are the last pass's; null when the frame died on the way.
Frame *FrameRectFresh(Frame *frame);
// Every stale frame of the subtree laid out, before a search that reads many frames' rects.
void FrameRectFreshTree(FrameId frameId);
// The children that may be in view, in depth order, when the frame's child index knows them (the
// others are all clipped); false when every child must be looked at.
bool FrameRectChildrenInView(Frame *frame, std::vector<Frame *> *out);
// Places the frame's children by its anchors for its client size; false when the frame died.
bool FrameLayoutArrange(Frame *frame);
// The size the anchors need for a client area of the given size.
void FrameLayoutMeasure(Frame *frame, const Coord2f *available, Coord2f *out);
int FrameRectHitTest(Frame *frame, const Coord2f *point);
// The clip rect the frame's own rect is cut by: the parent's clip rect snapped outward, or the
// screen for a root, top-level or unclipped frame.
void FrameRectParentClip(const Frame *frame, Rect2f *out);
// x0, y0 down and x1, y1 up to whole pixels, with a 0.01-pixel tolerance.
void FrameSnapOutward(Rect2f *dst, const Rect2f *src);
// The draw cache: the list is rebuilt after tree and visibility changes (which also re-check the
// hover), the commands after content changes. The draw list runs from the bottom frame to the top.
void FrameCacheInvalidateList();
void FrameCacheInvalidateCommands();
Frame *const *FrameCacheGetDrawList(unsigned *count);
u32 FrameCacheGetDrawKey(const Frame *frame);
// A model of the command list (index -1: the frame's curtain) or a viewport set, in draw order.
struct FrameCacheModelRef {
    FrameId frame;
    u32 layer;
    int index;
};
struct FrameCacheDumpItem {
    bool viewport;
    Rect2f rect;
    FrameCacheModelRef model;
};
void FrameCacheDumpOrder(std::vector<FrameCacheDumpItem> *out);
// the system's stop
void FrameGamepadDropHighlight();
// The scene dump: reads VY_UI_SCENE_DUMP at the start; writes the file after each drawn frame.
void FrameSceneDumpStart();
void FrameSceneDumpWrite();
void FrameArtCacheClear();
void FrameFontsRelease();
void FrameTextStateFree(FrameTextState *state);
// The UI screen fitted again to the window's client size (text scale and language changes).
void FrameScreenRefit();
// The input modules' state, freed with the context.
void FrameKeyStateFree(FrameKeyState *state);
void FrameMouseStateFree(FrameMouseState *state);
// Cursors: the standard cursor shown where no frame is hovered, the hover change, mouse moves
// (fractions of the window); the active art and the software cursor model (null with the
// hardware cursor).
void FrameCursorStateFree(FrameCursorState *state);
void FrameCursorSetStandard(u32 cursor);
void FrameCursorHoverChanged(Frame *hovered);
void FrameCursorMove(float x, float y);
FrameCursorArt *FrameCursorActiveArt();
// The lower-left corner of the software cursor's quad of size UI units from the mouse point.
void FrameCursorQuadOffset(const u32 hotspot[2], float size, Coord2f *out);
HGrModel FrameCursorSoftwareModel();
// Tooltips: the mouse and the gamepad name the frame whose tooltip should show (null: none).
void FrameTipSetCandidate(Frame *owner);
// Non-client areas: the mouse module's focus changes and its events on the focus frame, with the
// element under the mouse; the elements for the paint record; titles decoded again.
void FrameNonclientSetFocus(Frame *frame);
struct EventMousePayload;
void FrameNonclientMouse(Frame *frame, u32 eventId, const EventMousePayload *evt, int hit);
void FrameNonclientElements(const Frame *frame, u32 *clickElement, u32 *trackElement);
void FrameNonclientLanguageChanged();
void FrameNonclientStateFree(FrameNonclientState *state);
void FrameGamepadStateFree(FrameGamepadState *state);
// The frame a directional move from the frame goes to within the scope (the container is the
// nearest ancestor that may hold the gamepad focus, or the scope), or null.
Frame *FrameGamepadFindDir(const Frame *from, const Frame *scope, float dx, float dy);
