// Keyboard focus, the modal stack, key and character registrations, the remap table, the pairing
// of every delivered press with its release, and the input-method events.
#include <string.h>

#include <map>
#include <vector>

#include "Base/Event/EvtOs.h"
#include "Base/Rtl/Log.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Frame/FrameContentPriv.h"
#include "Engine/Frame/FrameHandlers.h"
#include "Engine/Frame/FrameInputPriv.h"

// A registration, or a pending release (the key reported, the winning registration's flags, 0
// for the focus frame): in its key's list and in the frame's.
struct FrameKeyNode {
    // For a pending release this can differ from the key it is filed under: a remapped press
    // reports the logical key, while its record stays in the list of the physical one.
    u32 key;
    u32 flags;
    // A raw pointer. FrameKeyDestroyFirst frees the nodes of a dying frame, so a linked node does
    // not outlive its frame.
    Frame *frame;
    // Sits in a list of registrations, in charRegistrations, in a list of pressed, or for a moment
    // in FrameKeyRelease's own list.
    FrameLink keyLink;
    // Sits in the frame's registerList for a registration, in its dispatchList for a pending
    // release.
    FrameLink frameLink;
};

struct FrameKeyState {
    Frame *focus = nullptr;
    // The back is the top modal frame. Entries here and in savedFocus are added and erased in
    // pairs, so one index serves both.
    std::vector<Frame *> modalStack;
    std::vector<Frame *> savedFocus;   // beside each modal frame, the focus it took
    // The heads are part of the circular lists, so they must not move; std::map keeps its elements
    // in place when others are added.
    std::map<u32, FrameLink> registrations;  // by key, kept once made
    FrameLink charRegistrations;
    // An entry with an empty list still means the key is down, only that no frame is owed its
    // release.
    std::map<u32, FrameLink> pressed;  // from a key's first press to its release
    u32 inputLanguage = 0;
};

namespace {

// The logical key of each physical key. One for the process: the preferences set it at start-up,
// before the interactive context (and its frames) exist; afterwards only that context's thread
// touches it.
struct RemapTable {
    u32 keys[FRAME_KEYS];
    // Until a table is set, each key stands for itself.
    RemapTable() {
        for (u32 i = 0; i < FRAME_KEYS; ++i)
            keys[i] = i;
    }
};
RemapTable s_remap;

// Key numbers this module compares against. F1 to F12 are tested as one range, 32 to 43.
constexpr u32 kKeyAlt = 0, kKeyCtrl = 1, kKeyShift = 2, kKeyEscape = 9, kKeyF1 = 32, kKeyF12 = 43;

FrameKeyState &Keys() {
    return FrameModuleState(&FrameContext::keys);
}

Frame *Resolve(FrameId frameId) {
    ASSERT(frameId && "frameId");
    return FrameIdGetObject(frameId);
}

FrameKeyNode *KeyNode(FrameLink *link) {
    return FrameLinkOwner<FrameKeyNode, &FrameKeyNode::keyLink>(link);
}
FrameKeyNode *FrameNode(FrameLink *link) {
    return FrameLinkOwner<FrameKeyNode, &FrameKeyNode::frameLink>(link);
}

// Takes the node out of both lists before deleting it. Whoever walks a list must step past the
// node, or copy what it needs, before calling this.
void FreeNode(FrameKeyNode *node) {
    node->keyLink.Unlink();
    node->frameLink.Unlink();
    delete node;
}

// Inserting before the head puts the node at the tail, so walks from head.next meet the oldest
// node first.
void AppendNode(FrameLink *keyList, u32 key, u32 flags, Frame *frame, FrameLink *frameList) {
    auto *node = new FrameKeyNode{key, flags, frame, {}, {}};
    node->keyLink.InsertBefore(keyList);
    node->frameLink.InsertBefore(frameList);
}

bool Qualifies(Frame *frame) {
    return frame && FrameIsVisible(frame->id) && FrameIsEnabledInTree(frame->id);
}

// Outside the top modal frame while one exists (the focus frame is never shut out).
bool ShutOut(const FrameKeyState &keys, Frame *frame) {
    if (frame == keys.focus || keys.modalStack.empty())
        return false;
    return !FrameIsAncestor(keys.modalStack.back()->id, frame->id);
}

// Whether candidate d (flags c) replaces target t (flags tf) for key k.
bool KeyBetter(Frame *t, u32 tf, Frame *d, u32 c, u32 k) {
    const FrameKeyState &keys = Keys();
    if (!Qualifies(d) || ShutOut(keys, d))
        return false;
    if (!Qualifies(t) || ShutOut(keys, t))
        return true;
    // Holds just the flags the two differ in, so looking at c alone then tells which side has the
    // flag.
    const u32 diff = tf ^ c;
    // Focus starts with flags 0 and FrameRegisterKey adds FRAME_KEY_EXPLICIT, so for key 32 a
    // registration beats the focus frame here. For key 9 this test is skipped, and without
    // FRAME_KEY_PRIORITY the focus frame keeps the key.
    if (k >= kKeyF1 && k <= kKeyF12 && (diff & FRAME_KEY_EXPLICIT))
        return c & FRAME_KEY_EXPLICIT;
    if (diff & FRAME_KEY_PRIORITY)
        return c & FRAME_KEY_PRIORITY;
    if (t == keys.focus)
        return false;
    if (d == keys.focus)
        return true;
    // A registration for exact modifiers is more specific than one that takes any.
    if (diff & FRAME_KEY_ANY_MODIFIERS)
        return !(c & FRAME_KEY_ANY_MODIFIERS);
    // The comparison is strict, so on equal draw keys the earlier registration stays.
    return FrameCacheGetDrawKey(d) > FrameCacheGetDrawKey(t);
}

// The winning registration of key k under the modifiers, compared for the reported key r.
FrameKeyNode *FindReg(u32 k, u32 modifiers, u32 r) {
    FrameKeyState &keys = Keys();
    // Looks up with find, so a key nobody registered gets no empty list from being pressed.
    auto it = keys.registrations.find(k);
    if (it == keys.registrations.end())
        return nullptr;
    FrameKeyNode *best = nullptr;
    FrameLink &list = it->second;
    for (FrameLink *l = list.next; l != &list; l = l->next) {
        FrameKeyNode *node = KeyNode(l);
        ASSERT(node->key == k && "regNode->key == key");
        if (!(node->flags & FRAME_KEY_ANY_MODIFIERS)) {
            // Modifiers must match exactly, and a modifier key counts as its own modifier. Key 1
            // registered without modifier flags requires FRAME_MOD_CTRL alone; with Shift held as
            // well it does not match.
            const u32 required = ((node->flags & FRAME_KEY_ALT) || k == kKeyAlt ? u32(FRAME_MOD_ALT) : 0u) |
                                 ((node->flags & FRAME_KEY_CTRL) || k == kKeyCtrl ? u32(FRAME_MOD_CTRL) : 0u) |
                                 ((node->flags & FRAME_KEY_SHIFT) || k == kKeyShift ? u32(FRAME_MOD_SHIFT) : 0u);
            if (required != modifiers)
                continue;
        }
        if (KeyBetter(best ? best->frame : nullptr, best ? best->flags : 0, node->frame, node->flags, r))
            best = node;
    }
    return best;
}

void SendFocus(Frame *frame, bool on) {
    // The bool travels in the pointer argument itself; it is a value, not an address to read.
    FrameDispatch(frame, FRAME_MSG_FOCUS, reinterpret_cast<void *>(uintptr_t(on)), nullptr);
}

// Takes the focus from its frame, which is told.
void DropFocus() {
    FrameKeyState &keys = Keys();
    Frame *old = keys.focus;
    if (!old)
        return;
    // Cleared before anyone is told, so handlers see no focus and one may set a new one. SetFocus
    // checks for that afterwards.
    keys.focus = nullptr;
    FrameStateChange(old, 0, FRAME_STATE_FOCUS, 0);
    SendFocus(old, false);
}

void SetFocus(Frame *frame) {
    FrameKeyState &keys = Keys();
    if (frame == keys.focus)
        return;
    // A hidden frame is refused before the old focus is touched, so the focus stays where it was.
    if (frame && !FrameIsVisible(frame->id))
        return;
    // Read now because the old focus frame's handler may destroy this frame, after which the
    // pointer must not be used.
    const FrameId id = frame ? frame->id : 0;
    if (keys.focus) {
        DropFocus();
        // Stops if a handler gave the focus to another frame, which then keeps it, or if the new
        // frame died.
        if (frame && (keys.focus || !FrameIdLive(id)))
            return;
    }
    if (!frame)
        return;
    keys.focus = frame;
    FrameStateChange(frame, FRAME_STATE_FOCUS, 0, 0);
    SendFocus(frame, true);
}

// Every key the frame holds goes up to it now, stopping if it dies.
void ReleaseHeldKeys(Frame *frame) {
    const FrameId id = frame->id;
    FrameLink &list = frame->key.dispatchList;
    // Starts again from the head each time, because the handler may change the list. The entries
    // in pressed stay, so the keys still count as down and their later physical release finds
    // nothing left to deliver.
    while (list.IsLinked()) {
        FrameKeyNode *node = FrameNode(list.next);
        ASSERT(node->frame == frame && "node->frame == frame");
        FrameMsgKey msg = {node->key, 0, 0};
        // Freed before the dispatch, so a handler that gets back here cannot send the same release
        // twice.
        FreeNode(node);
        FrameDispatch(frame, FRAME_MSG_KEY_UP, &msg, nullptr);
        // The list lives inside the frame, so the loop may not look at it again once the frame is
        // gone.
        if (!FrameIdLive(id))
            return;
    }
}

void RemoveRegistrations(Frame *frame, u32 key, bool all, u32 flags) {
    FrameLink &list = frame->key.registerList;
    for (FrameLink *l = list.next; l != &list;) {
        FrameKeyNode *node = FrameNode(l);
        l = l->next;
        // FRAME_KEY_EXPLICIT is masked off because FrameRegisterKey adds it on its own; flags must
        // come without it. With all set, key and flags are ignored and the character registration
        // goes too.
        if (all || (node->key == key && (node->flags & ~FRAME_KEY_EXPLICIT) == flags))
            FreeNode(node);
    }
}

void RemoveCharRegistration(Frame *frame) {
    FrameLink &list = frame->key.registerList;
    // FrameRegisterAllKeys calls this before adding a registration, so the search can stop at the
    // first one.
    for (FrameLink *l = list.next; l != &list; l = l->next)
        if (FrameNode(l)->key == FRAME_KEY_CHARS) {
            FreeNode(FrameNode(l));
            return;
        }
}

// The payload as a key record; false (logged) when it is short or the key is outside the space.
bool ReadKey(const EventHdr *hdr, const void *payload, EventKeyPayload *out, bool checkKey) {
    if (hdr->bytes < sizeof(*out)) {
        LogMsg(LOG_TYPE_ERROR, "Key event %u dropped: %u bytes", hdr->id, hdr->bytes);
        return false;
    }
    memcpy(out, payload, sizeof(*out));
    // FrameKeyPress indexes the remap table with the key, so the range is checked here. Character
    // events carry a character code instead and skip the check.
    if (checkKey && out->key >= FRAME_KEYS) {
        LogMsg(LOG_TYPE_ERROR, "Key event %u dropped: key %u outside the key space", hdr->id, out->key);
        return false;
    }
    return true;
}

// Input-method messages go to the focus frame alone, and not while it is hidden or disabled.
Frame *ImeTarget() {
    Frame *focus = Keys().focus;
    return Qualifies(focus) ? focus : nullptr;
}

// Copies bytes, so the payload needs no alignment. The caller must have checked that the word lies
// within the event.
u32 Word(const void *payload, unsigned index) {
    u32 v;
    memcpy(&v, static_cast<const u8 *>(payload) + index * 4, 4);
    return v;
}

void DropIme(const EventHdr *hdr, const char *why) {
    LogMsg(LOG_TYPE_ERROR, "Input-method event %u dropped (%u bytes): %s", hdr->id, hdr->bytes, why);
}

}  // namespace

// ---- the frame record's hooks ------------------------------------------------------------------------

void FrameKeyPushModal(Frame *frame) {
    FrameKeyState &keys = Keys();
    // Both entries are pushed before DropFocus sends its message, so a handler finds the stacks in
    // step. With no focus, null is saved.
    keys.modalStack.push_back(frame);
    keys.savedFocus.push_back(keys.focus);
    DropFocus();
}

void FrameKeyStateHook(Frame *frame, u32 state, u32 changed) {
    FrameHookTrace("key state");
    FrameKeyState *keys = FrameCtx().keys;
    if (!keys)
        return;
    // Tests the focus frame and not the one that changed, because hiding another frame may take
    // the focus frame out of sight with it.
    if ((changed & FRAME_STATE_VISIBILITY_MASK) && keys->focus && !FrameIsVisible(keys->focus->id))
        DropFocus();
    // Acts when the frame becomes disabled, not when it is enabled again: the keys it holds go up
    // now.
    if ((changed & FRAME_STATE_DISABLED) && (state & FRAME_STATE_DISABLED))
        ReleaseHeldKeys(frame);
}

void FrameKeyDestroyFirst(Frame *frame) {
    FrameHookTrace("key first");
    // Uses the context the frame belongs to, not the current one.
    FrameKeyState &keys = FrameModuleState(*frame->ctx, &FrameContext::keys);
    const FrameId id = frame->id;
    if (frame->styles & FRAME_STYLE_MODAL) {
        ASSERT(keys.modalStack.size() && "s_modalStack.Count()");
        size_t index = keys.modalStack.size();
        // Searches from the top, since the dying frame need not be the top one. With two entries
        // and the frame at 0, index goes 2, 1, 0 and stops there; if nothing matches it wraps to
        // size_t(-1), which the assert catches.
        while (index-- > 0 && keys.modalStack[index] != frame) {
        }
        ASSERT(index != size_t(-1) && "index != (unsigned)-1");
        // Read and erased before SetFocus, whose handlers may push or remove modal frames and so
        // shift the indexes.
        Frame *saved = keys.savedFocus[index];
        keys.modalStack.erase(keys.modalStack.begin() + index);
        keys.savedFocus.erase(keys.savedFocus.begin() + index);
        SetFocus(saved);
        // SetFocus(nullptr) has already dropped the focus, but a handler may have set another
        // during that message; this takes that one as well.
        if (!saved)
            DropFocus();
        if (!FrameIdLive(id))
            return;
    }
    if (keys.focus == frame) {
        DropFocus();
        if (!FrameIdLive(id))
            return;
    }
    // Other modal frames may have saved this frame as the focus to give back; null makes them
    // restore none instead of a dead pointer.
    for (Frame *&saved : keys.savedFocus)
        if (saved == frame)
            saved = nullptr;
    RemoveRegistrations(frame, 0, true, 0);
    // Comes last, so the presses the frame received are paired with releases while it can still
    // take messages.
    ReleaseHeldKeys(frame);
}

// Checks what FrameKeyDestroyFirst should have left: no focus and no nodes, since either would
// keep a pointer to a deleted frame.
void FrameKeyDestroyFinal(Frame *frame) {
    FrameHookTrace("key final");
    FrameKeyState *keys = frame->ctx->keys;
    ASSERT((!keys || frame != keys->focus) && "Frame::FromKey(this)!= s_focus");
    ASSERT(!frame->key.dispatchList.IsLinked() && "!m_dispatchList.Head()");
    ASSERT(!frame->key.registerList.IsLinked() && "!m_registerList.Head()");
}

void FrameContentTakeFocus(Frame *frame) {
    FrameHookTrace("fade focus");
    SetFocus(frame);
}

void FrameKeyStateFree(FrameKeyState *state) {
    if (!state)
        return;
    // Frames took their nodes with them; what is left are empty heads.
    delete state;
}

Frame *FrameKeyFocus() {
    // Reads the pointer directly, so a context without key state simply has no focus.
    FrameKeyState *keys = FrameCtx().keys;
    return keys ? keys->focus : nullptr;
}

// ---- focus and registrations -------------------------------------------------------------------------

void FrameSetFocus(FrameId frameId) {
    // Id 0 clears the focus.
    SetFocus(frameId ? FrameIdGetObject(frameId) : nullptr);
}

FrameId FrameGetFocus() {
    Frame *focus = FrameKeyFocus();
    return focus ? focus->id : 0;
}

void FrameRegisterKey(FrameId frameId, u32 key, u32 flags) {
    Frame *frame = Resolve(frameId);
    FrameLink &list = Keys().registrations[key];
    for (FrameLink *l = list.next; l != &list;) {
        FrameKeyNode *node = KeyNode(l);
        l = l->next;
        if (node->frame != frame)
            continue;
        // Nothing is added when the same registration exists or when the frame already takes the
        // key under any modifiers; the old node keeps its flags.
        if (node->flags == (flags | FRAME_KEY_EXPLICIT) || (node->flags & FRAME_KEY_ANY_MODIFIERS))
            return;
        // The new registration covers the frame's narrower ones. Key 9 registered once with Ctrl
        // and once with Shift has two nodes; adding FRAME_KEY_ANY_MODIFIERS leaves one.
        if (flags & FRAME_KEY_ANY_MODIFIERS)
            FreeNode(node);
    }
    AppendNode(&list, key, flags | FRAME_KEY_EXPLICIT, frame, &frame->key.registerList);
}

// The flags must equal those registered, so a key registered under two modifier sets takes two
// calls.
void FrameUnregisterKey(FrameId frameId, u32 key, u32 flags) {
    RemoveRegistrations(Resolve(frameId), key, false, flags & ~FRAME_KEY_EXPLICIT);
}

// Covers characters (FRAME_MSG_CHAR), not presses, which still need FrameRegisterKey. A frame has
// one such registration; a second call replaces its flags.
void FrameRegisterAllKeys(FrameId frameId, u32 flags) {
    Frame *frame = Resolve(frameId);
    RemoveCharRegistration(frame);
    AppendNode(&Keys().charRegistrations, FRAME_KEY_CHARS, flags, frame, &frame->key.registerList);
}

void FrameUnregisterAllKeys(FrameId frameId) {
    RemoveCharRegistration(Resolve(frameId));
}

// Drops the character registration as well, which shares the list. Releases still owed to the
// frame are in dispatchList and stay.
void FrameUnregisterKeys(FrameId frameId) {
    RemoveRegistrations(Resolve(frameId), 0, true, 0);
}

void FrameKeySetRemapTable(unsigned count, const u32 *table) {
    ASSERT(count == FRAME_KEYS && "count == arrsize(s_remapTable)");
    ASSERT(table);
    memcpy(s_remap.keys, table, sizeof(s_remap.keys));
    // Sent after the copy, so handlers read the new table. Keys held across the change still
    // release as the key they were pressed as, which their node stores.
    FrameBroadcastInternal(FRAME_MSG_KEY_REMAP_CHANGED, nullptr, nullptr);
}

void FrameKeyGetRemapTable(unsigned count, u32 *table) {
    ASSERT(count == FRAME_KEYS && "count == arrsize(s_remapTable)");
    ASSERT(table);
    memcpy(table, s_remap.keys, sizeof(s_remap.keys));
}

// Walks the physical keys that stand for one logical key; start with *enumIndex at 0 and call
// until false. If keys 5 and 9 both map to 9, the calls give 5 (index 6), then 9 (index 10), then
// false.
bool FrameKeyEnumOsKeys(u32 key, unsigned *enumIndex, u32 *osKey) {
    ASSERT(enumIndex && "enumIndex");
    ASSERT(osKey && "osKey");
    for (unsigned i = *enumIndex; i < FRAME_KEYS; ++i)
        if (s_remap.keys[i] == key) {
            *osKey = i;
            *enumIndex = i + 1;
            return true;
        }
    *enumIndex = FRAME_KEYS;
    return false;
}

bool FrameIsKeyDown(u32 key) {
    // The key goes to the event layer as it is, without the remap table.
    return EventIsKeyDown(key);
}

bool FrameIsKeyDownAsync(u32 key) {
    return EventIsKeyDownAsync(key);
}

// ---- routing -------------------------------------------------------------------------------------------

void FrameKeyPress(u32 key, u32 repeat, u32 modifiers) {
    // Comes before any record is made, so the release of an Escape used up here is ignored.
    if (key == kKeyEscape && FrameMouseEscape())
        return;
    FrameKeyState &keys = Keys();
    FrameLink *record = nullptr;
    if (!repeat) {
        if (keys.pressed.count(key))
            return;
        // Made before a target is sought, so a key that no frame wants also counts as down, and a
        // second press without a repeat is ignored until the release.
        record = &keys.pressed[key];
    }
    Frame *target = keys.focus;
    u32 flags = 0, reported = key;
    if (FrameKeyNode *node = FindReg(key, modifiers, key))
        if (KeyBetter(target, flags, node->frame, node->flags, key)) {
            target = node->frame;
            flags = node->flags;
        }
    // If key 30 maps to 9, registrations of 30 are tried first, then those of 9, which must beat
    // the winner so far. If one does, the frame is told 9, while the record stays under 30 so that
    // the release of 30 finds it.
    const u32 logical = s_remap.keys[key];
    if (logical != key)
        if (FrameKeyNode *node = FindReg(logical, modifiers, key))
            if (KeyBetter(target, flags, node->frame, node->flags, key)) {
                target = node->frame;
                flags = node->flags;
                reported = logical;
            }
    if (!target)
        return;
    // A repeat reaches the focus frame, or a registration that asked for repeats. It picks its
    // target afresh and adds no record.
    if (repeat && target != keys.focus && !(flags & FRAME_KEY_REPEAT))
        return;
    // Recorded before the dispatch, because the handler may destroy the frame or release the key,
    // and either would leave target or record dangling.
    if (record)
        AppendNode(record, reported, flags, target, &target->key.dispatchList);
    FrameMsgKey msg = {reported, repeat, modifiers};
    FrameDispatch(target, FRAME_MSG_KEY_DOWN, &msg, nullptr);
}

void FrameKeyRelease(u32 key, u32 flags, u32 modifiers) {
    FrameKeyState &keys = Keys();
    auto it = keys.pressed.find(key);
    if (it == keys.pressed.end())
        return;
    // The record's nodes move to a list of our own, so handlers may press and release freely.
    FrameLink pending;
    pending.TakeAll(&it->second);
    // Erased before the handlers run, so one that presses the same key again starts a new record.
    keys.pressed.erase(it);
    // Tested anew each time: a handler may destroy a frame whose node still waits here, and that
    // frame's destruction unlinks the node.
    while (pending.IsLinked()) {
        FrameKeyNode *node = KeyNode(pending.next);
        Frame *frame = node->frame;
        FrameMsgKey msg = {node->key, flags, modifiers};
        FreeNode(node);
        FrameDispatch(frame, FRAME_MSG_KEY_UP, &msg, nullptr);
    }
}

void FrameKeyDownHandler(const EventHdr *hdr, const void *payload) {
    EventKeyPayload evt;
    // The event's flags serve as the repeat argument; nonzero marks a repeat.
    if (ReadKey(hdr, payload, &evt, true))
        FrameKeyPress(evt.key, evt.flags, evt.modifiers);
}

void FrameKeyUpHandler(const EventHdr *hdr, const void *payload) {
    EventKeyPayload evt;
    if (ReadKey(hdr, payload, &evt, true))
        FrameKeyRelease(evt.key, evt.flags, evt.modifiers);
}

void FrameCharHandler(const EventHdr *hdr, const void *payload) {
    EventKeyPayload evt;
    if (!ReadKey(hdr, payload, &evt, false))
        return;
    FrameKeyState &keys = Keys();
    FrameMsgKey msg = {evt.key & 0xFFFF, evt.flags, evt.modifiers};
    FrameKeyNode *best = nullptr;
    FrameLink &list = keys.charRegistrations;
    for (FrameLink *l = list.next; l != &list; l = l->next) {
        FrameKeyNode *node = KeyNode(l);
        ASSERT(node->key == FRAME_KEY_CHARS && "regNode->key == (unsigned)-1");
        // FRAME_KEY_CHARS lies outside 32 to 43, so the function-key rule of KeyBetter plays no
        // part here.
        if (KeyBetter(best ? best->frame : nullptr, best ? best->flags : 0, node->frame, node->flags,
                      FRAME_KEY_CHARS))
            best = node;
    }
    if (best) {
        // A winning registration uses up the character even when it refuses repeats; the focus
        // frame does not get it instead.
        if (!evt.flags || (best->flags & FRAME_KEY_REPEAT))
            FrameDispatch(best->frame, FRAME_MSG_CHAR, &msg, nullptr);
        return;
    }
    // The focus frame gets characters only of keys it got the press of.
    Frame *focus = keys.focus;
    // An empty dispatchList means the focus frame holds no delivered press.
    if (Qualifies(focus) && focus->key.dispatchList.IsLinked())
        FrameDispatch(focus, FRAME_MSG_CHAR, &msg, nullptr);
}

void FrameInputLanguageHandler(const EventHdr *hdr, const void *payload) {
    if (hdr->bytes < 12) {
        DropIme(hdr, "short");
        return;
    }
    const u32 word0 = Word(payload, 0);
    FrameMsgInputLanguage msg = {Word(payload, 1), Word(payload, 2)};
    if (msg.language == 3 && word0 == 0)
        if (HGrDevice device = EventGetGrDevice())
            // Chinese input draws its own windows: full screen needs a lockable back buffer
            // and no antialiasing.
            if (GrDeviceGetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_LOCKABLE_BACK_BUFFER) == 0) {
                GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_LOCKABLE_BACK_BUFFER, 1);
                GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_ANTIALIAS, 0);
            }
    FrameKeyState &keys = Keys();
    const u32 old = keys.inputLanguage;
    keys.inputLanguage = msg.language;
    if (Frame *focus = ImeTarget())
        FrameDispatch(focus, FRAME_MSG_INPUT_LANGUAGE, &msg, nullptr);
    // The focus frame hears of each event, the broadcast goes out on a change alone. From 0 to 3
    // it carries {0, 3}; a second event with 3 sends none.
    if (old != msg.language) {
        FrameMsgInputLanguageChanged changed = {old, msg.language};
        FrameBroadcastInternal(FRAME_MSG_INPUT_LANGUAGE_CHANGED, &changed, nullptr);
    }
}

// The records hold lengths from outside: each is checked against the payload before a pointer
// into it is made.
void FrameImeHandler(const EventHdr *hdr, const void *payload) {
    const u8 *bytes = static_cast<const u8 *>(payload);
    const u32 size = hdr->bytes;
    switch (hdr->id) {
    case EVENT_IME_CANDIDATE_CHANGE:
    case EVENT_IME_CANDIDATE_OPEN: {
        FrameMsgImeCandidate msg = {};
        if (size < sizeof(msg.words))
            return DropIme(hdr, "short head");
        memcpy(msg.words, bytes, sizeof(msg.words));
        // The size was checked against the head first, so the subtraction cannot wrap below zero.
        if (msg.words[7] > size - sizeof(msg.words))
            return DropIme(hdr, "candidate data beyond the event");
        // Points into the event's payload, not to a copy.
        msg.data = bytes + sizeof(msg.words);
        if (Frame *focus = ImeTarget())
            FrameDispatch(focus,
                          hdr->id == EVENT_IME_CANDIDATE_OPEN ? FRAME_MSG_IME_CANDIDATE_OPEN
                                                              : FRAME_MSG_IME_CANDIDATE_CHANGE,
                          &msg, nullptr);
        return;
    }
    case EVENT_IME_CANDIDATE_CLOSE:
    case EVENT_IME_READING_CLOSE:
        if (Frame *focus = ImeTarget())
            FrameDispatch(focus,
                          hdr->id == EVENT_IME_CANDIDATE_CLOSE ? FRAME_MSG_IME_CANDIDATE_CLOSE
                                                               : FRAME_MSG_IME_READING_CLOSE,
                          nullptr, nullptr);
        return;
    case EVENT_IME_CHAR: {
        if (size < 12)
            return DropIme(hdr, "short");
        FrameMsgKey msg = {Word(bytes, 0) & 0xFFFF, Word(bytes, 1), Word(bytes, 2)};
        // Goes straight to the focus frame as an ordinary character, past the character
        // registrations.
        if (Frame *focus = ImeTarget())
            FrameDispatch(focus, FRAME_MSG_CHAR, &msg, nullptr);
        return;
    }
    case EVENT_IME_READING: {
        FrameMsgImeReading msg = {};
        if (size < sizeof(msg.words))
            return DropIme(hdr, "short head");
        memcpy(msg.words, bytes, sizeof(msg.words));
        Frame *focus = ImeTarget();
        // A zero here means there is no reading to show, so the close message is sent and the
        // string length is not looked at.
        if (!msg.words[1]) {
            if (focus)
                FrameDispatch(focus, FRAME_MSG_IME_READING_CLOSE, nullptr, nullptr);
            return;
        }
        // An odd byte count cannot be whole char16_t units, so it is refused too.
        if (msg.words[3] > size - sizeof(msg.words) || (msg.words[3] & 1))
            return DropIme(hdr, "reading string beyond the event");
        msg.text = reinterpret_cast<const char16_t *>(bytes + sizeof(msg.words));
        if (focus)
            FrameDispatch(focus, FRAME_MSG_IME_READING, &msg, nullptr);
        return;
    }
    case EVENT_IME_SELECTION: {
        FrameMsgImeCursor msg = {};
        if (size < sizeof(msg.words))
            return DropIme(hdr, "short");
        memcpy(msg.words, bytes, sizeof(msg.words));
        if (Frame *focus = ImeTarget())
            FrameDispatch(focus, FRAME_MSG_IME_COMPOSITION_CURSOR, &msg, nullptr);
        return;
    }
    case EVENT_IME_COMPOSITION: {
        constexpr u32 kHead = 36, kRunBytes = 12;
        if (size < kHead)
            return DropIme(hdr, "short head");
        FrameMsgImeComposition msg = {};
        memcpy(msg.words, bytes, sizeof(msg.words));
        const u32 runs = Word(bytes, 5), textBytes = Word(bytes, 6);
        // Summed in 64 bits because 32 could wrap: textBytes 0xFFFFFFFE with one run of 12 bytes
        // would come to 10 and pass.
        if ((textBytes & 1) || u64(textBytes) + u64(runs) * kRunBytes > size - kHead)
            return DropIme(hdr, "text or runs beyond the event");
        msg.text = reinterpret_cast<const char16_t *>(bytes + kHead);
        msg.textLength = textBytes / 2;
        // The runs follow the text directly. With textBytes 10 and 2 runs, the text is 5 units at
        // byte 36, the runs start at 46 and the event needs at least 70 bytes.
        msg.attributes = runs ? bytes + kHead + textBytes : nullptr;
        msg.attributeCount = runs;
        if (Frame *focus = ImeTarget())
            FrameDispatch(focus, FRAME_MSG_IME_COMPOSITION, &msg, nullptr);
        return;
    }
    default:
        return;
    }
}
