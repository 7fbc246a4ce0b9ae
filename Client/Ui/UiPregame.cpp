// The pre-game scene's frame: its pages (login, character selection, the creation choice and the
// status indicator), its character slots, the scene messages and the UI state it reports.
#include "Client/Ui/UiPregame.h"

#include <algorithm>
#include <cstring>

#include "Base/Event/EvtApi.h"
#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharData.h"
#include "Client/Chat/Chat.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Const/Const.h"
#include "Client/Download/Download.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/UiChSummary.h"
#include "Client/Ui/UiDnStat.h"
#include "Client/Ui/UiGameNotify.h"
#include "Client/Ui/UiPregamePriv.h"
#include "Client/Ui/UiRoot.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Sound/Snd.h"

namespace {

// Holds the one pre-game scene, which lives from the create to the destroy message of its frame,
// and drives it from that frame's messages. Notifications of the pages pass through OnNotify,
// which hands some on to the frame's parent and acts on the others; requests from outside arrive
// as scene messages in OnSceneMsg. The selection page announces its characters one by one, and
// each becomes a slot holding a reference to its model. A model whose files are still missing
// waits in the deferred list until the dress timer finds them. The helpers use the scene pointer
// unchecked, so they may run only while the scene exists.
PregameScene *s_scene;

enum : u32 {
    CHILD_LOGIN = PREGAME_CHILD_LOGIN,
    CHILD_SELECT = 1,
    CHILD_PREPARE = 2,
    CHILD_DNSTAT = 3,
};
enum : u32 { TIMER_DRESS = 1, TIMER_MUSIC = 2 };

constexpr u32 kPageStyles = 0x80;
constexpr u32 kMouseFlags = FRAME_MOUSE_MIDDLE | FRAME_MOUSE_RIGHT | FRAME_MOUSE_WHEEL;
constexpr u32 kKeyFirst = 28, kKeyLast = 31, kKeyFlags = 4;
constexpr u32 kMusicFile = 134812, kAmbienceFile = 96693;
constexpr u32 kIdleSequence = 0x8985FC38;
constexpr u32 kKindHidden1 = 17, kKindHidden2 = 19;
constexpr u32 kFogColor = 0xff111523;

// Selection page codes and what the "Game" frame receives for those it forwards.
enum : u32 {
    SELECT_LOGOUT_REQUEST = 6,
    SELECT_ANNOUNCE = 7,
    SELECT_CREATE_IN_SLOT = 8,
    SELECT_CLEAR = 9,
    SELECT_REMOVED = 10,
    SELECT_LOG_OUT = 11,
    SELECT_RENAMED = 13,
    SELECT_PLAY = 14,
    SELECT_FOCUS = 15,
    SELECT_MSG_GET_SELECTED = 70,
    SELECT_MSG_PLAY = 71,
    SELECT_MSG_FOCUS = 72,
    SELECT_MSG_REFRESH = 73,
    PREPARE_BACK = 6,
    PREPARE_NEXT = 7,
};
// One row of the forwarding table: a notification code of a child and the code under which the
// parent receives it. Without keepData the parent gets null instead of the child's data.
struct Forward {
    u32 child, code, parentCode;
    bool keepData;
};
enum : u32 { LOGIN_SIGNED_IN = 6 };
// Offsets in the login screen's sign-in record.
constexpr unsigned kSignInEmail = 4, kSignInAccountId = 220;

// Codes are numbered per child: 7 from the login page goes up as 6, 7 from the creation choice as
// 14, while 7 from the selection page has no row and reaches OnSelectNotify. The table is searched
// first, so a selection code listed here does not get to that switch.
const Forward kForwards[] = {
    {CHILD_LOGIN, 7, 6, true},    {CHILD_LOGIN, 8, 9, false},
    {CHILD_SELECT, 6, 7, false},  {CHILD_SELECT, 12, 10, true},
    {CHILD_SELECT, 16, 13, true}, {CHILD_PREPARE, 7, 14, true},
};

const UiScreenTable &Screens() {
    return *UiScreenTableGet();
}

FrameId Child(u32 code) {
    return FrameGetChild(s_scene->frameId, code);
}

// A page already being destroyed does not count, so GetState does not report a page on its way
// out.
bool Alive(FrameId frameId) {
    return frameId && !FrameIsDestroying(frameId);
}

void DestroyChild(u32 code) {
    if (FrameId child = Child(code))
        FrameDestroy(child);
}

// Enabling goes with showing, so a hidden page takes no input. A missing page is passed over,
// which lets callers hand in the result of Child directly.
void ShowChild(FrameId child, bool show) {
    if (!child)
        return;
    FrameShow(child, show);
    FrameEnable(child, show);
}

// The procedures come from the screen table and may be null there; the page is then logged and
// left out, and the result is 0.
FrameId CreatePage(u32 code, u32 styles, FrameProc proc, void *param) {
    if (!proc) {
        LogMsg(LOG_TYPE_ERROR, "Pregame page %u has no procedure", code);
        return 0;
    }
    return FrameCreate(s_scene->frameId, styles, code, proc, param, nullptr);
}

void RegisterKeys() {
    for (u32 key = kKeyFirst; key <= kKeyLast; ++key)
        FrameRegisterKey(s_scene->frameId, key, kKeyFlags);
}

// The first match wins. Emptied slots have a blank name, so a removed character is no longer found
// under its old one.
u32 FindSlot(const char16_t *name) {
    for (unsigned i = 0; i < s_scene->slots.Count(); ++i)
        if (!StrCmp(s_scene->slots[i].name, name))
            return i;
    return PREGAME_NONE;
}

// OnTimer asserts a model for each entry it can dress, so entries must not outlive the model of
// their slot.
void DropDeferred(u32 slot) {
    auto &list = s_scene->deferred;
    list.erase(std::remove_if(list.begin(), list.end(), [slot](const PregameDeferred &d) { return d.slot == slot; }),
               list.end());
}

// Releases the slot's model and empties the place.
void ClearSlot(u32 slot) {
    // The place itself stays and the count does not change, so the indexes of the other slots
    // remain valid in focusSlot, charCreation and the deferred list.
    DropDeferred(slot);
    PregameSlot &s = s_scene->slots[slot];
    if (s.model)
        s.model->Release();
    s.model = nullptr;
    s.name[0] = 0;
}

// The slots hold their references as plain pointers, so each one is released before the count
// drops to 0.
void ClearAllSlots() {
    for (unsigned i = 0; i < s_scene->slots.Count(); ++i)
        ClearSlot(i);
    s_scene->slots.SetCount(0);
}

// The composite of a summary's entry is an item the model wears with its dyes.
bool IsKnown(u32 compositeId) {
    return CompositeIsItem(compositeId);
}

// Whether the archive holds every file the summary's known equipment needs; asks for the missing
// ones when request is set.
bool FilesReady(const PregameLook &look, bool request) {
    u32 ids[5];
    unsigned count = 0;
    for (u32 i = 0; i < look.itemCount; ++i)
        if (IsKnown(look.items[i]))
            ids[count++] = look.items[i];
    // Nothing known to wear means nothing to wait for.
    if (!count)
        return true;
    TArray<u32> files;
    CompositeGetManifestFiles(count, ids, &files);
    // LoadSlot asks once; the timer's later checks pass false and only look, so the same download
    // is not requested at every tick.
    if (request && files.Count())
        DownloadRequest(files.Count(), files.Ptr(), 0x10);
    // One missing file is enough to make the look wait, and without a default archive no file
    // counts as present.
    bool ready = true;
    for (u32 file : files)
        ready = ready && FileHasDefaultArchive() && FileExists(nullptr, file, 0);
    files.Free();
    return ready;
}

// A slot beyond the list and an empty slot both come out as null and fail the same assertion.
UiChModel *SlotModelChecked(u32 slot) {
    UiChModel *model = slot < s_scene->slots.Count() ? s_scene->slots[slot].model : nullptr;
    ASSERT(model && "charModel");
    return model;
}

// Parts of kind 17 and 19 are left off unless the look shows all parts. Items get their two dyes;
// a composite that is not an item is worn only if it passes the type check for the character's
// profession and kind 17, and then with both dyes 0.
void Dress(UiChModel *model, const PregameLook &look) {
    const u32 profession = CharCliAppearanceGet(CHAR_APPEARANCE_PROFESSION, look.appearance);
    for (u32 i = 0; i < look.itemCount; ++i) {
        const u32 id = look.items[i];
        const u32 kind = CompositeDataGetType(id);
        if (!look.allParts && (kind == kKindHidden1 || kind == kKindHidden2))
            continue;
        if (IsKnown(id))
            model->SetItem(id, look.dyes1[i], look.dyes2[i]);
        else if (CompositeIsOfType(id, profession, kKindHidden1))
            model->SetItem(id, 0, 0);
    }
}

void LoadSlot(u32 slot, const PregameLook &look) {
    UiChModel *model = SlotModelChecked(slot);
    if (FilesReady(look, true)) {
        Dress(model, look);
        return;
    }
    // The timer is started for the first entry only, since OnTimer sets it again for as long as
    // entries remain.
    if (s_scene->deferred.empty())
        FrameSetTimer(s_scene->frameId, TIMER_DRESS, 1);
    s_scene->deferred.push_back({slot, look});
}

// Placed at the anchor, idling, and drawn afresh.
void StandAtAnchor(UiChModel *model) {
    model->SetPosition(&s_scene->anchorPos, &s_scene->anchorDir);
    model->SetSequence(UI_CH_MODEL_SEQUENCE_IDLE, 1, &kIdleSequence);
    model->RandomizeNextUpdate();
}

// Each call adds exactly one slot, also when there is no character to show. This keeps the slot
// indexes in step with the order of announcement, which CancelCreate relies on when it takes the
// page's index, and it leaves empty places for BeginCreate to fill.
void Announce(const UiChSelectAnnounce *announce) {
    if (!announce || !announce->summary || !announce->model) {
        s_scene->slots.Add(PregameSlot{nullptr, {}});
        return;
    }
    UiChModel *model = announce->model;
    // This reference belongs to the slot; ClearSlot gives it back.
    model->AddRef();
    const CharSummary &character = *announce->summary;
    UiChSummary summary;
    // The byte count is compared with the buffer before Decode reads it. A summary that is too
    // long or does not decode does not drop the character: its slot is still added, and the error
    // is logged further down.
    const bool whole = character.summaryBytes <= sizeof(character.summary) &&
                       summary.Decode(character.summaryBytes, character.summary, nullptr);
    PregameLook look = {};
    look.appearance = summary.appearance;
    look.chapter = summary.chapter;
    look.allParts = summary.visibilityFlag;
    look.itemCount = summary.parts.Count();
    for (u32 i = 0; i < look.itemCount; ++i)
        summary.GetPart(i, &look.items[i], &look.dyes1[i], &look.dyes2[i]);
    PregameSlot slot = {model, {}};
    StrCopy(slot.name, character.name, arrsize(slot.name));
    // The slot has to be in the list before LoadSlot runs, because LoadSlot finds the model by
    // index.
    const u32 index = s_scene->slots.Add(slot);
    StandAtAnchor(model);
    if (!whole)
        LogMsg(LOG_TYPE_ERROR,
               u"Character summary invalid for '%s'.  Please log in with this character to correct the problem.",
               slot.name);
    // A race of 3 or more is replaced by appearance 0, so 2 keeps its look and 3 does not. The
    // appearance is set before LoadSlot puts the equipment on.
    model->SetAppearance(CharCliAppearanceGet(CHAR_APPEARANCE_RACE, look.appearance) < 3 ? look.appearance : 0);
    LoadSlot(index, look);
}

// Takes the index of an existing slot or PREGAME_NONE. Focusing the slot that already has the
// focus does nothing, so if the selection page answers the message below with a focus notification
// for the same character, the exchange ends there.
void FocusSlot(u32 index, bool quiet) {
    ASSERT((index == PREGAME_NONE || index < s_scene->slots.Count()) &&
           "index == (unsigned)-1 || index < m_charSlots.Count()");
    if (s_scene->focusSlot == index)
        return;
    // The focus is stored before the camera is fitted and the page is told, so both work with the
    // new slot.
    s_scene->focusSlot = index;
    if (index != PREGAME_NONE && s_scene->slots[index].model)
        PregamePlaceMarker(s_scene->slots[index].model);
    PregameFitCamera(FALSE);
    if (quiet)
        return;
    if (FrameId select = Child(CHILD_SELECT)) {
        // The page knows characters by name, not by slot; null tells it that none has the focus.
        char16_t *name = index != PREGAME_NONE ? s_scene->slots[index].name : nullptr;
        FrameSendMsg(select, SELECT_MSG_FOCUS, name, nullptr);
    }
}

// Reached both after a sign-in and at the start of a scene that was created without a parameter.
void EnterSelect() {
    FrameBroadcastMsg(UI_MSG_PREGAME_SELECT_ENTERED, nullptr, nullptr);
    RegisterKeys();
    CreatePage(CHILD_SELECT, kPageStyles, Screens().uiChSelectProc, nullptr);
    // Under a fixed step (a scripted run) the sign-in lasts as many frames as the answer took on
    // this machine: the selection glides from the orbit's start, so that its image does not show
    // how long the login orbit turned.
    if (EventGetFrameStep())
        s_scene->camera.yaw.current = s_scene->camera.yaw.target = 0;
    PregameSetCameraMode(3);
}

void CancelCreate() {
    DestroyChild(CHILD_PREPARE);
    // The keys are registered again even when there is no selection page to return to.
    RegisterKeys();
    const FrameId select = Child(CHILD_SELECT);
    if (!select)
        return;
    // If the page leaves the value untouched, -1 stands for no selection.
    int selected = -1;
    FrameSendMsg(select, SELECT_MSG_GET_SELECTED, nullptr, &selected);
    // The page's index names one of the slots it announced; anything else focuses none.
    const u32 slot = selected >= 0 && u32(selected) < s_scene->slots.Count() ? u32(selected) : PREGAME_NONE;
    // The focus is written directly instead of through FocusSlot, as the choice has just come from
    // the page and need not be sent back to it.
    s_scene->focusSlot = slot;
    // BeginCreate gave control to the new model, so it is handed back to the selected character
    // here.
    if (slot != PREGAME_NONE && s_scene->slots[slot].model)
        s_scene->slots[slot].model->MakeControlled();
    ShowChild(select, true);
    PregameSetCameraMode(3);
}

// Puts a fresh model into a slot for the character being made. The slot the player asked for is
// used if it is empty, otherwise the first empty one: with createSlot 1, slots 0 and 1 taken and
// slot 2 empty, charCreation becomes 2. With no empty slot it stays PREGAME_NONE and the assertion
// below fails.
void BeginCreate() {
    if (s_scene->createSlot == PREGAME_NONE)
        return;
    ShowChild(Child(CHILD_PREPARE), false);
    ShowChild(Child(CHILD_SELECT), false);
    auto &slots = s_scene->slots;
    // A repeated begin keeps the slot chosen the first time.
    if (s_scene->charCreation == PREGAME_NONE) {
        ASSERT(s_scene->createSlot < slots.Count() && "m_createSlot < m_charSlots.Count()");
        u32 slot = s_scene->createSlot;
        if (slots[slot].model) {
            slot = PREGAME_NONE;
            for (unsigned i = 0; i < slots.Count() && slot == PREGAME_NONE; ++i)
                if (!slots[i].model)
                    slot = i;
        }
        s_scene->charCreation = slot;
    }
    ASSERT(s_scene->charCreation != PREGAME_NONE && "m_charCreation != (unsigned)-1");
    ASSERT(s_scene->charCreation < slots.Count() && "m_charCreation < m_charSlots.Count()");
    // A second begin replaces the model of the first.
    ClearSlot(s_scene->charCreation);
    UiChModel *model = new UiChModel;
    // The slot's own reference, given back by ClearSlot.
    model->AddRef();
    model->MakeControlled();
    StandAtAnchor(model);
    slots[s_scene->charCreation] = PregameSlot{model, {}};
    // The new character is not focused yet; PREGAME_MSG_FOCUS_CREATE does that.
    s_scene->focusSlot = PREGAME_NONE;
}

// Leaves the making of a character and goes back one page: to the creation choice if it still
// exists, otherwise to the selection through CancelCreate.
void EndCreate() {
    const FrameId prepare = Child(CHILD_PREPARE);
    ShowChild(prepare, true);
    if (s_scene->charCreation != PREGAME_NONE) {
        ClearSlot(s_scene->charCreation);
        // Reset so that the next BeginCreate looks for a slot afresh.
        s_scene->charCreation = PREGAME_NONE;
    }
    if (!prepare)
        CancelCreate();
    s_scene->focusSlot = PREGAME_NONE;
}

// Takes the scene back to a new login page from any state. The timer and the deferred list go
// before the slots, so no dressing is left pending for a model that is released here.
void ReturnToLogin(bool hidden) {
    const FrameId frameId = s_scene->frameId;
    FrameKillTimer(frameId, TIMER_DRESS);
    s_scene->deferred.clear();
    FrameUnregisterKeys(frameId);
    DestroyChild(CHILD_SELECT);
    // The camera is fitted again while the slots still exist, but with no slot in focus.
    if (s_scene->focusSlot != PREGAME_NONE) {
        s_scene->focusSlot = PREGAME_NONE;
        PregameFitCamera(FALSE);
    }
    // The slot indexes mean nothing once the list is emptied.
    s_scene->charCreation = PREGAME_NONE;
    ClearAllSlots();
    ChatClear();
    VcLogout();
    // A character named for an automatic start must not be played after the next sign-in.
    s_scene->startupCharacter[0] = 0;
    // The faded page of the last sign-in gives way to the new one.
    DestroyChild(CHILD_LOGIN);
    CreatePage(CHILD_LOGIN, kPageStyles | (hidden ? u32(FRAME_STYLE_HIDDEN) : 0u), Screens().actFrLogin, nullptr);
    PregameCameraResetToLogin();
    // Sent last, when the new login page has been created and the camera reset.
    FrameBroadcastMsg(UI_MSG_PREGAME_LOGIN_ENTERED, nullptr, nullptr);
}

// The order of the tests matters, because pages overlap. The selection page stays alive but hidden
// under the creation choice, and the login page can still be fading out when the selection already
// exists, so the page furthest along is tested first. Hidden pages count as well: during
// BeginCreate's phase the creation choice is hidden and is still the state reported.
int GetState() {
    if (Alive(Child(CHILD_PREPARE)))
        return UI_STATE_PREGAME_CHAR_CREATE_PREPARE;
    if (Alive(Child(CHILD_SELECT)))
        return UI_STATE_PREGAME_CHAR_SELECT;
    if (Alive(Child(CHILD_LOGIN)))
        return UI_STATE_PREGAME_LOGIN;
    return UI_STATE_PREGAME_IDLE;
}

// The selection page's chosen character, handed to the "Game" frame in its own record.
void Play(const CharPlayInfo *info) {
    if (!info) {
        LogMsg(LOG_TYPE_ERROR, "Pregame: a character to play without its record; ignored.");
        return;
    }
    UiGamePlayRecord record = {};
    memcpy(record.key, info->characterId, sizeof(record.key));
    StrCopy(record.name, info->characterName, arrsize(record.name));
    record.status = info->statusOverride;
    // A count larger than the buffer is cut to the buffer's size, so the receiver cannot be led
    // past its end.
    record.summaryBytes = std::min<u32>(info->summaryBytes, sizeof(info->summary));
    record.summary = info->summary;
    // The record is a local, so the receiver has to take what it needs before the notification
    // returns.
    FrameNotify(s_scene->frameId, UI_GAME_PREGAME_PLAY, &record, nullptr);
}

// What data means depends on the code: a record, a slot number held in the pointer itself, one
// name, or two names in a row.
void OnSelectNotify(u32 code, void *data) {
    switch (code) {
    case SELECT_ANNOUNCE:
        Announce(static_cast<const UiChSelectAnnounce *>(data));
        break;
    case SELECT_CREATE_IN_SLOT: {
        const u32 slot = u32(reinterpret_cast<uintptr_t>(data));
        ASSERT(slot < s_scene->slots.Count() && "slot < m_charSlots.Count()");
        // The selection page is hidden and not destroyed, so CancelCreate can show it again and
        // ask it for its selected character.
        ShowChild(Child(CHILD_SELECT), false);
        s_scene->createSlot = slot;
        CreatePage(CHILD_PREPARE, kPageStyles, Screens().charCreatePrepareProc, nullptr);
        PregameCameraResetToLogin();
        s_scene->focusSlot = PREGAME_NONE;
        break;
    }
    case SELECT_CLEAR:
        ClearAllSlots();
        s_scene->slots.Free();
        s_scene->slots.SetGrowStep(5);
        // Nothing is left to frame.
        s_scene->focusSlot = s_scene->charCreation = PREGAME_NONE;
        break;
    // The slot is emptied in place, so the characters after it keep their indexes and a new
    // character can be made there.
    case SELECT_REMOVED: {
        const u32 slot = data ? FindSlot(static_cast<const char16_t *>(data)) : PREGAME_NONE;
        if (slot == PREGAME_NONE)
            break;
        if (s_scene->focusSlot == slot)
            s_scene->focusSlot = PREGAME_NONE;
        ClearSlot(slot);
        break;
    }
    case SELECT_LOG_OUT:
        ReturnToLogin(false);
        break;
    case SELECT_RENAMED: {
        // Both names come from the server: read within their 20 units.
        if (!data)
            break;
        const auto *names = static_cast<const char16_t *>(data);
        // The data is one run of 40 units: the old name in units 0 to 19, the new one from unit
        // 20.
        char16_t oldName[20], newName[20];
        StrCopy(oldName, names, arrsize(oldName));
        StrCopy(newName, names + 20, arrsize(newName));
        const u32 slot = FindSlot(oldName);
        if (slot == PREGAME_NONE) {
            LogMsg(LOG_TYPE_ERROR, u"Pregame rename of unknown character '%s' ignored", oldName);
            break;
        }
        StrCopy(s_scene->slots[slot].name, newName, arrsize(s_scene->slots[slot].name));
        break;
    }
    case SELECT_PLAY:
        Play(static_cast<const CharPlayInfo *>(data));
        break;
    case SELECT_FOCUS:
        // A null or unknown name takes the focus away. Since quiet is false, the page is told
        // about the result.
        FocusSlot(data ? FindSlot(static_cast<const char16_t *>(data)) : PREGAME_NONE, false);
        break;
    default:
        break;
    }
}

// Tries three steps in order: the sign-in, whose record has to be converted first, then the
// forwarding table, then the codes the scene handles itself. Whatever matches none of them is
// dropped.
void OnNotify(const FrameMsgNotify *notify) {
    if (!notify)
        return;
    const u32 child = notify->controlId, code = notify->notifyId;
    if (child == CHILD_LOGIN && code == LOGIN_SIGNED_IN) {
        // The login screen hands the sign-in's record; the "Game" frame takes the account's.
        if (!notify->notifyData) {
            LogMsg(LOG_TYPE_ERROR, "Pregame: a sign-in without its record; ignored.");
            return;
        }
        const AccountRecord account = PregameAccountFromSignIn(notify->notifyData);
        FrameNotify(s_scene->frameId, UI_GAME_PREGAME_SIGNED_IN, const_cast<AccountRecord *>(&account), nullptr);
        return;
    }
    for (const Forward &f : kForwards)
        if (f.child == child && f.code == code) {
            FrameNotify(s_scene->frameId, f.parentCode, f.keepData ? notify->notifyData : nullptr, nullptr);
            return;
        }
    if (child == CHILD_SELECT)
        OnSelectNotify(code, notify->notifyData);
    else if (child == CHILD_PREPARE && code == PREPARE_BACK)
        CancelCreate();
}

// Both timers work by polling: each is set again here for as long as its work is not done.
void OnTimer(u32 code) {
    const FrameId frameId = s_scene->frameId;
    if (code == TIMER_MUSIC) {
        // SceneCreate requested the music file; until the archive has it, the timer comes back.
        if (FileHasDefaultArchive() && FileExists(nullptr, kMusicFile, 0)) {
            char16_t path[3];
            FileMakeArchivePath(kMusicFile, path);
            if (HSound sound = SndPlay(path, 0x43))
                SndDetach(sound);
        } else {
            FrameSetTimer(frameId, TIMER_MUSIC, 1);
        }
        return;
    }
    if (code != TIMER_DRESS)
        return;
    // A clear or a removal may have emptied the list since the timer was set.
    auto &list = s_scene->deferred;
    // The index moves on only past entries that stay. Erasing entry 1 of 0, 1, 2 moves entry 2 to
    // index 1, which is looked at next.
    for (size_t i = 0; i < list.size();) {
        if (!FilesReady(list[i].look, false)) {
            ++i;
            continue;
        }
        UiChModel *model = SlotModelChecked(list[i].slot);
        model->ResetParts();
        for (u32 k = 0; k < list[i].look.itemCount; ++k)
            if (IsKnown(list[i].look.items[k]))
                model->SetItem(list[i].look.items[k], list[i].look.dyes1[k], list[i].look.dyes2[k]);
        list.erase(list.begin() + long(i));
    }
    if (!list.empty())
        FrameSetTimer(frameId, TIMER_DRESS, 1);
}

// Only one scene may exist at a time. The pointer and its frame are set first, because the page
// helpers called below work through them.
void SceneCreate(FrameId frameId, void *createParam) {
    ASSERT(!s_scene && "!s_scene");
    s_scene = new PregameScene;
    s_scene->frameId = frameId;
    s_scene->slots.SetGrowStep(5);
    s_scene->lists[0].SetGrowStep(64);
    s_scene->lists[1].SetGrowStep(64);
    s_scene->lists[2].SetGrowStep(21);
    PregameCameraInit(&s_scene->camera);
    ModelSetTextureVariant(1);

    SndStopAll(500);
    FrameSetHideWithUi(frameId, false);
    FrameRegisterMsg(frameId, FRAME_MSG_RENDER_DONE);
    FrameSetMouseFlags(frameId, kMouseFlags, ~kMouseFlags);
    PregameSceneBuild(s_scene);
    // A parameter of any non-null value starts at the login page; null goes straight to the
    // character selection.
    if (createParam) {
        // The login screen starts from the remembered and command-line values, not the name.
        const UiScreenTable &screens = Screens();
        const ActLoginCreateParam *initial =
            screens.actLoginInitialCredentials ? screens.actLoginInitialCredentials() : nullptr;
        CreatePage(CHILD_LOGIN, kPageStyles, screens.actFrLogin, const_cast<ActLoginCreateParam *>(initial));
    }
    else
        EnterSelect();
    if (FrameId dnStat = FrameCreate(frameId, 0, CHILD_DNSTAT, DnStatProc, nullptr, nullptr))
        FrameSetLayer(dnStat, 1);
    FrameApplyForm(frameId, u"UiPregame");

    const u32 music = kMusicFile;
    // The music may not be in the archive yet, so it is requested here and started by the music
    // timer, whose first check is set without delay.
    DownloadRequest(1, &music, 0x11);
    char16_t path[3];
    FileMakeArchivePath(kAmbienceFile, path);
    if (HSound sound = SndPlay(path, 0x41))
        SndDetach(sound);
    FrameSetTimer(frameId, TIMER_MUSIC, 0);

    // Without a graphics device the scene simply goes without fog and haze.
    if (HGrDevice device = EventGetGrDevice()) {
        GrDeviceSetFog(device, &kFogColor, 1190, 13503);
        GrDeviceSetHaze(device, 4999, 5000);
    }
    FrameRegisterMsg(frameId, UI_MSG_PREGAME_RESULT);
    FrameRegisterMsg(frameId, UI_MSG_GAME_SUSPEND);
}

// The built parts and the slots are released while s_scene is still set, since ClearAllSlots reads
// it. The texture variant set by SceneCreate goes back to 0 at the end.
void SceneDestroy() {
    if (!s_scene)
        return;
    PregameSceneFree(s_scene);
    ClearAllSlots();
    s_scene->slots.Free();
    delete s_scene;
    s_scene = nullptr;
    ModelSetTextureVariant(0);
}

// Message data is a pointer to the value, and null stands for the fallback: zero unless the caller
// names another, as the camera message does with PREGAME_NONE.
template <class T>
T Read(const void *data, T otherwise = T{}) {
    return data ? *static_cast<const T *>(data) : otherwise;
}

// Messages 70 to 83; non-zero when handled.
int OnSceneMsg(u32 msgId, void *msgData, void *result) {
    const UiScreenTable &screens = Screens();
    // PREGAME_NONE is the largest unsigned value, so the range test also covers the case of no
    // character being made, and creation is then null.
    UiChModel *creation =
        s_scene->charCreation < s_scene->slots.Count() ? s_scene->slots[s_scene->charCreation].model : nullptr;
    switch (msgId) {
    case PREGAME_MSG_END_CREATE:
        EndCreate();
        return 1;
    case PREGAME_MSG_BEGIN_CREATE:
        BeginCreate();
        return 1;
    case PREGAME_MSG_GET_CREATE_HEIGHT:
        if (result)
            *static_cast<float *>(result) = PregameGetCreateHeight();
        return 1;
    case PREGAME_MSG_GET_CREATE_SPAN:
        if (result)
            PregameGetCreateSpan(static_cast<float *>(result));
        return 1;
    case PREGAME_MSG_SET_CREATE_APPEARANCE:
        // Without a character in the making the message has no effect but still counts as handled.
        if (creation && msgData) {
            creation->SetAppearance(Read<u32>(msgData));
            // Render models of the new look, so that the camera can measure it.
            creation->Update(0, nullptr);
            // In camera modes 1 and 2 the view is left as it is when the look changes.
            if (s_scene->cameraMode != 1 && s_scene->cameraMode != 2)
                PregameFitCamera(FALSE);
            // The anchor model follows the scale of the character that stands on it.
            if (s_scene->models[PREGAME_MODEL_ANCHOR])
                ModelSetScale(s_scene->models[PREGAME_MODEL_ANCHOR], creation->GetScale());
        }
        return 1;
    case PREGAME_MSG_SET_CREATE_OPTION:
        if (creation && msgData) {
            const u32 *option = static_cast<const u32 *>(msgData);
            // The creation pages name a slot; one beyond the equipment, or before the look
            // exists, has nowhere to go.
            if (option[1] < UI_CH_MODEL_EQUIP_SLOTS && creation->GetComposite())
                creation->SetEquipSlot(option[0], option[1]);
            else
                LogMsg(LOG_TYPE_ERROR, "Pregame: creation option %u for slot %u ignored", option[0], option[1]);
        }
        return 1;
    case PREGAME_MSG_FOCUS_CREATE:
        // If no character is being made, charCreation is PREGAME_NONE and the focus is dropped
        // either way.
        s_scene->focusSlot = Read<BOOL>(msgData) ? s_scene->charCreation : PREGAME_NONE;
        return 1;
    case PREGAME_MSG_GET_CREATE_SLOT:
        if (result)
            *static_cast<u32 *>(result) = s_scene->charCreation;
        return 1;
    case PREGAME_MSG_GET_STATE:
        ASSERT(result && "state");
        *static_cast<int *>(result) = GetState();
        return 1;
    case PREGAME_MSG_AUTO_LOGIN:
        // An automatic sign-in is accepted only while there is no selection page.
        ASSERT(!Child(CHILD_SELECT) && "IsStateLogin()");
        if (msgData && screens.actFrLoginSubmit) {
            const auto *login = static_cast<const PregameAutoLogin *>(msgData);
            // A missing name is stored as an empty one, so PREGAME_MSG_LOGIN_DONE will not try to
            // play a character.
            StrCopy(s_scene->startupCharacter, login->characterName ? login->characterName : u"",
                    arrsize(s_scene->startupCharacter));
            screens.actFrLoginSubmit(Child(CHILD_LOGIN), login->email, login->password, login->characterName,
                                     login->flag);
        }
        return 1;
    case PREGAME_MSG_LOGIN_DONE:
        DestroyChild(CHILD_SELECT);
        // The old login page is disabled at once, so it takes no more input while it fades.
        if (FrameId login = Child(CHILD_LOGIN)) {
            FrameEnable(login, false);
            FrameFade(login, 1, 0, 0.25f, 1);
        }
        EnterSelect();
        if (s_scene->startupCharacter[0]) {
            // Once: a later sign-in is the player's own.
            char16_t name[arrsize(s_scene->startupCharacter)];
            StrCopy(name, s_scene->startupCharacter, arrsize(name));
            s_scene->startupCharacter[0] = 0;
            if (FrameId select = Child(CHILD_SELECT))
                FrameSendMsg(select, SELECT_MSG_PLAY, name, nullptr);
        }
        return 1;
    case PREGAME_MSG_SET_CAMERA:
        PregameSetCameraMode(Read<u32>(msgData, PREGAME_NONE));
        return 1;
    case PREGAME_MSG_REFRESH_SELECT:
        if (FrameId select = Child(CHILD_SELECT))
            FrameSendMsg(select, SELECT_MSG_REFRESH, nullptr, nullptr);
        return 1;
    case PREGAME_MSG_SHOW_PAGE: {
        const bool show = Read<BOOL>(msgData) != 0;
        // The message acts on the page GetState reports, whichever that is at the moment.
        switch (GetState()) {
        case UI_STATE_PREGAME_LOGIN:
            FrameShow(Child(CHILD_LOGIN), show);
            break;
        case UI_STATE_PREGAME_CHAR_SELECT:
            FrameShow(Child(CHILD_SELECT), show);
            // Hiding the selection saves the focus and drops it, and showing it restores the saved
            // one, so calls are meant to come in pairs, the hiding one first.
            if (show) {
                s_scene->focusSlot = s_scene->savedFocusSlot;
            } else {
                s_scene->savedFocusSlot = s_scene->focusSlot;
                s_scene->focusSlot = PREGAME_NONE;
            }
            break;
        case UI_STATE_PREGAME_CHAR_CREATE_PREPARE:
            FrameShow(Child(CHILD_PREPARE), show);
            break;
        default:
            break;
        }
        return 1;
    }
    default:
        return 0;
    }
}

}  // namespace

// Copies fields out of the login screen's raw record by byte offset. The record must not be null
// and must reach at least one account key beyond byte 220; OnNotify checks for null before it
// calls.
AccountRecord PregameAccountFromSignIn(const void *record) {
    const u8 *bytes = static_cast<const u8 *>(record);
    AccountRecord account = {};
    memcpy(account.accountKey, bytes + kSignInAccountId, sizeof(account.accountKey));
    // The record carries no separate detail key: the account's own marks its details as known.
    memcpy(account.detailKey, bytes + kSignInAccountId, sizeof(account.detailKey));
    memcpy(account.accountName, bytes + kSignInEmail, sizeof(account.accountName));
    // The name is copied as a block of fixed size, which need not end in a terminator, so the last
    // unit is forced to 0.
    account.accountName[arrsize(account.accountName) - 1] = 0;
    return account;
}

PregameScene *PregameGetScene() {
    return s_scene;
}

// Works in two stages. The first switch handles messages that need no existing scene, with create
// making it and destroy freeing it; the second runs only if the scene belongs to this frame. After
// the destroy message the test between them therefore leads to FrameDefProc.
int UiPregameProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->styles |= FRAME_STYLE_CLIP_CHILDREN;
        return 0;
    case FRAME_MSG_CREATE:
        SceneCreate(hdr->frameId, msgData ? *static_cast<void **>(msgData) : nullptr);
        break;
    case FRAME_MSG_DESTROY:
        SceneDestroy();
        break;
    case FRAME_MSG_ENABLE: {
        // The flag is the pointer value itself; it is passed on to each direct child.
        const bool enable = reinterpret_cast<uintptr_t>(msgData) != 0;
        for (FrameId child = FrameGetRelative(hdr->frameId, FRAME_REL_FIRST_SIBLING, 0); child;
             child = FrameGetRelative(hdr->frameId, FRAME_REL_NEXT_SIBLING, child))
            FrameEnable(child, enable);
        break;
    }
    default:
        break;
    }
    if (!s_scene || s_scene->frameId != hdr->frameId)
        return FrameDefProc(hdr, msgData, result);
    switch (hdr->msgId) {
    case FRAME_MSG_MOUSE_BUTTON:
        PregameOnMouseButton(static_cast<const FrameMsgMouse *>(msgData));
        break;
    case FRAME_MSG_MOUSE_DELTA:
        PregameOnDrag(static_cast<const FrameMsgMouse *>(msgData));
        break;
    case FRAME_MSG_MOUSE_WHEEL:
        PregameOnWheel(static_cast<const FrameMsgMouse *>(msgData));
        break;
    case FRAME_MSG_NOTIFY:
        OnNotify(static_cast<const FrameMsgNotify *>(msgData));
        return 0;
    case FRAME_MSG_RENDER:
        if (msgData)
            PregameOnRender(static_cast<const FrameMsgRender *>(msgData)->elapsed);
        return 0;
    case FRAME_MSG_SIZE:
        PregameFitCamera(FALSE);
        break;
    case FRAME_MSG_TIMER:
        if (msgData)
            OnTimer(static_cast<const FrameMsgTimer *>(msgData)->code);
        return 0;
    case FRAME_MSG_RENDER_DONE:
        if (msgData)
            PregameOnFrameUpdate(*static_cast<const float *>(msgData));
        return 0;
    case UI_MSG_GAME_SUSPEND:
        if (msgData && static_cast<const UiGameSuspendMsg *>(msgData)->on) {
            // The selection page goes first, so CancelCreate has no page to bring back and just
            // removes the creation choice before the return to login.
            if (GetState() == UI_STATE_PREGAME_CHAR_CREATE_PREPARE) {
                DestroyChild(CHILD_SELECT);
                CancelCreate();
            }
            ReturnToLogin(false);
        }
        return 0;
    case UI_MSG_PREGAME_RESULT: {
        // With its flag at 0 this message ends a suspension; the branch above ignores it if it
        // comes back to this frame.
        UiGameSuspendMsg resume = {0, 0};
        FrameBroadcastMsg(UI_MSG_GAME_SUSPEND, &resume, nullptr);
        return 0;
    }
    default:
        // Handled scene messages return 0, and their answers travel through result alone. Those
        // OnSceneMsg does not know go on to FrameDefProc.
        if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId <= PREGAME_MSG_SHOW_PAGE &&
            OnSceneMsg(hdr->msgId, msgData, result))
            return 0;
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
