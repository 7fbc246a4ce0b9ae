// The guild tabard: a small control drawing a guild's cape design as a flat picture. Every
// distinct design has one entry in a program-wide table (a small id, a reference per control, and
// the material made at its first paint), removed with its last control. Transparent to the mouse.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/World/World.h"
#include "Engine/Frame/Frame.h"

// Create parameter (without UI_TABARD_STYLE_OWN_GUILD) and message 70's data: a team colour id
// or 0, and a cape or null (the team colour alone).
struct UiTabardDesign {
    u32 value;
    const GuildCape *cape;
};

enum : u32 {
    UI_TABARD_STYLE_OWN_GUILD = 0x1000,  // the own guild's cape, following UI_MSG_GUILD_EMBLEM_CHANGED
    UI_TABARD_STYLE_FULL_SIZE = 0x2000,  // drawn at the full blit resolution
    UI_TABARD_STYLE_OVERLAY = 0x4000,    // the tabard overlay art over the design
};
enum : u32 {
    UI_TABARD_MSG_SET_DESIGN = 70,  // data: const UiTabardDesign *
};

int UiTabardProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// The texture window of the 1 : 2 picture in a frame of width / height aspect, flipped vertically
// (its height is negative).
void UiTabardCalcWindow(float aspect, Coord2f *uvSize, Coord2f *uvPos);

// The table, for tests: the entries, and the entry of a control (0: none).
unsigned UiTabardGetEntryCount();
u32 UiTabardGetId(FrameId frameId);
HGrMaterial UiTabardGetMaterial(u32 tabardId);
