/*
 * Turns a packed appearance word and the worn costume files into decisions: field values, body
 * scale, face set, a race, sex and profession with assets, head visibility, and what a change
 * makes necessary to redo. No function keeps state between calls; results leave through return
 * values or the caller's pointers. Profession indexes the scale table directly, so that table
 * needs one value per profession.
 */
#include "Client/Composite/CompPlayerRules.h"

#include "Base/Rtl/Log.h"
#include "Client/Composite/CompositeChar.h"
#include "Client/Const/Const.h"

namespace {

// Body scale by profession.
const float s_scaleBase[COMP_PROFESSIONS] = {1.0f, 1.05f, 1.0f,  0.95f, 1.03f, 1.05f,
                                             1.05f, 1.0f, 1.03f, 1.0f,  1.0f};

// Headgear files that leave the hair but hide the face.
const u32 s_faceHidingHeadgear[] = {2784, 2795, 2804, 3548, 3668};
constexpr u32 FULL_HEAD_COSTUME = 2801;

// Campaigns a face value counts through.
constexpr unsigned FACE_CAMPAIGNS = 3;

}  // namespace

void CompPlayerUnpack(u32 appearance, u32 fields[COMP_APP_SLOTS]) {
    for (u32 slot = 0; slot < COMP_APP_SLOTS; ++slot)
        fields[slot] = CompCharAppearanceGet(slot, appearance);
    // CompPlayerHeightScale indexes an 11-entry table with the profession, guarded only by an
    // assert, so profession 11 must not leave here.
    if (fields[COMP_APP_RACE] >= COMP_RACES)
        fields[COMP_APP_RACE] = 0;
    if (fields[COMP_APP_PROFESSION] >= COMP_PROFESSIONS)
        fields[COMP_APP_PROFESSION] = 0;
    fields[COMP_APP_SEX] &= 1;
}

float CompPlayerHeightScale(unsigned profession, unsigned sex, unsigned heightField) {
    ASSERT(profession < arrsize(s_scaleBase));
    const float base = s_scaleBase[profession];
    const float lowered = sex == 1 ? 0.06f : 0.0f;
    const float low = base - 0.08f - lowered;
    const float high = base + 0.08f - lowered;
    // Sign-extends four bits: 7 stays 7, 8 becomes -8, 15 becomes -1. Field 8 is thus the shortest
    // and 7 the tallest. With base 1.0 and sex 0, field 0 gives 0.92 + 8 * 0.16 / 15, about 1.005.
    const int h = (int)((heightField & 0xF) ^ 8) - 8;
    return low + (float)(h + 8) * (high - low) / 15.0f;
}

void CompPlayerFaceChoice(unsigned face, unsigned race, unsigned sex, unsigned profession,
                          unsigned *set, unsigned *index) {
    // The face counts have no column for "no profession": such a face is the race's own.
    unsigned left = face;
    if (profession) {
        // Takes each campaign's count off in turn: with counts 5 and 4, face 6 leaves 1 and
        // becomes set 1, index 1. Past the last count, the original face is used, not the
        // remainder.
        for (unsigned campaign = 0; campaign < FACE_CAMPAIGNS; ++campaign) {
            const unsigned count = ConstCharGetAppearanceCount(0, campaign, profession, sex);
            if (left < count) {
                *set = campaign;
                *index = left;
                return;
            }
            left -= count;
        }
    }
    *set = race;
    *index = face;
}

BOOL CompPlayerFindAssets(unsigned *race, unsigned *sex, unsigned *profession, CompAssetProbe found,
                          void *param, unsigned *tries) {
    unsigned r = *race % COMP_RACES, s = *sex & 1, p = *profession % COMP_PROFESSIONS;
    const unsigned r0 = r, s0 = s, p0 = p;
    for (unsigned n = 0; n < COMP_SEARCH_LIMIT; ++n) {
        // The fourth argument is TRUE for the first combination only, so a probe can log once
        // instead of up to 66 times.
        if (found(r, s, p, n == 0, param)) {
            *tries = n + 1;
            *race = r;
            *sex = s;
            *profession = p;
            return TRUE;
        }
        // Counts like an odometer: sex moves only when race is back at its start, profession only
        // when sex is too. From race 1 the order is 1, 2, 0, then the other sex.
        r = (r + 1) % COMP_RACES;
        if (r != r0)
            continue;
        s ^= 1;
        if (s != s0)
            continue;
        p = (p + 1) % COMP_PROFESSIONS;
        if (p == p0)
            break;
    }
    *tries = COMP_SEARCH_LIMIT;
    return FALSE;
}

u32 CompPlayerHeadVisible(u32 bodyCostumeFile, u32 headgearFile) {
    // The costume clears all three bits; a listed headgear only clears the face, leaving 0x6.
    u32 visible = bodyCostumeFile == FULL_HEAD_COSTUME ? 0 : COMP_HEAD_MASK;
    for (u32 file : s_faceHidingHeadgear) {
        if (headgearFile == file)
            visible &= ~(1u << COMP_PART_FACE);
    }
    return visible;
}

CompAppearanceChange CompPlayerCompareAppearance(u32 current, u32 next) {
    CompAppearanceChange change = {};
    u32 a[COMP_APP_SLOTS], b[COMP_APP_SLOTS];
    for (u32 slot = 0; slot < COMP_APP_SLOTS; ++slot) {
        // Compares raw fields, without the range limits of CompPlayerUnpack.
        a[slot] = CompCharAppearanceGet(slot, current);
        b[slot] = CompCharAppearanceGet(slot, next);
    }
    auto differs = [&](u32 slot) { return a[slot] != b[slot]; };
    change.sameBody = !differs(COMP_APP_PROFESSION) && !differs(COMP_APP_RACE) && !differs(COMP_APP_SEX);
    for (u32 slot = 0; slot < COMP_APP_SLOTS; ++slot)
        change.changed = change.changed || differs(slot);
    // With another body, the finer flags stay FALSE, since the whole composite is replaced.
    if (!change.changed || !change.sameBody)
        return change;
    change.height = differs(COMP_APP_HEIGHT);
    change.skin = differs(COMP_APP_SKIN_COLOR);
    // Hair colour sets the face again as well as the hair, but neither geometry.
    change.face = differs(COMP_APP_FACE) || differs(COMP_APP_HAIR_COLOR) || change.skin;
    change.faceGeometry = differs(COMP_APP_FACE);
    change.hair = differs(COMP_APP_HAIR_COLOR) || differs(COMP_APP_HAIR_STYLE);
    change.hairGeometry = differs(COMP_APP_HAIR_STYLE);
    return change;
}
