// The decisions a player composite makes from a packed appearance and its worn items, kept apart
// from the model and texture work so they can be checked on their own.
#pragma once

#include "Base/Os/OsTypes.h"

// Appearance slots of the packed word.
enum : u32 {
    COMP_APP_FACE        = 0,
    COMP_APP_HAIR_COLOR  = 1,
    COMP_APP_HAIR_STYLE  = 2,
    COMP_APP_PROFESSION  = 3,
    COMP_APP_RACE        = 4,
    COMP_APP_HEIGHT      = 5,
    COMP_APP_SEX         = 6,
    COMP_APP_SKIN_COLOR  = 7,
    COMP_APP_SLOTS       = 8,
};

// Player components, one bit each in the part masks.
enum : u32 {
    COMP_PART_FACE      = 0,
    COMP_PART_HEAD_ITEM = 1,
    COMP_PART_HAIR      = 2,
    COMP_PART_EMBLEM    = 7,
};
constexpr u32 COMP_HEAD_MASK = 0x7;  // face, head item and hair

// Races with assets, sexes and professions a composite can be drawn with.
constexpr u32 COMP_RACES = 3;
constexpr u32 COMP_SEXES = 2;
constexpr u32 COMP_PROFESSIONS = 11;
// Every race, sex and profession once.
constexpr u32 COMP_SEARCH_LIMIT = COMP_RACES * COMP_SEXES * COMP_PROFESSIONS;

// Unpacks the eight fields; a race beyond the asset races and a profession beyond the table are
// read as 0 (the substitution would never come back to them).
void CompPlayerUnpack(u32 appearance, u32 fields[COMP_APP_SLOTS]);

// The body scale of a profession, sex and 4-bit height field (read signed, -8..7).
float CompPlayerHeightScale(unsigned profession, unsigned sex, unsigned heightField);

// The campaign set and index within it of a face value; beyond the three campaigns' faces, the
// race's set and the value itself.
void CompPlayerFaceChoice(unsigned face, unsigned race, unsigned sex, unsigned profession,
                          unsigned *set, unsigned *index);

// Walks race, then sex, then profession from the start until found(race, sex, profession)
// answers TRUE, at most once per combination. FALSE when none has assets; the outputs then keep
// the start. *tries gets the number of combinations asked.
typedef BOOL (*CompAssetProbe)(unsigned race, unsigned sex, unsigned profession, BOOL log, void *param);
BOOL CompPlayerFindAssets(unsigned *race, unsigned *sex, unsigned *profession, CompAssetProbe found,
                          void *param, unsigned *tries);

// The head rules: which of face, head item and hair the costume slots (7 the body costume, 8 the
// headgear) leave visible, as a mask of COMP_HEAD_MASK bits.
u32 CompPlayerHeadVisible(u32 bodyCostumeFile, u32 headgearFile);

// What an appearance change asks of the composite.
struct CompAppearanceChange {
    BOOL sameBody;    // FALSE: profession, race or sex changed; a new composite is needed
    BOOL changed;     // any field differs
    BOOL height;      // new scale
    BOOL skin;        // new second colour on the face and the body parts, every texture repainted
    BOOL face;        // face set again (textures), geometry too when faceGeometry
    BOOL faceGeometry;
    BOOL hair;        // hair set again (texture), geometry too when hairGeometry
    BOOL hairGeometry;
};
CompAppearanceChange CompPlayerCompareAppearance(u32 current, u32 next);
