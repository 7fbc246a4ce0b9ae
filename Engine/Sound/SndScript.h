// Sound scripts: small compiled programs stored beside the sound files (chunk files of type 8).
// A script plays child sounds with computed parameters, waits, reads and writes variables, switches
// music, fades volume groups and the environment and calls back into the game. Each context is a
// stack machine of 32 slots and 32 locals that runs in steps from the engine's update; a step yields
// the milliseconds until the next one. Every malformed program ends in an orderly stop, never an
// assertion. Interactive thread only.
#pragma once

#include <vector>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Base/Services/Riff.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndSource.h"

constexpr u32 SND_SCRIPT_CODE_KEY = HandleKey("scod");
constexpr u32 SND_SCRIPT_CONTEXT_KEY = HandleKey("sctx");

constexpr unsigned SND_RIFF_TYPE_SCRIPT = 8;
constexpr u32 SND_SCRIPT_CHUNK_NAMES = 1;  // UTF-16 names, each terminated by a zero unit
constexpr u32 SND_SCRIPT_CHUNK_CODE = 2;   // byte code
constexpr unsigned SND_SCRIPT_STACK = 32;
constexpr unsigned SND_SCRIPT_LOCALS = 32;
constexpr unsigned SND_SCRIPT_OPCODES = 48;
// Instructions one step may run without yielding; reaching it stops the script.
constexpr unsigned SND_SCRIPT_MAX_INSTRUCTIONS = 499;
// Keys one pending envelope may hold, and variables a script may set; going past either stops it.
constexpr unsigned SND_SCRIPT_MAX_ENVELOPE_KEYS = 64;
constexpr unsigned SND_SCRIPT_MAX_VARIABLES = 64;
// What a stopped script with children or music still playing is polled at.
constexpr u32 SND_SCRIPT_POLL_MS = 100;

// The code object of a script file; path is where it was read (a disk path or an archive
// pseudo-path: names are resolved against it). Either chunk may be absent. Names a script may not
// open (see SndScriptGetFileName) are logged here. The caller closes the handle.
HSndScriptCode SndScriptCodeLoad(const char16_t *path, HRiff riff);

// The running script of one scripted sound: the pending play info starts with position and
// distance, and flags = ownerFlags & 0x8001A000 with volume group 1.
HSndScriptContext SndScriptContextCreate(HSndScriptCode code, const Coord3f *position, float distance,
                                         u32 ownerFlags);
// Runs the script; the milliseconds until the next step, 0 once finished.
u32 SndScriptStep(HSndScriptContext context);
// Stops the script, its children (with the fade) and its music.
void SndScriptStop(HSndScriptContext context, u32 fadeMs);
// Lets go of the children (those not looping play on) and the music and starts over.
void SndScriptReset(HSndScriptContext context);
void SndScriptSetPosition(HSndScriptContext context, const Coord3f *position);
// volume 0..1, for every child and the music.
void SndScriptSetVolume(HSndScriptContext context, float volume);
// The first non-zero level among the children, else 0.
float SndScriptGetLevel(HSndScriptContext context);
void SndScriptSetVariable(HSndScriptContext context, u32 key, int value);
// TRUE once after the script selected an environment.
BOOL SndScriptTakeEnvironment(HSndScriptContext context);
u32 SndScriptGetEnvironment(HSndScriptContext context);
// Name index of the table, joined to the script's folder when it has one. FALSE when index is
// beyond the table, the name does not fit size units, or it is one the script may not open: an
// archive script names archive pseudo-paths only; a disk script pseudo-paths or relative paths
// without ".." components.
BOOL SndScriptGetFileName(HSndScriptContext context, unsigned index, char16_t *buffer, unsigned size);

// ---- the engine's part ---------------------------------------------------------------------------
// Seeds the scripts' generator (SndInitialize).
void SndScriptSeed(u32 seed);
// A scripted sound waits for its first step at the current engine time; sounds queued while the
// runner works wait for the next update.
void SndScriptSchedule(ISound *sound);
// The sound leaves the queue (its destructor).
void SndScriptUnschedule(ISound *sound);
// The step runner of each update: runs every due script, hands selected environments on and
// deletes the sounds whose scripts finished.
void SndScriptRunDue();

// ---- for tests and tools -------------------------------------------------------------------------
struct SndScriptStateForTest {
    int pc;  // -1 stopped
    std::vector<int> stack;
    int locals[SND_SCRIPT_LOCALS];
    SndPlayInfo pending;
    unsigned children;
    BOOL music;
};
void SndScriptGetStateForTest(HSndScriptContext context, SndScriptStateForTest *state);
// Presets the stack (bottom first) and the locals before a step.
void SndScriptSetStackForTest(HSndScriptContext context, const std::vector<int> &stack);
// The length in bytes of an opcode's instruction, 0 for no opcode.
unsigned SndScriptInstructionBytes(unsigned opcode);
