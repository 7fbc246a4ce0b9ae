/*
 * Turns the listener's position into a small set of weighted sounds per channel. Loading parses a
 * chunk into circular sources with interned names and squared radii, so updates can compare
 * squared distances without a root. An update advances both frame counters, posts requests keyed
 * by source, then reconciles each channel: requests not renewed in this frame fade out, new ones
 * start, and volumes follow the weights. The element owns its handles and names, and destroying it
 * gives them up, also after a failed load.
 */
#include "Engine/Map/Sound/MapSound.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Engine/Map/Services/MapNames.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Sound/Snd.h"

namespace {

// Two u16 name indices, two i32 coordinates and three u32 radii: 4 + 8 + 12.
constexpr unsigned SOURCE_BYTES = 24;

// A null name keeps the source out of that channel. Loaded sources satisfy 0 < r0 <= r1 <= r2; the
// element's defaults use only the two names.
struct Source {
    const char16_t *layered = nullptr;
    const char16_t *exclusive = nullptr;
    float x = 0, y = 0;
    float r0 = 0, r1 = 0, r2 = 0;  // squared radii
};

// One wanted sound, kept from update to update so that its handle goes on playing. The frame shows
// whether it was asked for in the current update; the name is borrowed from the element.
struct Request {
    BOOL failed;
    u32 frame;
    int key;  // source index, -1 for the map-wide default
    const char16_t *name;
    HSound sound;
    float weight;
};

struct Channel {
    BOOL enabled = TRUE;
    u32 frame = 0;
    std::vector<Request> requests;
};

void StopAndClose(Request *r, u32 fadeMs) {
    if (!r->sound)
        return;
    SndStop(r->sound, fadeMs);
    HandleClose(r->sound);
    r->sound = nullptr;
}

// The first call for a key in a frame replaces the old weight, later ones add to it. Handle and
// failed mark carry over, so a playing sound is not restarted.
void ChannelRequest(Channel *c, int key, const char16_t *name, float weight) {
    if (!c->enabled)
        return;
    for (Request &r : c->requests)
        if (r.key == key) {
            if (r.frame == c->frame) {
                r.weight += weight;
            } else {
                r.weight = weight;
                r.frame = c->frame;
            }
            return;
        }
    c->requests.push_back({FALSE, c->frame, key, name, nullptr, weight});
}

void ChannelUpdate(Channel *c, u32 flags) {
    if (!c->enabled || c->requests.empty())
        return;
    // This frame's requests, heaviest first; the four heaviest stay.
    std::vector<Request> kept, dropped;
    // An entry still carrying an older frame was not renewed, so it is faded out below.
    for (const Request &r : c->requests)
        (r.frame == c->frame ? kept : dropped).push_back(r);
    // Stable, so at equal weight the entries kept from the last update stay ahead of newly
    // appended ones and are not cut in their favour.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Request &a, const Request &b) { return a.weight > b.weight; });
    if (kept.size() > MAP_SOUND_CHANNEL_SOUNDS) {
        dropped.insert(dropped.end(), kept.begin() + MAP_SOUND_CHANNEL_SOUNDS, kept.end());
        kept.resize(MAP_SOUND_CHANNEL_SOUNDS);
    }
    for (Request &r : dropped)
        StopAndClose(&r, MAP_SOUND_DROP_FADE_MS);
    float total = 0;
    for (Request &r : kept) {
        total += r.weight;
        if (!r.sound && !r.failed) {
            r.sound = SndPlay(r.name, flags);
            // A sound that cannot be played is not retried while its entry lives.
            r.failed = r.sound == nullptr;
        }
    }
    // Sums up to 1 leave the weights as they are; larger sums are scaled back to 1. Weights 1, 1
    // and 0.5 play at 0.4, 0.4 and 0.2.
    total = std::max(total, 1.0f);
    for (Request &r : kept)
        if (r.sound)
            SndSetHandleVolume(r.sound, r.weight / total);
    c->requests = std::move(kept);
}

// Clearing the entries also forgets failed marks, so after enabling again each sound gets a new
// attempt.
void ChannelDisable(Channel *c) {
    for (Request &r : c->requests)
        StopAndClose(&r, MAP_SOUND_DISABLE_FADE_MS);
    c->requests.clear();
    c->enabled = FALSE;
}

// Converts before multiplying, because a radius of 70000 squared would overflow a u32.
float Square(u32 r) {
    float f = (float)r;
    return f * f;
}

}  // namespace

struct MapSoundElement {
    Source defaults;
    std::vector<Source> sources;
    Channel channels[MAP_SOUND_CHANNELS];
};

MapSoundElement *MapSoundCreate() {
    return new MapSoundElement();
}

// A name of the list, interned; FALSE for an index past the list.
static BOOL ResolveName(const std::vector<const char16_t *> &names, unsigned index,
                        const char16_t **out) {
    // Leaves the output untouched, so the name keeps its initial null. Tested before the range, as
    // this index would otherwise fail it.
    if (index == MAP_SOUND_NO_NAME)
        return TRUE;
    if (index >= names.size())
        return FALSE;
    *out = MapNameIntern(names[index]);
    return TRUE;
}

// Checks the remaining bytes before each fixed-size read. On FALSE the element may be partly
// filled and already hold interned names, so the caller has to destroy it.
static BOOL ReadChunk(MapSoundElement *el, const std::vector<const char16_t *> &names,
                      const u8 *cursor, const u8 *end) {
    if (end - cursor < 8 || LoadU32Le(cursor) != MAP_SOUND_MAGIC ||
        LoadU32Le(cursor + 4) != MAP_SOUND_VERSION)
        return FALSE;
    cursor += 8;
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, 0, nullptr) || end - cursor < 4)
        return FALSE;
    if (!ResolveName(names, LoadU16Le(cursor), &el->defaults.layered) ||
        !ResolveName(names, LoadU16Le(cursor + 2), &el->defaults.exclusive))
        return FALSE;
    cursor += 4;
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, 1, nullptr) || end - cursor < 2)
        return FALSE;
    unsigned n = LoadU16Le(cursor);
    cursor += 2;
    // One check for the whole table, so the loop can read its records without testing the end
    // again.
    if ((u64)n * SOURCE_BYTES > (u64)(end - cursor))
        return FALSE;
    el->sources.reserve(n);
    for (unsigned i = 0; i < n; ++i, cursor += SOURCE_BYTES) {
        // The record stores the inner radius first, then the outer, then the middle one.
        u32 r0 = LoadU32Le(cursor + 12), r2 = LoadU32Le(cursor + 16), r1 = LoadU32Le(cursor + 20);
        // Skipped before its names are looked up, so a bad name index here does not fail the load.
        // Source indices therefore count kept records, not records in the chunk.
        if (!(0 < r0 && r0 <= r1 && r1 <= r2))
            continue;
        Source s;
        s.x = (float)(i32)LoadU32Le(cursor + 4);
        s.y = (float)(i32)LoadU32Le(cursor + 8);
        s.r0 = Square(r0);
        s.r1 = Square(r1);
        s.r2 = Square(r2);
        // Appended first, so that a failure releases what it interned.
        el->sources.push_back(s);
        Source &added = el->sources.back();
        if (!ResolveName(names, LoadU16Le(cursor), &added.layered) ||
            !ResolveName(names, LoadU16Le(cursor + 2), &added.exclusive))
            return FALSE;
    }
    return MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, MS_CHUNK_TAG_END, nullptr);
}

MapSoundElement *MapSoundLoad(u32 bytes, const void *data, const char16_t *deps) {
    // These pointers borrow from deps and are needed only while the chunk is read. A null deps
    // gives an empty list, and then any index but the no-name one fails.
    std::vector<const char16_t *> names;
    for (const char16_t *name = deps; name && *name;
         name += std::char_traits<char16_t>::length(name) + 1)
        names.push_back(name);
    MapSoundElement *el = MapSoundCreate();
    const u8 *cursor = (const u8 *)data;
    if (!data || !ReadChunk(el, names, cursor, cursor + bytes)) {
        MapSoundDestroy(el);
        return nullptr;
    }
    return el;
}

// Also the failure path of loading, so it has to cope with a partly read element.
void MapSoundDestroy(MapSoundElement *el) {
    ASSERT(el);
    MapNameRelease(el->defaults.layered);
    MapNameRelease(el->defaults.exclusive);
    for (const Source &s : el->sources) {
        MapNameRelease(s.layered);
        MapNameRelease(s.exclusive);
    }
    for (Channel &c : el->channels)
        for (Request &r : c.requests)
            StopAndClose(&r, MAP_SOUND_DISABLE_FADE_MS);
    delete el;
}

// Whether source p at squared distance u takes channel X from the best so far, q at c.
static bool Replaces(const Source &q, float c, const Source &p, float u) {
    // The best so far is past its middle radius, where its own sound is silent, so a candidate
    // inside its own middle radius wins at any distance.
    if (c > q.r1)
        return u <= p.r1 || u <= c;
    // A best within its inner radius yields only to a candidate that is within its own and no
    // farther away. On a tie the later source wins.
    if (c <= q.r0)
        return u <= p.r0 && u <= c;
    if (u > p.r1)
        return false;
    // The best is in its fading ring: a candidate at full weight wins outright, one that is fading
    // too must be no farther away.
    return u <= p.r0 || u <= c;
}

void MapSoundUpdate(MapSoundElement *el, const Coord3f *listener) {
    ASSERT(el);
    Channel &layered = el->channels[MAP_SOUND_LAYERED];
    Channel &exclusive = el->channels[MAP_SOUND_EXCLUSIVE];
    // Has to precede the requests: the new number is what marks last update's entries as stale.
    ++layered.frame;
    ++exclusive.frame;
    float sum = 0;
    int best = -1;
    float bestDistance = 0;
    for (int i = 0; i < (int)el->sources.size(); ++i) {
        const Source &s = el->sources[i];
        float dx = listener->x - s.x, dy = listener->y - s.y;
        float d = dx * dx + dy * dy;
        if (d > s.r2)
            continue;
        // A source whose inner and outer radii are equal weighs 1 up to its edge (0 / 0 there).
        float w = d < s.r0 || s.r2 == s.r0 ? 1.0f : (s.r2 - d) / (s.r2 - s.r0);
        // A source without a layered name adds nothing to the sum, so it does not hold back the
        // default.
        if (s.layered) {
            ChannelRequest(&layered, i, s.layered, w);
            sum += w;
        }
        if (s.exclusive && (best < 0 || Replaces(el->sources[best], bestDistance, s, d))) {
            best = i;
            bestDistance = d;
        }
    }
    // The default fills what the sources leave: a sum of 0.3 gives it 0.7, a sum of 1 or more
    // leaves it out.
    if (sum < 1 && el->defaults.layered)
        ChannelRequest(&layered, -1, el->defaults.layered, 1 - sum);
    if (best >= 0) {
        const Source &q = el->sources[best];
        float c = bestDistance;
        // From r1 to r2 only the default is heard, rising with distance. Radii 10, 20 and 30 are
        // held as 100, 400 and 900, so a squared distance of 650 gives (650 - 400) / 500 = 0.5.
        // Since c is at most r2, the divisor cannot be zero here.
        if (c > q.r1) {
            if (el->defaults.exclusive)
                ChannelRequest(&exclusive, -1, el->defaults.exclusive, (c - q.r1) / (q.r2 - q.r1));
        } else {
            // Full up to r0, then falling to 0 at r1: with the same radii a squared distance of
            // 250 gives (400 - 250) / 300 = 0.5.
            float w = c <= q.r0 ? 1.0f : (q.r1 - c) / (q.r1 - q.r0);
            ChannelRequest(&exclusive, best, q.exclusive, w);
        }
    } else if (el->defaults.exclusive) {
        ChannelRequest(&exclusive, -1, el->defaults.exclusive, 1);
    }
    ChannelUpdate(&layered, 0);
    ChannelUpdate(&exclusive, 3);
}

void MapSoundSetEnabled(MapSoundElement *el, BOOL layered, BOOL exclusive) {
    ASSERT(el);
    // The order has to match the channel enum, as the loop uses the channel number as index.
    BOOL on[MAP_SOUND_CHANNELS] = {layered, exclusive};
    for (unsigned i = 0; i < MAP_SOUND_CHANNELS; ++i) {
        if (on[i])
            el->channels[i].enabled = TRUE;
        else
            ChannelDisable(&el->channels[i]);
    }
}

// Records skipped for their radii are not counted.
unsigned MapSoundGetSourceCount(const MapSoundElement *el) {
    return (unsigned)el->sources.size();
}

unsigned MapSoundGetRequestCount(const MapSoundElement *el, unsigned channel) {
    ASSERT(channel < MAP_SOUND_CHANNELS);
    return (unsigned)el->channels[channel].requests.size();
}
