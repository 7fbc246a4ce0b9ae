// The game trace of scripted runs: VY_GAME_TRACE=FILE writes one JSON line a frame from the frame
// the game view (child 6 of the game frame, path 0/2/6) first exists on, numbered from 0:
//   {"frame", "ms" (context clock since frame 0), "input" ([{line, text}] script lines run since
//    the last line), "view" {children (live child codes), flags, dims}, "watch" {PATH: {exists,
//    shown, enabled, opacity, rect, children}}, "agent" {id, x, y, plane, heading, facing}
//    (degrees; null without a controlled agent), "camera" {eye, target, fov, kind (the
//    controller kind), modes (the mode flags set), yaw, pitch, distance, range ([min, max] of
//    the distance), firstPerson, ground (the terrain's altitude under the eye; null off the
//    map)}, "target" {agent (the target panel's, 0 while hidden), pulse}, "cinematic" {active
//    (between a cinematic's start and end), skip (its skip may be asked)}, "store" {state (the
//    store frame's page state), rows (the page rows it has made)} or null, "sent" ([{id, hex}]
//    game messages sent), "log" (lines logged)}
// Each line is written whole with one write, so a killed run leaves whole lines. Not a finite
// number is null.
#pragma once

#include <string>
#include <vector>

#include "Base/Os/OsTypes.h"

// Reads VY_GAME_TRACE; a file that cannot be made is logged and the run goes on without it.
void GameTraceStart();
// At every frame's start, after the script's step.
void GameTraceOnFrame();
void GameTraceStop();
BOOL GameTraceIsOn();
// A script line that ran (its text as the log may show it).
void GameTraceNoteInput(unsigned line, const std::string &text);
// Adds PATH to every later line's "watch".
void GameTraceAddWatch(const std::vector<u32> &path);
void GameTraceResetForTest();

// ---- pieces, for tests -------------------------------------------------------------------------------
// The JSON string of UTF-16 text (quotes included); units outside printable ASCII as \uXXXX.
std::string GameTraceJsonString(const char16_t *text);
std::string GameTraceJsonString(const std::string &text);
// A float as JSON: null when not finite.
std::string GameTraceJsonFloat(float v);
// Degrees of a direction vector (atan2(y, x)); null for the zero vector.
std::string GameTraceDegrees(const float v[2]);
