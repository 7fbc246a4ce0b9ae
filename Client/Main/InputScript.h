// Scripted runs of the program for end-to-end tests. VY_INPUT_SCRIPT=FILE names a script, one
// command a line, run one step a frame on the client's context and fed to the game window through
// the input adapter as a player's input would come:
//   wait-state N [S]        until UiGetState() is N (S seconds of wall time, default 30)
//   wait-frame PATH [S]     until the frame exists and is shown with its ancestors
//   wait-absent PATH [S]    until no frame is at PATH (a dialog closed on a reply)
//   wait-enabled PATH [S]   until the frame exists, is shown and is enabled with its ancestors
//   wait-focus PATH [S]     until the frame has the keyboard focus, shown and enabled (typing
//                           before a field has it lands nowhere)
//   expect-absent|expect-shown|expect-hidden|expect-enabled|expect-disabled PATH
//   click PATH              move, press and release at the frame's centre
//   click-at X Y            the same at window pixels
//   key NAME                press and release ("shift+" in front holds Shift)
//   type TEXT               the characters of the rest of the line
//   type-file FILE          those of the file's first line; refused unless mode 0600; never logged
//   frames N                lets N frames pass
//   dump-scene FILE         the scene dump of the next frame; in a captured run (VY_UI_CAPTURE_DIR)
//                           its image moves to FILE.bmp, and only the newest other image is kept
//   quit                    the ordered quit, exit code 0
//   watch PATH              adds the frame to every later line of the game trace (GameTrace.h)
//   key-action CODE down|up the physical key the remap table binds to the action (its logical key);
//                           fails when no key is bound to it
//   mouse-move X Y          the pointer to window pixels (moved by the difference from the last
//                           position while a held button looks around)
//   mouse-down|mouse-up B   button B (1 left, 2 right) at the pointer
//   wheel DELTA             wheel notches (positive away from the player)
//   stick X Y               the left stick of a virtual pad, -1 to 1 each (y up)
//   broadcast ID WORD...    a UI message broadcast with the words as its data
//   notify PATH ID WORD...  the frame notifies its parent, the words as the data
//   server LINE             the line to the realm's control port (VY_REALM_CONTROL, a numeric
//                           loopback HOST:PORT); an answer starting "error" fails the line
//   open-store CONTEXT OFFERS PROMO  the pre-game scene's store request to the game frame (also
//                           in the game): the store opens with that context, offer flags and
//                           promotion flag
//   store-add ITEM          the store item (0 to 99) into the live store's cart, as its product
//                           pages would put it there
// PATH is child codes from frame 0 joined by '/', negative codes allowed; a path may start with
// "store", the store frame (the game frame's child 4). Blank lines and lines
// starting with '#' are skipped. A failing line prints "script:LINE: reason" on stderr and ends
// the program in its order with exit code 3.
// VY_TEST_CLOCK=step:MS makes every frame last MS ms on the context clocks (sockets stay real).
#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

constexpr int INPUT_SCRIPT_EXIT_FAILED = 3;

// Reads both variables; a bad script fails at its first frame.
void InputScriptStart();
// One step of the script; on the client's context at every frame's start.
void InputScriptOnFrame();
// 0, or INPUT_SCRIPT_EXIT_FAILED once a line failed.
int InputScriptGetExitCode();
// Closes the control port and the virtual pad (the program's end).
void InputScriptStop();
void InputScriptResetForTest();
// The text as a US keyboard types it, through the input adapter: each character's key pressed
// (with Shift when it needs it), the character, the key released.
void InputScriptFeedText(const std::string &text);

// ---- parsing, for tests -------------------------------------------------------------------------
enum InputScriptVerb : u32 {
    SCRIPT_WAIT_STATE,
    SCRIPT_WAIT_FRAME,
    SCRIPT_WAIT_ABSENT,
    SCRIPT_EXPECT_ABSENT,
    SCRIPT_EXPECT_SHOWN,
    SCRIPT_EXPECT_HIDDEN,
    SCRIPT_EXPECT_ENABLED,
    SCRIPT_EXPECT_DISABLED,
    SCRIPT_CLICK,
    SCRIPT_CLICK_AT,
    SCRIPT_KEY,
    SCRIPT_TYPE,
    SCRIPT_TYPE_FILE,
    SCRIPT_FRAMES,
    SCRIPT_DUMP_SCENE,
    SCRIPT_QUIT,
    SCRIPT_WATCH,
    SCRIPT_KEY_ACTION,
    SCRIPT_MOUSE_MOVE,
    SCRIPT_MOUSE_DOWN,
    SCRIPT_MOUSE_UP,
    SCRIPT_WHEEL,
    SCRIPT_STICK,
    SCRIPT_BROADCAST,
    SCRIPT_NOTIFY,
    SCRIPT_SERVER,
    SCRIPT_OPEN_STORE,
    SCRIPT_WAIT_ENABLED,
    SCRIPT_STORE_ADD,
    SCRIPT_WAIT_FOCUS,
};
struct InputScriptCommand {
    unsigned line;
    InputScriptVerb verb;
    std::vector<u32> path;  // child codes
    int number[2];          // state, frames, pixels
    u32 timeoutMs;
    std::string text;       // text, file, key name, server line
    std::vector<u32> words = {};  // broadcast and notify: the id, then the data
    float axis[2] = {0, 0};       // stick
    std::string source = {};      // the line as the trace shows it (empty for typed text)
};
// The store frame's path ("store" at the start of a PATH).
extern const std::vector<u32> INPUT_SCRIPT_STORE_PATH;
// One script line; FALSE with the reason for a line that is not a command. Blank and comment
// lines give TRUE with *skip set.
BOOL InputScriptParseLine(const std::string &line, unsigned number, InputScriptCommand *out, bool *skip,
                          std::string *reason);
// A numeric loopback "HOST:PORT" (127.x.x.x, or [::1]) as a socket address; FALSE otherwise.
BOOL InputScriptParseControlAddress(const char *text, sockaddr_storage *out, socklen_t *outBytes);
// The SDL scancode of a physical key the remap table binds to the action (its logical key code);
// 0 when no key is bound to it.
int InputScriptScancodeOfAction(u32 action);
// The frame at the path (codes from frame 0), a shown one first; 0 for none.
FrameId InputScriptFindFrame(const std::vector<u32> &path);
// "step:MS" with MS 1 to 60000; FALSE for anything else.
BOOL InputScriptParseClock(const char *text, u32 *ms);
// The first line of a file that only its owner can read or write (mode 0600), without its line
// end; FALSE with the reason otherwise. The text is the caller's to wipe.
BOOL InputScriptReadSecretLine(const char *path, std::string *text, std::string *reason);
