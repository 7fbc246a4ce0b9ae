// The developer dialogs the game masters' keys toggle in the game view (its children 16 and 17).
// Neither reads or writes preferences.
//
//   DlgDevSoundProc  3-D sound tuning (one at a time, form "GmView-DlgDevSound", registered in
//                    code): fall-off and the three distances go to SndSet3dParams; one slider per
//                    sound category that only keeps its value. The values outlive the dialog.
//   DlgDevTextProc   the text-style sheet: a sample and a description of every text style (font,
//                    effects, colour, line height), then the named colours.
//
// The game view may not include this module: it reaches both procedures through the screen table
// (UiScreenTableGet) the shell fills.
#pragma once

#include <string>

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

int DlgDevSoundProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int DlgDevTextProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// ---- sound dialog ------------------------------------------------------------------------------
enum : u32 {
    DLG_DEV_SOUND_GROUPS = 4,        // fall-off, minimum, maximum and default distance
    DLG_DEV_SOUND_DEF_MIN = 12,      // "DefMinDist" label
    DLG_DEV_SOUND_DEF_MAX = 13,      // "DefMaxDist" label
    DLG_DEV_SOUND_FIRST_CATEGORY = 14,
    DLG_DEV_SOUND_CATEGORIES = 23,
    DLG_DEV_SOUND_CONTROLS = 83,     // every child: three a row, the two default labels
};
// Child codes of row r (a group below 4, else a category from 14 on): label, slider, value label.
constexpr u32 DlgDevSoundSlider(u32 group) {
    return group * 3 + 1;
}
constexpr u32 DlgDevSoundCategorySlider(u32 category) {
    return DLG_DEV_SOUND_FIRST_CATEGORY + category * 3 + 1;
}

// The process-wide values the sliders show: the four 3-D values, then one per category.
struct DlgDevSoundValues {
    i32 group[DLG_DEV_SOUND_GROUPS];
    i32 category[DLG_DEV_SOUND_CATEGORIES];
};
const DlgDevSoundValues &DlgDevSoundGetValues();
// A category's name and the engine's name key of it.
const char *DlgDevSoundCategoryName(u32 category);
u32 DlgDevSoundCategoryKey(u32 category);
// The initial values, and no dialog open.
void DlgDevSoundResetForTest();

// ---- text-style sheet --------------------------------------------------------------------------
enum : u32 {
    DLG_DEV_TEXT_STYLES = 15,
    DLG_DEV_TEXT_COLORS = 15,
    DLG_DEV_TEXT_FIRST_COLOR = 2 * DLG_DEV_TEXT_STYLES,  // list item codes: 2s sample, 2s+1 description
    DLG_DEV_TEXT_CHILD_VIEW = 0,
};
// The description under a style's sample: its name, font, effect bits, colour (0xRRGGBB) and
// line height, as the sheet shows it.
std::u16string DlgDevTextDescribe(u32 style, u32 font, u32 effects, u32 rgb, float height);
