// Agent-view utilities: action points, angles, the ray-cylinder test, sequence lookup, the sequence
// fallbacks and the logging helpers.
#include "Client/AgentView/AvUtil.h"

#include <cmath>
#include <cstdarg>
#include <limits>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextDecode.h"

namespace {
// Looks up points, sequences and ray hits for the agent views and formats their log lines. Two
// things are kept between calls: a scratch array for action points, filled and emptied within each
// lookup, and a hash table built once over the fixed list of sequence fallbacks. AvSeqFindIndex
// turns an animation id into a sequence index or -1, and the event-time and length functions
// accept that -1 and answer with a default. AvSeqRegister gives the model module the variant pairs
// made from the same fallback list.
constexpr float PI = 3.14159265358979f;
constexpr float TWO_PI = 6.28318530717959f;

TArray<Coord3f> s_actionPoints;

// A sequence with its substitutes in order of preference, unused places holding AV_SEQ_NONE.
// variants marks the entries that AvSeqVariantPairs expands. Entries may name each other, as
// 0x33E46F23 and 0x3712868A do, so following them as a chain could go round forever.
struct FallbackEntry {
    u32 sequence;
    u32 fallback[SEQ_FALLBACKS];
    bool variants;
};
constexpr u32 N = AV_SEQ_NONE;
constexpr FallbackEntry FALLBACKS[] = {
    {0x337C96C1, {0x3712868A, N}, true},          {0x34D2901F, {0x337C96C1, 0x3712868A}, true},
    {0x30213BC4, {0x3001EFF5, N}, true},          {0x3001DCFE, {0x337C96C1, 0x3712868A}, true},
    {0x33E47BF0, {N, N}, false},                  {0x3001EFF5, {0x338019B5, N}, true},
    {0x37128598, {0x3712868A, 0x33E46F23}, false}, {0x33E46E31, {0x33E46F23, N}, false},
    {0x370D234D, {0x33E48D3C, N}, false},         {0x372F7BDC, {0x33E48DF5, N}, false},
    {0x30022D0D, {0x3001CE8E, N}, false},         {0x3001CE8E, {0x3001EFF5, N}, true},
    {0x3011E7B1, {0x337C96C1, N}, true},          {0x35B1C59C, {0x33E46F23, N}, false},
    {0x365BD0E4, {0x365BEA51, 0x365BE353}, true}, {0x37136D6F, {0x371386DC, 0x365BEA51}, true},
    {0x372D0C35, {0x372D25A2, 0x365BEA51}, true}, {0x35A3BF31, {0x365BE353, 0x365BEA51}, true},
    {0x365BEA51, {0x37316AC3, 0x365BE353}, true}, {0x371386DC, {0x365BEA51, 0x365BE353}, true},
    {0x372D25A2, {0x365BEA51, 0x365BE353}, true}, {0x304ED229, {0x365BEA51, 0x365BE353}, true},
    {0x304FEF53, {0x365BEA51, 0x365BE353}, true}, {0x37316AC3, {0x365BEA51, 0x365BE353}, true},
    {0x300025FB, {0x33E46F23, N}, false},         {0x33E48D3C, {0x33E46F23, N}, false},
    {0x305EA15B, {0x30321B82, 0x3158BD67}, true}, {0x34249693, {0x35731EB7, 0x305009BE}, true},
    {0x30398267, {0x305009BE, 0x337C96C1}, true}, {0x3160244C, {0x30398267, 0x305009BE}, true},
    {0x305009BE, {0x3176ABA3, 0x337C96C1}, true}, {0x3176ABA3, {0x305009BE, 0x337C96C1}, true},
    {0x3869A0D8, {0x3712868A, N}, false},         {0x37306E37, {0x305009BE, 0x337C96C1}, true},
    {0x30500FF1, {0x37306E37, 0x337C96C1}, true}, {0x35621277, {0x35731EB7, 0x305009BE}, true},
    {0x30321B82, {0x3158BD67, 0x3712868A}, true}, {0x3158BD67, {0x30321B82, 0x3712868A}, true},
    {0x36557AF2, {0x30321B82, 0x3158BD67}, true}, {0x3719E6E0, {0x30321B82, 0x33E46F23}, true},
    {0x300F0B66, {0x3712868A, N}, false},         {0x3712868A, {0x33E46F23, N}, false},
    {0x33D7112B, {0x300F0B66, 0x3712868A}, false}, {0x33E46F23, {0x3712868A, N}, false},
    {0x370D243F, {0x33D7112B, N}, false},         {0x372F7CCE, {0x370D243F, N}, false},
    {0x338019B5, {N, N}, false},                  {0x36FF1A97, {0x304FEF10, 0x33E46F23}, true},
    {0x304FEF10, {0x36FF1A97, 0x33E46F23}, true}, {0x33E48DF5, {0x33E48D3C, 0x33E46F23}, false},
    {0x36738A6D, {0x338019B5, N}, false},         {0x31B7057B, {0x300025FB, 0x33E46F23}, false},
    {0x33BBD495, {0x300F0B66, 0x305009BE}, true}, {0x337428C9, {0x365BE353, N}, true},
    {0x3712C1C2, {0x365BE353, N}, true},          {0x372C6088, {0x365BE353, N}, true},
    {0x365BE353, {0x365BEA51, 0x337428C9}, true},
};
static_assert(arrsize(FALLBACKS) == 57);

// Letters of the variant ids, with their indices.
constexpr struct {
    char letter;  // the letter the index stands for
    u32 index;
} VARIANT_LETTERS[] = {{'b', 1}, {'h', 7}, {'w', 20}, {'s', 17}, {'u', 19}, {'t', 18}, {'p', 14}, {'d', 3}};
constexpr u32 VARIANT_FALLBACK = 0x9F04883F;

// Open addressing over the entries: the power of two above the count, doubled; -1 is empty.
constexpr u32 SLOTS = 128;
// Find stops only at a match or an empty slot. With 57 entries in 128 slots some are always empty,
// so a search for an unknown id ends; a full table would make it loop forever.
struct FallbackTable {
    int slot[SLOTS];
    FallbackTable() {
        for (int &s : slot)
            s = -1;
        for (int i = 0; i < (int)arrsize(FALLBACKS); ++i) {
            u32 at = Hash(FALLBACKS[i].sequence);
            while (slot[at] != -1)
                at = (at + 1) & (SLOTS - 1);
            slot[at] = i;
        }
    }
    // The constructor and Find must use the same hash. The mask stands in for a remainder only
    // because SLOTS is a power of two.
    static u32 Hash(u32 id) {
        id ^= id >> 16;
        id *= 0x7feb352d;
        id ^= id >> 15;
        return id & (SLOTS - 1);
    }
    const FallbackEntry *Find(u32 id) const {
        for (u32 at = Hash(id);; at = (at + 1) & (SLOTS - 1)) {
            if (slot[at] == -1)
                return nullptr;
            if (FALLBACKS[slot[at]].sequence == id)
                return &FALLBACKS[slot[at]];
        }
    }
};
// Built during static initialisation from a constexpr list, so it needs no other object to be
// ready first. Static initialisers in other files must not rely on it.
const FallbackTable s_fallbacks;
}  // namespace

// On failure out is set to zero, unlike AvUtilGetActionPoints, which leaves it untouched.
BOOL AvUtilGetActionPoint(HModel model, u32 actionPointKey, Coord3f *out) {
    return AvUtilGetActionPoints(model, actionPointKey, 1, out) ? TRUE : (*out = {}, FALSE);
}

// Succeeds when the model has at least count points under the key and copies the first count of
// them; with fewer, nothing is written. The shared scratch array must be empty on entry and is
// emptied before returning on both paths, so calls must not nest or overlap.
BOOL AvUtilGetActionPoints(HModel model, u32 actionPointKey, u32 count, Coord3f *out) {
    ASSERT(!s_actionPoints.Count());
    ModelGetActionPoints(model, actionPointKey, &s_actionPoints, nullptr);
    const BOOL found = s_actionPoints.Count() >= count;
    if (found)
        for (u32 i = 0; i < count; ++i)
            out[i] = s_actionPoints[i];
    s_actionPoints.SetCountFewer(0);
    return found;
}

void AvUtilShutdown() {
    s_actionPoints.Free();
}

// Corrects by one turn at most, so the input must lie within three half turns of zero. 4.0 becomes
// about -2.28; exactly PI or -PI stays as it is.
void AvUtilWrapAngle(float *angle) {
    if (*angle > PI)
        *angle -= TWO_PI;
    else if (*angle < -PI)
        *angle += TWO_PI;
}

// distance is the limit on entry and becomes t0 on a hit, measured in lengths of direction; on a
// miss it is unchanged. The line is first crossed with the circle in x and y, then the heights at
// both crossings are compared with the two ends.
BOOL AvUtilRayCylinder(const float cylinder[5], const Coord3f *origin, const Coord3f *direction,
                       float *distance) {
    // A vertical ray has no horizontal part to cross the circle with.
    if (direction->x == 0 && direction->y == 0)
        return FALSE;
    const float circle[3] = {cylinder[0], cylinder[1], cylinder[2]};
    const float p[2] = {origin->x, origin->y};
    const float d[2] = {direction->x, direction->y};
    float t0, t1;
    if (!MathLineCircleIntersect2d(circle, p, d, &t0, &t1))
        return FALSE;
    if (t0 > *distance && t1 > *distance)
        return FALSE;
    const float z0 = origin->z + t0 * direction->z;
    const float z1 = origin->z + t1 * direction->z;
    const float top = cylinder[3], bottom = cylinder[4];
    // top is the smaller z here. With top -80 and bottom 0, crossings at z -100 and -90 miss,
    // while -100 and -40 count as a hit because the ray passes the end between them.
    if (top >= z0 && top >= z1)
        return FALSE;
    if (bottom <= z0 && bottom <= z1)
        return FALSE;
    *distance = t0;
    return TRUE;
}

// variant counts from 1 and wraps: with first 40 and count 3, variant 5 gives 41. Variant 0 picks
// at random, and a single sequence is returned without drawing a random number.
int AvSeqFindIndex(HModel model, u32 animationId, u32 variant) {
    u32 count = 0, first = 0;
    ModelGetSequenceRange(model, animationId, &count, &first);
    if (!count)
        return -1;
    if (count == 1)
        return (int)first;
    if (variant)
        return (int)(first + (variant - 1) % count);
    return (int)(first + RandomGetUnsigned() % count);
}

// Gives the time of the first matching event. Infinity stands for a missing sequence or event, so
// a test for whether that time has been reached stays false.
float AvSeqGetEventTime(HModel model, int sequenceIndex, u32 eventId) {
    if (sequenceIndex < 0)
        return std::numeric_limits<float>::infinity();
    u32 count = 0;
    const ModelSequenceEvent *events = ModelGetSequenceEvents(model, (u32)sequenceIndex, &count);
    for (u32 i = 0; i < count; ++i)
        if (events[i].kind == eventId)
            return events[i].seconds;
    return std::numeric_limits<float>::infinity();
}

// A missing sequence counts as one second long, so callers get a usable, non-zero length.
float AvSeqGetLength(HModel model, int sequenceIndex) {
    if (sequenceIndex < 0)
        return 1.0f;
    ModelSequenceInfo info = {};
    ModelGetSequenceInfo(model, (u32)sequenceIndex, &info);
    return info.duration;
}

// Attempt 0 is the sequence itself and later attempts read its own entry: 0x34D2901F gives
// 0x337C96C1 at attempt 1 and 0x3712868A at attempt 2. Unlisted ids give AV_SEQ_NONE from attempt
// 1 on.
u32 AvSeqFallback(u32 sequenceId, u32 attempt) {
    ASSERT(attempt <= SEQ_FALLBACKS);
    if (!attempt)
        return sequenceId;
    const FallbackEntry *entry = s_fallbacks.Find(sequenceId);
    return entry ? entry->fallback[attempt - 1] : AV_SEQ_NONE;
}

// Each marked entry yields one pair per letter, all leading to the same fallback. The id is
// computed modulo 2^32: 0x337C96C1 with index 1 gives 0x80318B58.
std::vector<ModelSequenceFallback> AvSeqVariantPairs() {
    std::vector<ModelSequenceFallback> pairs;
    for (const FallbackEntry &entry : FALLBACKS)
        if (entry.variants)
            for (const auto &letter : VARIANT_LETTERS)
                pairs.push_back({entry.sequence * 23u + letter.index + 0xE0000000u, VARIANT_FALLBACK});
    return pairs;
}

void AvSeqRegister() {
    // The model module takes the pairs once per program.
    static bool s_done;
    if (s_done)
        return;
    s_done = true;
    const std::vector<ModelSequenceFallback> pairs = AvSeqVariantPairs();
    ModelSetSequenceFallback((u32)pairs.size(), pairs.data());
}

void AvSeqLogf(unsigned severity, const char *format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, arrsize(text), format, args);
    va_end(args);
    // The finished text goes in as an argument, not as the format, so a percent sign in it is not
    // interpreted again.
    LogMsg((int)severity, "%s", text);
}

namespace {
// Receives the severity in the pointer value itself, so nothing has to stay allocated until the
// decoded text arrives.
void LogDecoded(void *param, const char16_t *text) {
    LogMsg((int)(uintptr_t)param, u"%s", text ? text : u"");
}
}  // namespace

// The message is formatted in narrow characters, widened, and joined as a literal to the agent's
// coded name. The name needs decoding, so the line is logged from LogDecoded rather than here. A
// null name becomes an empty string.
void AvSeqLogAgentf(unsigned severity, const char16_t *agentName, const char *format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, arrsize(text), format, args);
    va_end(args);
    char16_t wide[256];
    StrPrintf(wide, arrsize(wide), u"%S", text);
    const char16_t *coded = TextEncode(1864, TEXT_PARAM_CODED_1, agentName ? agentName : u"",
                                       TEXT_PARAM_LITERAL_2, (const char16_t *)wide, 0);
    TextDecodeAsync(coded, LogDecoded, (void *)(uintptr_t)severity);
}

// ModelUpdate appends handles the model still owns. Each new entry is replaced by a duplicate, so
// the list holds its own references, which its user must close. Entries already present are
// untouched, and the result is the number added.
u32 AvUtilCollectModel(HModel model, float elapsed, TArray<HGrModel> *models) {
    const unsigned before = models->Count();
    ModelUpdate(model, elapsed, models, 0);
    for (unsigned i = before; i < models->Count(); ++i)
        (*models)[i] = HandleDuplicate((*models)[i]);
    return models->Count() - before;
}
