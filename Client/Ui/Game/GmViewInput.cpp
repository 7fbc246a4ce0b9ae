// The game view's input routing: its key actions (registration, the order in which a key is offered
// to the game-master keys, the free camera, the start menu, the world map, walking and the table of
// actions, and the releases) and the mouse (mouse-look, click walking, picking and selection).
#include <cmath>

#include "Client/Char/CharUiMsg.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/Game/GmViewInt.h"
#include "Client/Ui/Game/GmWalk.h"
#include "Client/Ui/Game/GmStartMenu.h"
#include "Client/Ui/Game/GmViewDialog.h"
#include "Client/Ui/Game/GmViewKeys.h"
#include "Engine/Frame/Frame.h"

namespace {

// Routes input through an ordered chain of handlers, where the first one to take a key or click
// ends the walk and the rest falls to FrameDefProc. Presses are filtered by game state (observer,
// cinematic, world map, free camera), while releases skip most of those filters so that held state
// can end after the state changed. Walking, camera and picking are reached through the table
// returned by Calls(), which tests can replace. Keys must be registered first with
// GmViewRegisterKeys, and again when the states it reads change.
constexpr u32 kKeyWorldMap = 140;

// Ends the enumeration in StartMenuRefuses: the item source returns this value when no further
// item has the key.
constexpr u32 kStartMenuNoItem = 17;
constexpr u32 kMissionNoClickWalk = 467;
// Compared for equality with the whole modifiers word, so all three low bits must be set and no
// other.
constexpr u32 kModifiersAll = 7;

// Both ends are inclusive; a single key is written with first equal to last.
struct KeyRange {
    u32 first, last;
};

// Registered for players only (not while observing).
const KeyRange kPlayerKeys[] = {
    {175, 175}, {204, 204}, {129, 132}, {178, 181}, {205, 205}, {134, 134}, {143, 143}, {138, 138},
    {139, 139}, {194, 194}, {253, 253}, {142, 142}, {202, 202}, {203, 203}, {184, 184}, {301, 301},
    {164, 171}, {229, 252}, {262, 293},
    // walking
    {GM_WALK_KEY_STRAFE_NEG, GM_WALK_KEY_STRAFE_POS}, {GM_WALK_KEY_TURN_POS, GM_WALK_KEY_TURN_NEG},
    {GM_WALK_KEY_BACKWARD, GM_WALK_KEY_FORWARD}, {GM_WALK_KEY_TURN_AROUND, GM_WALK_KEY_TURN_AROUND},
    {GM_WALK_KEY_AUTORUN, GM_WALK_KEY_AUTORUN},
};

// Registered for everyone.
const KeyRange kEveryoneKeys[] = {
    {128, 128}, {176, 176}, {206, 206}, {207, 207}, {133, 133}, {140, 140}, {185, 185}, {186, 186},
    {228, 228}, {194, 194}, {191, 191}, {189, 189}, {182, 182}, {302, 302}, {303, 303}, {209, 213},
    {144, 144}, {208, 208}, {218, 218}, {136, 136}, {190, 190}, {161, 161}, {137, 137}, {148, 148},
    {304, 304}, {150, 157}, {198, 201}, {147, 147}, {188, 188}, {195, 195}, {149, 149}, {227, 227},
    {158, 158}, {196, 196}, {197, 197}, {159, 159}, {160, 160}, {300, 300}, {305, 305}, {306, 306},
    {214, 217}, {258, 261}, {219, 222}, {294, 297}, {223, 226}, {254, 257},
};

// The game masters' keys: positions of the key space, taken with Ctrl and Shift held.
const u32 kGameMasterKeys[] = {26, 27, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 65,
                               68, 69, 70, 75, 76, 79, 80, 82, 83, 84, 86, 90};

// Filled by Calls() on first use, so read it through Calls() and not directly.
GmViewInputCalls s_calls;
bool s_callsSet;
u32 (*s_nextItemForKey)(u32, u32 *) = GmStartMenuNextItemForKey;
BOOL (*s_isItemEnabled)(u32) = GmStartMenuIsItemEnabled;

const GmViewInputCalls &Calls() {
    if (!s_callsSet) {
        // The values are matched to the members by position, so their order must follow the
        // declaration of GmViewInputCalls. Two entries of the same function type could be swapped
        // without a compile error.
        s_calls = {GmWalkKeyDown,   GmWalkKeyUp,       GmWalkMouseDown,      GmWalkMouseHold,
                   GmWalkMouseUp,   GmWalkMouseMove,   GmWalkClickGround,    GmCamOnKeyDown,
                   GmCamOnKeyUp,    GmCamSetReverse,   GmCamSetFreeLook,     GmCamZoom,
                   GmCamNoteWorldClick,
                   GmCamSetAgent,   FrameBeginMouseLook, GmViewPickAgentAt};
        s_callsSet = true;
    }
    return s_calls;
}

bool Observing() {
    return MissionCliIsObserver() != 0;
}

bool Cinematic() {
    return GmCamGetMode(CAM_MODE_CINEMATIC) != 0;
}

bool FreeCamera() {
    return GmCamIsModeOn(CAM_MODE_FREE) != 0;
}

// Taking the array by reference lets N be deduced, so ranges can be added to a table without a
// count to maintain.
template <size_t N>
void Register(FrameId viewId, const KeyRange (&ranges)[N]) {
    for (const KeyRange &range : ranges)
        for (u32 key = range.first; key <= range.last; ++key)
            FrameRegisterKey(viewId, key, GM_VIEW_KEY_FLAGS);
}

// Step 4: a key bound only to start-menu items that are all disabled does nothing.
bool StartMenuRefuses(u32 key) {
    // The cursor starts at 0 and is advanced by the item source. Two items with none enabled
    // refuse the key; two items with one enabled, or no items at all, let it go on to the next
    // step.
    u32 cursor = 0, items = 0, enabled = 0;
    for (u32 item; (item = s_nextItemForKey(key, &cursor)) != kStartMenuNoItem;) {
        ++items;
        enabled += s_isItemEnabled(item) != 0;
    }
    return items && !enabled;
}

// Whether the view took the key; false leaves it to FrameDefProc.
bool IsWalkKey(u32 key) {
    // Used to drop key repeats before they reach walking. A new walking key has to be added here
    // as well as to kPlayerKeys.
    switch (key) {
    case GM_WALK_KEY_STRAFE_NEG:
    case GM_WALK_KEY_STRAFE_POS:
    case GM_WALK_KEY_TURN_POS:
    case GM_WALK_KEY_TURN_NEG:
    case GM_WALK_KEY_BACKWARD:
    case GM_WALK_KEY_FORWARD:
    case GM_WALK_KEY_TURN_AROUND:
    case GM_WALK_KEY_AUTORUN:
        return true;
    default:
        return false;
    }
}

// Offers a press to each handler in a fixed order and stops at the first that takes it. True means
// consumed, even where nothing visible happened, as during a cinematic; false sends the press to
// FrameDefProc. Moving a step changes which keys work in which state.
bool KeyDown(FrameId viewId, const FrameMsgKey &event) {
    const u32 key = event.key;
    // 1
    if (MissionCliIsGameMaster() && GmViewGmKey(viewId, key, event.modifiers))
        return true;
    // 2
    const bool freeCamera = FreeCamera();
    // Read once after the game-master step and used again at step 7, where a free camera keeps the
    // keys away from walking.
    if (freeCamera) {
        int handled = 0;
        Calls().camOnKeyDown(key, &handled);
        if (handled)
            return true;
    }
    // 3
    if (Cinematic())
        return true;
    // 4
    if (StartMenuRefuses(key))
        return true;
    // 5
    if (key == kKeyWorldMap) {
        // Has to come before step 6, which swallows keys while the map is open: the same key could
        // not close the map otherwise. Standing after steps 3 and 4, it is still blocked by a
        // cinematic or a disabled menu item.
        GmViewWorldMapToggle(viewId);
        return true;
    }
    // 6
    if (GmViewIsWorldMapOpen())
        return true;
    // 7
    if (!Observing() && !freeCamera) {
        // A held key's repeats would read as double taps: walking sees the first press only.
        if (event.repeat && IsWalkKey(key))
            return true;
        // Zeroed before the call, so a callee that leaves it untouched counts as not having taken
        // the key.
        int handled = 0;
        Calls().walkKeyDown(key, &handled);
        if (handled) {
            GmViewCloseNpcWindows(viewId);
            return true;
        }
    }
    // 8
    return GmViewKeysRunAction(viewId, &event, &Calls()) != 0;
}

// Releases are not held back by a cinematic, the world map or the free camera mode. A key pressed
// before such a state began can therefore still end its held action.
void KeyUp(FrameId viewId, u32 key) {
    if (GmViewKeysOnKeyUp(viewId, key, &Calls()))
        return;
    // The calls need somewhere to report, but the answer is not used here: the camera and walking
    // both get the release.
    int handled = 0;
    Calls().camOnKeyUp(key, &handled);
    if (!Observing()) {
        handled = 0;
        Calls().walkKeyUp(key, &handled);
    }
}

bool Finite(float x, float y) {
    return std::isfinite(x) && std::isfinite(y);
}

}  // namespace

// ---- keys --------------------------------------------------------------------------------------------

void GmViewRegisterKeys(FrameId viewId) {
    // What gets registered depends on the observer, game-master and free camera states at the time
    // of the call. After one of them changes, the keys have to be unregistered and registered
    // again, as ToggleFreeCamera does.
    if (!Observing())
        Register(viewId, kPlayerKeys);
    Register(viewId, kEveryoneKeys);
    if (MissionCliIsGameMaster())
        for (u32 key : kGameMasterKeys)
            FrameRegisterKey(viewId, key, GM_VIEW_GM_KEY_FLAGS);
    if (FreeCamera())
        GmCamRegisterKeys(viewId);
}

// Returns 1 for a consumed press without calling FrameDefProc. A message without data goes
// straight to the default handling.
int GmViewOnKeyDown(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const auto *event = static_cast<const FrameMsgKey *>(msgData);
    if (event && KeyDown(hdr->frameId, *event))
        return 1;
    return FrameDefProc(hdr, msgData, result);
}

// Unlike a press, a release is passed on to FrameDefProc whether or not something here used it.
int GmViewOnKeyUp(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (const auto *event = static_cast<const FrameMsgKey *>(msgData))
        KeyUp(hdr->frameId, event->key);
    return FrameDefProc(hdr, msgData, result);
}

// ---- mouse ---------------------------------------------------------------------------------------------

int GmViewOnMouseButton(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
    if (!mouse || GmViewIsWorldMapOpen() || Cinematic())
        return FrameDefProc(hdr, msgData, result);
    const FrameId viewId = hdr->frameId;
    const bool player = !Observing();
    const u32 button = mouse->button, mask = mouse->buttons;
    // Each look button is refused while the other one's mask bit is set: with mask 6 neither test
    // passes and no new mouse-look begins. Such a press still reaches walkMouseDown at the end.
    if ((button == 1 && !(mask & 4)) || (button == 2 && !(mask & 2))) {
        GmCamSetMode(CAM_MODE_MOUSE_LOOK, TRUE);
        Calls().beginMouseLook(button);
    } else if (button == 0 && mask != 1) {
        // Both buttons walk forward: button 0 joins a held button.
        if (player) {
            GmViewCloseNpcWindows(viewId);
            Calls().walkMouseHold();
            Calls().walkMouseDown(mask, TRUE);
        }
        // Leaves early, so joining a held button neither picks nor selects, and walkMouseDown is
        // not called a second time below.
        return FrameDefProc(hdr, msgData, result);
    } else if (button == 0 && Finite(mouse->x, mouse->y)) {
        // Reached with button 0 alone (mask 1) and finite coordinates. A non-finite position skips
        // picking and click walking but still reports the button to walking below.
        GmViewCloseNpcWindows(viewId);
        FrameSetFocus(0);
        if (mouse->modifiers == kModifiersAll && MissionCliIsPrivileged()) {
            // The pick is handed on unchecked, so clicking on nothing passes agent 0 to the
            // camera.
            Calls().camSetAgent(Calls().pickAgent(GM_VIEW_PICK_CAMERA_AGENT, mouse->x, mouse->y));
        } else {
            // Players and observers pick with different kinds. A result of 0 means no agent was
            // hit, which is what allows a click on the ground to walk.
            const u32 agent = Calls().pickAgent(player ? GM_VIEW_PICK_PLAYER : GM_VIEW_PICK_OBSERVER, mouse->x, mouse->y);
            if (agent) {
                UiMsgGameSelect select = {UiMsgGameSelect::FLAG_DUE_TO_CLICK, agent};
                if (mouse->doubleClick & 1)
                    select.selectFlags |= UiMsgGameSelect::FLAG_DBL_CLICK;
                FrameBroadcastMsg(UI_MSG_GAME_SELECT, &select, nullptr);
            } else if (player && !(GmViewGetFlags() & (GM_VIEW_FLAG_ACTIONS_SUPPRESSED | GM_VIEW_FLAG_NO_MOUSE_WALK)) &&
                       MissionCliGetMission() != kMissionNoClickWalk) {
                const float point[2] = {mouse->x, mouse->y};
                Calls().camNoteWorldClick();
                Calls().walkClickGround(point);
            }
        }
    }
    // TRUE marks a press; GmViewOnMouseTrack makes the same call with FALSE to report the buttons
    // that remain.
    if (player)
        Calls().walkMouseDown(mask, TRUE);
    return FrameDefProc(hdr, msgData, result);
}

// Undoes what GmViewOnMouseButton began, but without its world map and cinematic checks, so a
// release during either still stops walking or mouse-look.
int GmViewOnMouseTrack(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
    if (!mouse)
        return FrameDefProc(hdr, msgData, result);
    const bool player = !Observing();
    if (mouse->button == 0) {
        if (player)
            Calls().walkMouseUp();
    } else if (mouse->button == 1 || mouse->button == 2) {
        // Button 1 and button 2 share one mode, so a message for either of them ends the look.
        GmCamSetMode(CAM_MODE_MOUSE_LOOK, FALSE);
    }
    if (player)
        Calls().walkMouseDown(mouse->buttons, FALSE);
    return FrameDefProc(hdr, msgData, result);
}

void GmViewWalkMouseMove(const float point[2]) {
    Calls().walkMouseMove(point);
}

// ---- tests ---------------------------------------------------------------------------------------------

void GmViewKeysSetStartMenuForTest(u32 (*nextItemForKey)(u32, u32 *), BOOL (*isEnabled)(u32)) {
    // Null puts the real function back, separately for each of the two.
    s_nextItemForKey = nextItemForKey ? nextItemForKey : GmStartMenuNextItemForKey;
    s_isItemEnabled = isEnabled ? isEnabled : GmStartMenuIsItemEnabled;
}

void GmViewSetInputCallsForTest(const GmViewInputCalls *calls) {
    // Forces Calls() to rebuild the real table; without this, the previous test's functions would
    // be taken for the real ones.
    s_callsSet = false;
    // Has to be a copy. Calls() returns a reference to s_calls, which is overwritten below, and a
    // reference would then show the test's own nulls.
    const GmViewInputCalls real = Calls();
    // Null ends the override: the call above has already put the real table into s_calls.
    if (!calls)
        return;
    // A member the test leaves null keeps the real call.
    s_calls = *calls;
    auto keep = [](auto &member, auto realMember) {
        if (!member)
            member = realMember;
    };
    // Each member of the table needs its line here; one left out would stay null when a test does
    // not set it, and be called as such.
    keep(s_calls.walkKeyDown, real.walkKeyDown);
    keep(s_calls.walkKeyUp, real.walkKeyUp);
    keep(s_calls.walkMouseDown, real.walkMouseDown);
    keep(s_calls.walkMouseHold, real.walkMouseHold);
    keep(s_calls.walkMouseUp, real.walkMouseUp);
    keep(s_calls.walkMouseMove, real.walkMouseMove);
    keep(s_calls.walkClickGround, real.walkClickGround);
    keep(s_calls.camOnKeyDown, real.camOnKeyDown);
    keep(s_calls.camOnKeyUp, real.camOnKeyUp);
    keep(s_calls.camSetReverse, real.camSetReverse);
    keep(s_calls.camSetFreeLook, real.camSetFreeLook);
    keep(s_calls.camZoom, real.camZoom);
    keep(s_calls.camNoteWorldClick, real.camNoteWorldClick);
    keep(s_calls.camSetAgent, real.camSetAgent);
    keep(s_calls.beginMouseLook, real.beginMouseLook);
    keep(s_calls.pickAgent, real.pickAgent);
}
