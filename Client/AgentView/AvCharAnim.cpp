/*
 * Finds which sequence of a model stands for an abstract character animation, from two constant
 * tables: families and flags per animation, letter and substitutes per variant. AvCharAnimGet
 * condenses a model's id list into sorted runs; AvCharAnimSelect resolves a pair against them by
 * binary search, once, and then answers from the entry's cache. The cache holds one reference to
 * each entry itself, so a release that leaves only that one moves the entry to the idle list. No
 * timer is involved: idle entries expire inside later Get and Release calls or go at
 * AvCharAnimShutdown. Pair each Get with one Release.
 */
#include "Client/AgentView/AvCharAnim.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "Base/Os/Mem.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvUtil.h"

namespace {

constexpr u32 N = AV_CHAR_ANIM_FAMILY_NONE;

// family, second family, priority, selection, A, B, C, play. Families 0xFFFFFFFC to 0xFFFFFFFE
// mark animations without a sequence of their own.
constexpr AvCharAnimRow ROWS[CHAR_ANIMATIONS] = {
    {0x33E48DF5, N, 0, 0, 0, 0, 0, 0},
    {0x33E48D3C, N, 0, 0, 0, 0, 0, 0},
    {0x33E46F23, N, 0, 0, 0, 0, 0, 0},
    {0x3712868A, N, 1, 0, 0, 0, 32, 0},
    {0x372F7BDC, N, 16, 0, 0, 0, 0, 4},
    {0x370D234D, 0x33E3FEA7, 16, 0, 0, 0, 0, 4},
    {0x33E46E31, N, 16, 0, 0, 0, 0, 4},
    {0x37128598, N, 17, 0, 0, 0, 32, 4},
    {0x31B7057B, N, 24, 0, 0, 0, 0, 4},
    {0x372F7CCE, N, 24, 0, 0, 0, 0, 4},
    {0x300025FB, N, 24, 0, 0, 0, 0, 4},
    {0x370D243F, N, 24, 0, 0, 0, 0, 4},
    {0xFFFFFFFD, N, 32, 0, 2, 0, 0, 4},
    {0xFFFFFFFD, N, 32, 0, 2, 0, 0, 0},
    {0x3001CE8E, N, 48, 0, 0, 0, 0, 4},
    {0x30022D0D, N, 48, 0, 0, 0, 0, 4},
    {0x33BBD495, N, 48, 0, 0, 0, 0, 4},
    {0x365BE353, N, 64, 0, 8, 0, 0, 0},
    {0x337428C9, N, 64, 0, 8, 0, 0, 0},
    {0x3712C1C2, N, 64, 0, 8, 0, 0, 0},
    {0x372C6088, N, 64, 0, 8, 0, 0, 0},
    {0x365BD0E4, N, 64, 0, 8, 0, 0, 0},
    {0x37136D6F, N, 64, 0, 8, 0, 0, 0},
    {0x372D0C35, N, 64, 0, 8, 0, 0, 0},
    {0x365BEA51, N, 64, 0, 8, 0, 0, 0},
    {0x304ED229, N, 64, 0, 8, 0, 0, 0},
    {0x304FEF53, N, 64, 0, 8, 0, 0, 0},
    {0x371386DC, N, 64, 0, 8, 0, 0, 0},
    {0x372D25A2, N, 64, 0, 8, 0, 0, 0},
    {0x35A3BF31, 0x00000000, 64, 0, 8, 0, 0, 0},  // second family 0 is a family like any other
    {0x365BF223, 0x37316AC3, 64, 0, 8, 0, 0, 0},
    {0x36FF1A97, N, 64, 0, 8, 0, 0, 0},
    {0x304FEF10, N, 64, 0, 8, 0, 0, 0},
    {0x35B1C59C, N, 80, 0, 0, 0, 0, 4},
    {0x33D7112B, 0x300F0B66, 80, 0, 1024, 0, 0, 4},
    {0x3712868A, N, 272, 0, 0, 32, 0, 0},
    {0x30321B82, N, 272, 0, 1, 0, 0, 0},
    {0x3158BD67, N, 272, 0, 1, 0, 0, 0},
    {0x36557AF2, N, 272, 0, 1, 0, 0, 0},
    {0x3719E6E0, N, 272, 0, 1, 0, 0, 0},
    {0x305EA15B, N, 272, 0, 0, 0, 0, 0},
    {0x337C96C1, N, 288, 0, 0, 32, 0, 4},
    {0x3001DCFE, N, 288, 0, 0, 32, 0, 4},
    {0x3011E7B1, N, 288, 0, 0, 32, 0, 4},
    {0x34D2901F, N, 288, 1, 0, 32, 0, 4},
    {0xFFFFFFFC, N, 288, 0, 0, 0, 0, 4},
    {0x34249693, N, 288, 0, 1, 0, 0, 4},
    {0x35621277, N, 288, 0, 1, 0, 0, 4},
    {0x30398267, N, 288, 0, 1, 0, 0, 4},
    {0x3160244C, N, 288, 0, 1, 0, 0, 4},
    {0x305009BE, N, 288, 0, 1, 0, 0, 4},
    {0x3176ABA3, N, 288, 0, 1, 0, 0, 4},
    {0x37306E37, 0x30500FF1, 288, 0, 1, 0, 0, 4},
    {0x338019B5, N, 384, 0, 0, 0, 0, 4},
    {0x36738A6D, N, 384, 0, 0, 0, 0, 4},
    {0x338019B5, 0x36D2D133, 512, 0, 1040, 0, 0, 4},
    {0x3001EFF5, N, 513, 0, 1040, 0, 0, 4},
    {0x33E47BF0, N, 512, 0, 1040, 0, 0, 0},
    {0x33D7112B, 0x300F0B66, 513, 0, 1040, 0, 0, 4},
    {0xFFFFFFFE, N, 768, 0, 0, 0, 0, 4},
    {0xFFFFFFFE, N, 768, 0, 0, 0, 0, 0},
    {0x30213BC4, N, 1280, 0, 0, 0, 0, 7},
    {0x30213BC4, N, 1280, 0, 1024, 0, 0, 4},
};

// Indexed by variant. Each list must begin with the variant's own index, because a row with
// AV_CHAR_ANIM_SEL_OWN_VARIANT_FIRST tries just that first entry on the first attempt.
constexpr AvCharAnimVariant VARIANTS[AV_CHAR_ANIM_VARIANTS] = {
    {'u', {0, 1, 9, 5, 3, 4, 8, 7}},  {'s', {1, 9, 5, 0, 3, 4, 8, 7}}, {'w', {2, 1, 9, 5, 0, 3, 4, 7}},
    {'h', {3, 4, 2, 1, 9, 0, 8, 7}},  {'b', {4, 1, 2, 9, 0, 3, 8, 7}}, {'t', {5, 1, 7, 8, 0, 4, 3, 9}},
    {'p', {6, 3, 4, 0, 1, 8, 7, 9}},  {'r', {7, 1, 2, 8, 9, 0, 4, 3}}, {'c', {8, 7, 1, 2, 9, 0, 3, 4}},
    {'d', {9, 1, 2, 5, 0, 3, 8, 4}},  {'y', {10, 3, 8, 2, 1, 0, 7, 9}}, {'a', {11, 5, 1, 8, 2, 7, 3, 9}},
};

// Ascending.
constexpr u32 SPECIALS[] = {0x3036F616, 0x313AC9D1, 0x358F8A7B, 0x48A1B171, 0x5E4178FF, 0xBEC590C6};

// The letters of sequence ids; k, v and z are not used.
constexpr char LETTERS[] = "abcdefghijlmnopqrstuwxy";
constexpr u32 LETTER_COUNT = sizeof(LETTERS) - 1;

// Position of the letter in LETTERS, so a is 0, e is 4 and u is 19. A letter that is not in the
// list gives LETTER_COUNT, which AvCharAnimSequenceId asserts against.
constexpr u32 LetterIndex(char letter) {
    for (u32 i = 0; i < LETTER_COUNT; ++i)
        if (LETTERS[i] == letter)
            return i;
    return LETTER_COUNT;
}

// Cache words: unresolved, no sequence, else the run index + 1; a word per pair so that no run
// index (up to 65,534) can read as either mark.
constexpr u32 SLOT_UNRESOLVED = 0;
constexpr u32 SLOT_NOT_FOUND = 0xFFFFFFFF;

// A stretch of neighbouring model sequences that share one id. Model ids {A, A, B} become the runs
// {A, 0, 2} and {B, 2, 1}.
struct Run {
    u32 id;
    u32 first;
    u32 count;
};

}  // namespace

struct AvCharAnimData : THashKeyStrI {
    u32 GetRefCount() const { return m_refCount.load(std::memory_order_relaxed); }

    // Build leaves this at 0 and AvCharAnimGet raises it to 2, one for the cache and one for the
    // caller. An entry at 1 is idle, and reaching 0 destroys it.
    std::atomic<u32> m_refCount{0};
    std::u16string m_fileName;
    // One word per pair at variant + 12 * animation, so variant 2 of animation 5 sits at 62. The
    // words are run indices, not sequence indices, which leaves the random pick within a run open.
    TFArray<u32> m_cache;
    // Ascending by id, as FindRun's binary search requires; the order comes straight from the
    // model's list.
    TArray<Run> m_dataArray;
    TArray<u32> m_specials;
    TArray<u32> m_actionPoints;  // ascending
    // Written when the entry goes idle, so it means something only while the entry is on the idle
    // list.
    u32 m_lastUseMs = 0;
    THashLink<AvCharAnimData> m_hashLink;
    TLink<AvCharAnimData> m_idleLink;
};

namespace {

struct AvCharAnimCache {
    THashTableDecl<AvCharAnimData, THashKeyStrI, LINK_OFFSET(AvCharAnimData, m_hashLink)> m_table;
    // Entries only the cache references, oldest first.
    TListDecl<AvCharAnimData, LINK_OFFSET(AvCharAnimData, m_idleLink)> m_idle;
    u32 m_lastPurgeMs = 0;
    bool m_started = false;
};

AvCharAnimCache s_cache;

// Takes the entry out of both containers before the destructor runs, since the links and the name
// used as key are part of the entry. MemFree matches the MemAlloc and placement new in Build.
void Destroy(AvCharAnimData *data) {
    s_cache.m_table.Remove(data);
    s_cache.m_idle.Unlink(data);
    data->~AvCharAnimData();
    MemFree(data);
}

// The references left; the last one destroys the entry.
u32 Drop(AvCharAnimData *data) {
    ASSERT(data->GetRefCount());
    const u32 left = data->m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (!left)
        Destroy(data);
    return left;
}

// Walks the idle list at most once per purge interval and drops what has been idle for more than
// AV_CHAR_ANIM_IDLE_MS. With calls coming in steadily, an entry therefore goes roughly 60 to 75
// seconds after its last release.
void Purge() {
    const u32 now = TimeGetMs();
    if (!s_cache.m_started) {
        s_cache.m_started = true;
        s_cache.m_lastPurgeMs = now;
    }
    // The signed difference survives a wrap of the millisecond counter: from 0xFFFFFFF0 to
    // 0x00000010 it gives 32.
    if (s_cache.m_idle.Empty() || (i32)(now - s_cache.m_lastPurgeMs) < (i32)AV_CHAR_ANIM_PURGE_INTERVAL_MS)
        return;
    s_cache.m_lastPurgeMs = now;
    for (AvCharAnimData *data = s_cache.m_idle.Head(); data;) {
        // The successor is read first because Drop may free the entry it would be read from.
        AvCharAnimData *next = s_cache.m_idle.Next(data);
        if ((i32)(now - data->m_lastUseMs) > (i32)AV_CHAR_ANIM_IDLE_MS)
            Drop(data);
        data = next;
    }
}

BOOL IsSpecial(u32 id) {
    // For families from 0x30000000 up, as long as the product does not wrap past that base, the
    // remainder is the letter index; 4 is the letter e. This cheap test spares other ids the
    // search, which needs SPECIALS in ascending order.
    return (id - 0x30000000u) % 23 == 4 && std::binary_search(std::begin(SPECIALS), std::end(SPECIALS), id);
}

// Makes an entry with no references that is not yet in the table; AvCharAnimGet does both. The key
// is set from the entry's own copy of the name, because fileName is a local buffer of the caller.
AvCharAnimData *Build(HModel model, const char16_t *fileName, BOOL collectSpecials) {
    AvCharAnimData *data = new (MemAlloc(sizeof(AvCharAnimData), 0, __FILE__, __LINE__)) AvCharAnimData;
    data->m_fileName = fileName;
    data->SetName(data->m_fileName.c_str());

    TArray<u32> ids;
    ModelGetSequenceIds(model, &ids);
    ModelGetActionPointIds(model, &data->m_actionPoints);
    std::sort(data->m_actionPoints.begin(), data->m_actionPoints.end());

    // The model keeps its sequences ascending with equal ids adjacent: each run is one id.
    for (u32 i = 0; i < ids.Count(); ++i) {
        const u32 id = ids[i];
        // Comparing with the last run is enough, as equal ids are adjacent. Repeats also skip the
        // special check below, so a special id with several sequences has the same weight as one
        // with a single sequence.
        if (data->m_dataArray.Count() && data->m_dataArray[data->m_dataArray.Count() - 1].id == id) {
            ++data->m_dataArray[data->m_dataArray.Count() - 1].count;
            continue;
        }
        // Keeps the highest run index at 65,534. The limit is met only when a new id turns up, so
        // repeats of the last kept id are still counted.
        if (data->m_dataArray.Count() == AV_CHAR_ANIM_MAX_RUNS) {
            LogMsg(LOG_TYPE_ERROR, u"AvCharAnim: '%s' has more than %u sequence runs; the rest are ignored",
                   fileName, AV_CHAR_ANIM_MAX_RUNS);
            break;
        }
        data->m_dataArray.Add({id, i, 1});
        if (collectSpecials && IsSpecial(id))
            data->m_specials.Add(id);
    }
    data->m_cache.SetCount(AV_CHAR_ANIM_VARIANTS * CHAR_ANIMATIONS);
    std::fill(data->m_cache.begin(), data->m_cache.end(), SLOT_UNRESOLVED);
    return data;
}

// The run of the id, or -1.
int FindRun(const AvCharAnimData *data, u32 id) {
    const Run *begin = data->m_dataArray.begin(), *end = data->m_dataArray.end();
    const Run *at = std::lower_bound(begin, end, id, [](const Run &run, u32 v) { return run.id < v; });
    return at != end && at->id == id ? (int)(at - begin) : -1;
}

int FindVariant(const AvCharAnimData *data, u32 base, u32 variant) {
    return FindRun(data, AvCharAnimSequenceId(base, VARIANTS[variant].letter));
}

// Walks from the closest match to the loosest: every fallback attempt of the first family comes
// before the second family is looked at, and within an attempt the variant's own list comes before
// the other variants. Returns a run index, or -1 when nothing fits.
int Resolve(const AvCharAnimData *data, u32 variant, u32 animation) {
    const AvCharAnimRow &row = ROWS[animation];
    const AvCharAnimVariant &own = VARIANTS[variant];
    for (u32 family : {row.family, row.secondFamily}) {
        if (family == AV_CHAR_ANIM_FAMILY_NONE)
            continue;
        for (u32 attempt = 0; attempt <= SEQ_FALLBACKS; ++attempt) {
            const u32 base = AvSeqFallback(family, attempt);
            // An attempt without a base is skipped rather than ending the loop, so later attempts
            // still count.
            if (base == AV_SEQ_NONE)
                continue;
            // With the flag, attempt 0 looks up a single id and then moves to the next fallback
            // family; from attempt 1 on the full search applies. The other variants are held back
            // too, by the check after the loop.
            const u32 tries = attempt == 0 && (row.selectFlags & AV_CHAR_ANIM_SEL_OWN_VARIANT_FIRST)
                                  ? 1
                                  : AV_CHAR_ANIM_VARIANT_FALLBACKS;
            for (u32 i = 0; i < tries; ++i) {
                const int run = FindVariant(data, base, own.fallbacks[i]);
                if (run >= 0)
                    return run;
            }
            if (tries != AV_CHAR_ANIM_VARIANT_FALLBACKS)
                continue;
            // The variants the list leaves out, lowest first.
            for (u32 v = 0; v < AV_CHAR_ANIM_VARIANTS; ++v) {
                if (std::find(std::begin(own.fallbacks), std::end(own.fallbacks), v) != std::end(own.fallbacks))
                    continue;
                const int run = FindVariant(data, base, v);
                if (run >= 0)
                    return run;
            }
        }
    }
    return -1;
}

}  // namespace

const AvCharAnimRow *AvCharAnimGetRow(u32 animation) {
    ASSERT(animation < CHAR_ANIMATIONS);
    return &ROWS[animation];
}

const AvCharAnimVariant *AvCharAnimGetVariant(u32 variant) {
    ASSERT(variant < AV_CHAR_ANIM_VARIANTS);
    return &VARIANTS[variant];
}

u32 AvCharAnimSequenceId(u32 family, char letter) {
    const u32 index = LetterIndex(letter);
    ASSERT(index < LETTER_COUNT);
    // Each family owns 23 consecutive ids, in wrapping 32-bit arithmetic. Family 0x30000000 with a
    // gives 0x30000000, with u 0x30000013, and the next family starts at 0x30000017.
    return LETTER_COUNT * family + index - 0x20000000u;
}

AvCharAnimData *AvCharAnimGet(HModel model, BOOL collectSpecials) {
    Purge();
    // A name too long for the buffer belongs to no file the model module could have read.
    char16_t fileName[OS_MAX_PATH];
    ModelGetFileName(model, OS_MAX_PATH, fileName);
    AvCharAnimData *data = s_cache.m_table.Find(THashKeyStrI(fileName));
    if (data) {
        // An entry found here may be idle or in use. It has to leave the idle list when it gains a
        // user, or Purge would drop the cache's reference under that user.
        s_cache.m_idle.Unlink(data);
        data->m_refCount.fetch_add(1, std::memory_order_relaxed);
        return data;
    }
    data = Build(model, fileName, collectSpecials);
    data->m_refCount.store(2, std::memory_order_relaxed);
    s_cache.m_table.Add(data, data->GetHash());
    return data;
}

void AvCharAnimRelease(AvCharAnimData *data) {
    ASSERT(data);
    Purge();
    // One left means the cache's own reference. Adding at the tail keeps the idle list oldest
    // first.
    if (Drop(data) == 1) {
        data->m_lastUseMs = TimeGetMs();
        s_cache.m_idle.InsertTail(data);
    }
}

void AvCharAnimShutdown() {
    // Drop destroys the head and thereby unlinks it, which moves the loop on. Entries still in use
    // stay in the table and go idle when their last user releases them.
    while (AvCharAnimData *ptr = s_cache.m_idle.Head()) {
        ASSERT(ptr->GetRefCount() == 1);
        Drop(ptr);
    }
    // The next map's first use starts the purge clock again.
    s_cache.m_started = false;
}

u32 AvCharAnimCachedCount() {
    u32 count = 0;
    for (AvCharAnimData *data = s_cache.m_table.Head(); data; data = s_cache.m_table.Next(data))
        ++count;
    return count;
}

BOOL AvCharAnimSelect(AvCharAnimData *data, u8 variant, u32 animation, u32 *sequenceId, u32 *sequenceIndex) {
    ASSERT(data);
    ASSERT(variant < AV_CHAR_ANIM_VARIANTS);
    ASSERT(animation < CHAR_ANIMATIONS);
    u32 &slot = data->m_cache[variant + AV_CHAR_ANIM_VARIANTS * animation];
    if (slot == SLOT_UNRESOLVED) {
        const int run = Resolve(data, variant, animation);
        // Stored one higher so that run 0 does not read as unresolved. A failed search is stored
        // as well, so it is not repeated for this model file.
        slot = run < 0 ? SLOT_NOT_FOUND : (u32)run + 1;
    }
    if (slot == SLOT_NOT_FOUND) {
        *sequenceId = AV_SEQ_NONE;
        *sequenceIndex = 0;
        return FALSE;
    }
    const Run &run = data->m_dataArray[slot - 1];
    *sequenceId = run.id;
    *sequenceIndex = run.count >= 2 ? run.first + RandomGetUnsigned() % run.count : run.first;
    return TRUE;
}

// Works on a plain family: no animation row, no family fallbacks and no caching, and it gives the
// first index of a run instead of a random one.
BOOL AvCharAnimFindFamily(AvCharAnimData *data, u8 variant, u32 family, u32 *firstIndex) {
    ASSERT(data);
    ASSERT(variant < AV_CHAR_ANIM_VARIANTS);
    const u32 *fallbacks = VARIANTS[variant].fallbacks;
    for (u32 v : {fallbacks[0], fallbacks[1], fallbacks[2], 0u}) {
        const int run = FindVariant(data, family, v);
        if (run >= 0) {
            *firstIndex = data->m_dataArray[(u32)run].first;
            return TRUE;
        }
    }
    *firstIndex = 0;
    return FALSE;
}

u32 AvCharAnimRandomSpecial(AvCharAnimData *data) {
    ASSERT(data);
    if (!data->m_specials.Count())
        return AV_SEQ_NONE;
    return data->m_specials[RandomGetUnsigned() % data->m_specials.Count()];
}

BOOL AvCharAnimHasActionPoint(AvCharAnimData *data, u32 actionPointId) {
    ASSERT(data);
    return std::binary_search(data->m_actionPoints.begin(), data->m_actionPoints.end(), actionPointId);
}

void AvCharAnimSwitchFlags(u32 current, u32 next, u32 *set, u32 *clear) {
    ASSERT(current <= CHAR_ANIMATION_NONE);
    ASSERT(next < CHAR_ANIMATIONS);
    // Going from animation 46 (A 1) to 41 (B 32) gives set 0x20 and clear 0x21. Going from 41 to
    // 7, whose C has 0x20, clears nothing, so that flag lives on; going from 41 to 4 clears it.
    const AvCharAnimRow &to = ROWS[next];
    *set = to.setA | to.setB;
    *clear = (to.keepC & AV_CHAR_ANIM_FLAG_SWITCH_CLEAR) ? 0u : (u32)AV_CHAR_ANIM_FLAG_SWITCH_CLEAR;
    if (current != CHAR_ANIMATION_NONE)
        *clear |= ROWS[current].setA;
}
