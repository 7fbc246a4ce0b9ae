// The particle clouds, lightnings and streaks of an instance, made from the geometry's records at
// build. The records come from model files: every word the graphics core takes on trust is
// checked here first, and a record that fails makes the instance a placeholder.
//
// Record words (u32 or f32, little-endian):
//   cloud (22):   0 flags, 1 bone slot (negative: none), 2 material, 3 scale ramp hash, 4 size,
//                 6 drag, 7-9 force, 10-12 acceleration, 13-14 particle lifetime {min, max},
//                 15-19 flip-book {columns, rows, first, count, frames per second}, 20 emitters,
//                 21 obstacles
//   emitter (20): 0 bone, 1-3 local point (these two make the emitter's own action point when
//                 parts are combined), 4 action point (low byte), 5-7 velocity, 8-9 inherited
//                 velocity, 10-11 radial speed, 12-13 random speed, 14-15 mass, 16 kind,
//                 17 period, 18-19 shape range
//   lightning (12): 0 flags (bit 2: random texture offsets), 1 material, 2-3 bolt lifetime,
//                 4 flicker rate, 5 segments, 6 scroll rate, 7 texture length, 8 half width,
//                 9 jitter, 10 sources, 11 targets; then every system's sources (6 words:
//                 0 action point, 1 kind, 2 period, 3-4 range, 5 target mask), then every
//                 system's targets (4 words: 0 action point, 1 kind, 2-3 range)
//   scale ramp (skeleton): 0 hash, 1 keys n, then n times (seconds of particle age), n scales
//   streak system (4): 0 material, 2 bone slot (negative: none)
//   streak emitter (21): 0 system, 1 flags, 2 colour hash, 3-4 action points, 5 lifetime,
//                 6 period, 7 texture scale
#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Engine/Model/MdlBuild.h"
#include "Engine/Model/MdlInst.h"

namespace {

// Sizes count 4-byte words, so a cloud record is 88 bytes and an emitter 80. kEmitterKind and
// kEmitterPeriod are word indexes inside an emitter record, not sizes.
constexpr size_t kCloudWords = 22, kEmitterWords = 20, kEmitterKind = 16, kEmitterPeriod = 17, kStreakSystemWords = 4,
                 kStreakEmitterWords = 21;
// Words of m_streakStates kept for each streak emitter; BuildStreaks sizes the array with it.
constexpr size_t kStreakStateWords = 7;
// A lightning system's own record has a fixed size; its sources and targets follow in two shared
// runs, so their places must be summed up, not multiplied out.
constexpr size_t kLightningWords = 12, kSourceWords = 6, kTargetWords = 4;
// Bolts are drawn with 16-bit indices; sources and targets are picked by 32-bit masks.
constexpr u32 kMaxSegments = 64, kMaxEnds = 32;

// The byte offset is 4 * (record * words + index): word 13 of cloud 2 lies at 4 * (2 * 22 + 13) =
// 228. With record 0 and words 1, index is a plain word offset, which the lightning and ramp code
// uses. Nothing is bounds-checked here, so callers must have checked the array's size. The memcpy
// lets the bytes sit at any alignment.
u32 Word(const std::vector<u8> &bytes, size_t record, size_t words, size_t index) {
    u32 v;
    memcpy(&v, bytes.data() + 4 * (record * words + index), 4);
    return v;
}

// Same addressing as Word(), with the bits taken as an f32. A file can hold NaN, so the checks on
// these values are written as comparisons that NaN fails.
float Float(const std::vector<u8> &bytes, size_t record, size_t words, size_t index) {
    float f;
    memcpy(&f, bytes.data() + 4 * (record * words + index), 4);
    return f;
}

// Zero fails too, so a lifetime, period or mass that passes can be divided by.
bool Positive(float f) {
    return f > 0;  // NaN is not
}

// Equal ends pass, giving a fixed value. A NaN at either end makes the comparison false, so it is
// refused as well.
bool Range(const float r[2]) {
    return r[0] <= r[1];
}

// Emitter kinds 3 and 4 are stored the other way round from the graphics core's shapes.
u32 EmitterShape(u32 kind) {
    // Indexed by the stored kind: 3 gives 4 and 4 gives 3. Kinds from 5 up all become shape 4, so
    // an unknown kind can't index past the table.
    static const u32 kShapes[] = {0, 1, 2, 4, 3};
    return kind < 5 ? kShapes[kind] : 4;
}

// A slot a bone of the skeleton fills (slot 0 always is): a negative one places the part by slot 0.
bool Slot(const CModelSkel *skel, u32 word, unsigned *slot) {
    // The word is stored unsigned, so 0xFFFFFFFF reads as -1 and ends up as slot 0.
    i32 s = (i32)word;
    *slot = s < 0 ? 0 : (unsigned)s;
    // The slot is written even when the result is false. The build functions rely on that split:
    // they call again for the slot alone and ignore the result, since the checks have already
    // passed.
    return *slot < MdlSkelSlotCount(skel);
}

// The index must be in the list and the handle there must not be null; a material that could not
// be made counts as missing.
bool Material(const std::vector<HGrMaterial> &mtls, u32 index) {
    return index < mtls.size() && mtls[index];
}

// A colour track as a ramp: key times in seconds, colours as stored.
void RampOf(const std::vector<u8> &track, std::vector<float> *times, std::vector<u32> *colors) {
    // A track is {u32 hash, u32 n, n times, n colours}. Callers get it from
    // IModelMaterialColorTrack, which passes over tracks without keys, so n is at least 1 here.
    u32 n;
    memcpy(&n, track.data() + 4, 4);
    times->resize(n);
    colors->resize(n);
    for (u32 k = 0; k < n; ++k) {
        i32 t;
        // Times are stored as signed hundred-thousandths of a second: 150000 becomes 1.5.
        memcpy(&t, track.data() + 8 + 4ull * k, 4);
        (*times)[k] = (float)t * 0.00001f;
    }
    // The colours begin where the times end: with 3 keys that is byte 8 + 12 = 20.
    memcpy(colors->data(), track.data() + 8 + 4ull * n, 4ull * n);
}

// The skeleton's scale ramp of the hash: {u32 hash, u32 n, n times, n scales}, or NULL.
const std::vector<u8> *FindScaleRamp(const CModelSkel *skel, u32 hash) {
    // The first ramp with the hash wins; later ones with the same hash are not looked at.
    for (const std::vector<u8> &ramp : skel->m_ramps) {
        u32 h;
        memcpy(&h, ramp.data(), 4);
        if (h == hash)
            return &ramp;
    }
    return nullptr;
}

// Keys there are, their times rising.
bool RampUsable(const std::vector<u8> &ramp) {
    // The ramp is read as one run of words: word 1 is the key count, the times start at word 2.
    u32 n = Word(ramp, 0, 1, 1);
    if (!n)
        return false;
    // Each time must be strictly above the one before, so two equal times fail. The negated
    // comparison also refuses a NaN in either place.
    for (u32 k = 1; k < n; ++k)
        if (!(Float(ramp, 0, 1, 2 + k - 1) < Float(ramp, 0, 1, 2 + k)))
            return false;
    // This matters for a ramp of one key, where the loop above compares nothing.
    return Float(ramp, 0, 1, 2) == Float(ramp, 0, 1, 2);  // not NaN
}

// What is wrong with the records, or NULL.
const char *CheckClouds(const CModel *model, const std::vector<HGrMaterial> &mtls) {
    const CModelGeom *g = model->m_geom;
    // Sizes come first because Word() and Float() read without bounds checks. An obstacle takes 24
    // bytes: 16 of plane, 4 of damping and 4 of type.
    if (g->m_clouds.size() < 4 * kCloudWords * g->m_sClouds ||
        g->m_emitters.size() < 4 * kEmitterWords * g->m_emitterCount ||
        g->m_obstacles.size() < 24ull * g->m_obstacleCount)
        return "particle records are short";
    // Summed in 64 bits, so that large u32 counts can't wrap round to a small total and pass the
    // test after the loop.
    u64 obstacles = 0;
    for (u32 i = 0; i < g->m_sClouds; ++i) {
        unsigned slot;
        float lifetime[2] = {Float(g->m_clouds, i, kCloudWords, 13), Float(g->m_clouds, i, kCloudWords, 14)};
        // A size of 0 passes, a negative one or NaN does not. With the range in order and its
        // minimum above 0, the maximum is above 0 too.
        if (!(Float(g->m_clouds, i, kCloudWords, 4) >= 0) || !Range(lifetime) || !Positive(lifetime[0]))
            return "a cloud's size or particle lifetime is out of range";
        if (!Slot(model->m_skel, Word(g->m_clouds, i, kCloudWords, 1), &slot))
            return "a cloud names a slot no bone fills";
        if (!Material(mtls, Word(g->m_clouds, i, kCloudWords, 2)))
            return "a cloud names a missing material";
        // A column count of 0 means no flip-book, and the other words are then not looked at.
        // Otherwise the rows and the frame count must both be non-zero.
        if (Word(g->m_clouds, i, kCloudWords, 15) &&
            (!Word(g->m_clouds, i, kCloudWords, 16) || !Word(g->m_clouds, i, kCloudWords, 18)))
            return "a cloud's flip-book has no cells";
        // Hash 0 asks for no ramp. A hash that matches no ramp is no fault here: BuildClouds logs
        // it and leaves the cloud its own size.
        if (u32 hash = Word(g->m_clouds, i, kCloudWords, 3))
            if (const std::vector<u8> *ramp = FindScaleRamp(model->m_skel, hash); ramp && !RampUsable(*ramp))
                return "a cloud's scale ramp has no keys or its times fall";
        obstacles += Word(g->m_clouds, i, kCloudWords, 21);
    }
    // BuildClouds deals the obstacles out in cloud order with a running index, so only the sum has
    // to fit. Obstacles left over are allowed.
    if (obstacles > g->m_obstacleCount)
        return "clouds name more obstacles than there are";
    for (u32 i = 0; i < g->m_emitterCount; ++i) {
        const std::vector<u8> &e = g->m_emitters;
        float ranges[5][2];
        for (int r = 0; r < 5; ++r) {
            // First words of the {min, max} pairs: shape range, inherited velocity, radial speed,
            // random speed, mass. BuildClouds has the same table in the same order; ranges[4] is
            // the mass in both.
            static const size_t kAt[5] = {18, 8, 10, 12, 14};
            ranges[r][0] = Float(e, i, kEmitterWords, kAt[r]);
            ranges[r][1] = Float(e, i, kEmitterWords, kAt[r] + 1);
            if (!Range(ranges[r]))
                return "an emitter's range is out of order";
        }
        // Only the lower mass needs testing, because the pair is already known to be in order.
        if (!Positive(Float(e, i, kEmitterWords, kEmitterPeriod)) || !Positive(ranges[4][0]))
            return "an emitter's period or mass is not above 0";
        // Only the low byte is the action point: 0x103 means point 3. The upper bits are ignored.
        if ((Word(e, i, kEmitterWords, 4) & 0xFF) >= model->m_skel->m_actionPointCount)
            return "an emitter sits on an action point the skeleton lacks";
        // BuildClouds and IModelSetEmitterSources index their cloud lists with this value without
        // testing it again.
        if (g->m_emitterCloud[i] >= g->m_sClouds)
            return "an emitter names no cloud";
    }
    return nullptr;
}

// The words of a lightning system's sources and targets within m_lightnings.
struct LightningLayout {
    size_t sources, targets;  // word offsets of the first of each
};

// Checks the systems and, on the way, notes where each one's sources and targets start, one layout
// entry per system. BuildLightnings needs those entries, so it may run only after this returned
// NULL; after a fault the layout is incomplete.
const char *CheckLightnings(const CModel *model, const std::vector<HGrMaterial> &mtls,
                            std::vector<LightningLayout> *layout) {
    const CModelGeom *g = model->m_geom;
    const std::vector<u8> &r = g->m_lightnings;
    const u32 n = g->m_lightningCount;
    // The fixed records must be there before the source and target counts in their words 10 and 11
    // can be read.
    if (r.size() < 4 * kLightningWords * n)
        return "lightning records are short";
    // 64-bit sums, so that the counts of many systems can't wrap.
    u64 sources = 0, targets = 0;
    for (u32 i = 0; i < n; ++i) {
        sources += Word(r, i, kLightningWords, 10);
        targets += Word(r, i, kLightningWords, 11);
    }
    // The size must match exactly, with no bytes left over. One system with 2 sources and 1 target
    // needs 4 * (12 + 12 + 4) = 112 bytes.
    if (r.size() != 4 * (kLightningWords * n + kSourceWords * sources + kTargetWords * targets))
        return "lightning records are short";
    // Two cursors, in words, run through the shared runs. With 2 systems and 3 sources in all,
    // sources start at word 24 and targets at 24 + 18 = 42.
    size_t source = kLightningWords * n, target = source + kSourceWords * sources;
    for (u32 i = 0; i < n; ++i) {
        const float lifetime[2] = {Float(r, i, kLightningWords, 2), Float(r, i, kLightningWords, 3)};
        u32 segments = Word(r, i, kLightningWords, 5);
        u32 s = Word(r, i, kLightningWords, 10), t = Word(r, i, kLightningWords, 11);
        if (!Range(lifetime) || !Positive(lifetime[0]))
            return "a lightning's bolt lifetime is out of range";
        // Segments must be 1 to 64. A system without sources or targets passes, and each of the
        // two may have up to 32, one per mask bit.
        if (!segments || segments > kMaxSegments || s > kMaxEnds || t > kMaxEnds)
            return "a lightning has too many segments, sources or targets";
        if (!Material(mtls, Word(r, i, kLightningWords, 1)))
            return "a lightning names a missing material";
        // Must come before the loops below, which move both cursors on to the next system.
        layout->push_back({source, target});
        for (u32 k = 0; k < s; ++k, source += kSourceWords) {
            const float range[2] = {Float(r, 0, 1, source + 3), Float(r, 0, 1, source + 4)};
            // The kind is not tested, since EndShape turns unknown kinds into 0 at build.
            if (Word(r, 0, 1, source) >= model->m_skel->m_actionPointCount || !Range(range))
                return "a lightning source is out of range";
        }
        for (u32 k = 0; k < t; ++k, target += kTargetWords) {
            const float range[2] = {Float(r, 0, 1, target + 2), Float(r, 0, 1, target + 3)};
            if (Word(r, 0, 1, target) >= model->m_skel->m_actionPointCount || !Range(range))
                return "a lightning target is out of range";
        }
    }
    return nullptr;
}

// m_streaks holds the system records first and the emitter records straight after them, so both
// counts are needed to find anything in it.
const char *CheckStreaks(const CModel *model, const std::vector<HGrMaterial> &mtls) {
    const CModelGeom *g = model->m_geom;
    if (g->m_streaks.size() < 4 * (kStreakSystemWords * g->m_streakSystemCount +
                                   kStreakEmitterWords * (size_t)g->m_streakCount))
        return "streak records are short";
    for (u32 i = 0; i < g->m_streakSystemCount; ++i) {
        unsigned slot;
        if (!Slot(model->m_skel, Word(g->m_streaks, i, kStreakSystemWords, 2), &slot))
            return "a streak names a slot no bone fills";
        if (!Material(mtls, Word(g->m_streaks, i, kStreakSystemWords, 0)))
            return "a streak names a missing material";
    }
    // The emitters are copied out so that Word() can address them from record 0; in m_streaks they
    // start at byte 16 * m_streakSystemCount.
    std::vector<u8> emitters(g->m_streaks.begin() + 4 * kStreakSystemWords * g->m_streakSystemCount,
                             g->m_streaks.end());
    for (u32 i = 0; i < g->m_streakCount; ++i) {
        // BuildStreaks uses this word directly as an index into m_iStreaks.
        if (Word(emitters, i, kStreakEmitterWords, 0) >= g->m_streakSystemCount)
            return "a streak emitter names no streak";
        if (Word(emitters, i, kStreakEmitterWords, 3) >= model->m_skel->m_actionPointCount ||
            Word(emitters, i, kStreakEmitterWords, 4) >= model->m_skel->m_actionPointCount)
            return "a streak emitter sits on an action point the skeleton lacks";
        if (!Positive(Float(emitters, i, kStreakEmitterWords, 5)) ||
            !Positive(Float(emitters, i, kStreakEmitterWords, 6)))
            return "a streak emitter's lifetime or period is not above 0";
    }
    return nullptr;
}

// Needs records that CheckClouds has passed. Every cloud goes into m_iClouds as soon as it exists,
// so that IModelCloseEffects finds it if a later one is refused. The two output lists grow
// together: entry k of one belongs to entry k of the other.
bool BuildClouds(CModel *model, const std::vector<HGrMaterial> &mtls, std::vector<HGrGeoset> *geometry,
                 std::vector<HGrMaterial> *materials) {
    const CModelGeom *g = model->m_geom;
    // Each cloud's emitters in the order of their places in it.
    std::vector<std::vector<u32>> byCloud(g->m_sClouds);
    for (u32 i = 0; i < g->m_emitterCount; ++i) {
        std::vector<u32> &list = byCloud[g->m_emitterCloud[i]];
        u32 ordinal = g->m_emitterOrdinal[i];
        // Emitters may come in any order, so places not yet seen are filled with ~0u. Ordinals 2
        // and then 0 give {second, ~0u, first}.
        if (list.size() <= ordinal)
            list.resize(ordinal + 1, ~0u);
        list[ordinal] = i;
    }
    const u32 obstacleCount = g->m_obstacleCount;
    // Obstacles are stored as three arrays one after another: all planes, all dampings, all types.
    // With 3 obstacles the dampings start at byte 48 and the types at byte 60.
    const u8 *planes = g->m_obstacles.data();
    const u8 *damping = planes + 16ull * obstacleCount;
    const u8 *types = planes + 20ull * obstacleCount;
    u32 obstacle = 0;
    for (u32 i = 0; i < g->m_sClouds; ++i) {
        const std::vector<u8> &c = g->m_clouds;
        unsigned slot;
        Slot(model->m_skel, Word(c, i, kCloudWords, 1), &slot);
        const Coord3f force{Float(c, i, kCloudWords, 7), Float(c, i, kCloudWords, 8), Float(c, i, kCloudWords, 9)};
        const Coord3f accel{Float(c, i, kCloudWords, 10), Float(c, i, kCloudWords, 11),
                            Float(c, i, kCloudWords, 12)};
        const float lifetime[2] = {Float(c, i, kCloudWords, 13), Float(c, i, kCloudWords, 14)};
        HGrCloud cloud = GrCloudCreate(slot, Float(c, i, kCloudWords, 4), &force, &accel,
                                       Float(c, i, kCloudWords, 6), lifetime, 0, nullptr,
                                       Word(c, i, kCloudWords, 0));
        if (!cloud)
            return false;
        model->m_iClouds.push_back({1, cloud});
        // The ramp's times start at byte 8 and its scales right behind them, at byte 20 for 3
        // keys. They are copied into typed arrays before being handed over.
        if (u32 hash = Word(c, i, kCloudWords, 3)) {
            if (const std::vector<u8> *ramp = FindScaleRamp(model->m_skel, hash)) {
                u32 n = Word(*ramp, 0, 1, 1);
                std::vector<float> times(n), scales(n);
                memcpy(times.data(), ramp->data() + 8, 4ull * n);
                memcpy(scales.data(), ramp->data() + 8 + 4ull * n, 4ull * n);
                GrCloudSetScaleRamp(cloud, n, times.data(), scales.data());
            } else {
                // The cloud keeps its own size.
                char16_t display[OS_MAX_PATH];
                // The message names the geometry's file, or the skeleton's when the geometry has
                // no name.
                FileDisplayNameInit(display, OS_MAX_PATH,
                                    (g->m_name.empty() ? model->m_skel->m_name : g->m_name).c_str());
                LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "%S: missing cloud scale anim",
                                display);
            }
        }
        // True only if the track exists, which is why its pointer can be dereferenced without a
        // test.
        if (IModelCloudHasRamp(model, i)) {
            std::vector<float> times;
            std::vector<u32> colors;
            RampOf(*IModelMaterialColorTrack(model->m_skel, g, Word(c, i, kCloudWords, 2)), &times, &colors);
            GrCloudSetColorRamp(cloud, (unsigned)times.size(), times.data(), colors.data());
        }
        // Each cloud takes the next count obstacles: after a cloud with 2, one with 3 gets numbers
        // 2 to 4. The call wants the types before the dampings, the reverse of their stored order.
        if (u32 count = Word(c, i, kCloudWords, 21)) {
            std::vector<float> p(4 * (size_t)count), d(count);
            std::vector<u32> t(count);
            memcpy(p.data(), planes + 16ull * obstacle, 16ull * count);
            memcpy(d.data(), damping + 4ull * obstacle, 4ull * count);
            memcpy(t.data(), types + 4ull * obstacle, 4ull * count);
            GrCloudSetObstacles(cloud, count, p.data(), t.data(), d.data());
            obstacle += count;
        }
        // The frame rate is stored as an integer, unlike the other rates in these records, and is
        // converted here.
        if (u32 columns = Word(c, i, kCloudWords, 15))
            GrCloudSetTextureFrames(cloud, columns, Word(c, i, kCloudWords, 16),
                                    Word(c, i, kCloudWords, 17), Word(c, i, kCloudWords, 18),
                                    (float)Word(c, i, kCloudWords, 19));
        // The call below takes no emitter index, so the order of the calls counts:
        // IModelSetEmitterSources later addresses emitters by their ordinal.
        for (u32 e : byCloud[i]) {
            if (e == ~0u)
                continue;
            const std::vector<u8> &r = g->m_emitters;
            float ranges[5][2];
            static const size_t kAt[5] = {18, 8, 10, 12, 14};
            for (int k = 0; k < 5; ++k) {
                ranges[k][0] = Float(r, e, kEmitterWords, kAt[k]);
                ranges[k][1] = Float(r, e, kEmitterWords, kAt[k] + 1);
            }
            const Coord3f velocity{Float(r, e, kEmitterWords, 5), Float(r, e, kEmitterWords, 6),
                                   Float(r, e, kEmitterWords, 7)};
            // The ranges go in as shape, inherited velocity, radial speed, random speed and mass,
            // the order of kAt.
            GrCloudSetEmitterParams(cloud, EmitterShape(Word(r, e, kEmitterWords, kEmitterKind)),
                                    Float(r, e, kEmitterWords, kEmitterPeriod), ranges[0], &velocity, ranges[1],
                                    ranges[2], ranges[3], ranges[4]);
        }
        geometry->push_back((HGrGeoset)cloud);
        materials->push_back(mtls[Word(c, i, kCloudWords, 2)]);
    }
    return true;
}

// Sources and targets keep kinds 0-2; any other is 0.
u32 EndShape(u32 kind) {
    return kind <= 2 ? kind : 0;
}

// layout must be the one CheckLightnings filled for this same geometry; it is indexed by system.
// As with clouds, each handle is stored in the model before more work is done on it.
bool BuildLightnings(CModel *model, const std::vector<HGrMaterial> &mtls,
                     const std::vector<LightningLayout> &layout, std::vector<HGrGeoset> *geometry,
                     std::vector<HGrMaterial> *materials) {
    const std::vector<u8> &r = model->m_geom->m_lightnings;
    // The ends start at these offsets until the pose places them.
    const Coord3f sourceAt{-100, 0, 0}, targetAt{100, 0, 0};
    for (u32 i = 0; i < model->m_geom->m_lightningCount; ++i) {
        const float lifetime[2] = {Float(r, i, kLightningWords, 2), Float(r, i, kLightningWords, 3)};
        HGrLightning lightning = GrLightningCreate(
            0, lifetime, (Word(r, i, kLightningWords, 0) & 4) ? GR_LIGHTNING_RANDOM_TEXTURE : 0,
            Float(r, i, kLightningWords, 4), Word(r, i, kLightningWords, 5), Float(r, i, kLightningWords, 6),
            Float(r, i, kLightningWords, 7), Float(r, i, kLightningWords, 8), Float(r, i, kLightningWords, 9));
        if (!lightning)
            return false;
        model->m_iLightnings.push_back(lightning);
        // From here offsets are absolute words in m_lightnings, hence the record 0 and words 1
        // passed to Word() and Float().
        size_t at = layout[i].sources;
        for (u32 k = 0; k < Word(r, i, kLightningWords, 10); ++k, at += kSourceWords) {
            const float range[2] = {Float(r, 0, 1, at + 3), Float(r, 0, 1, at + 4)};
            GrLightningAddSource(lightning, EndShape(Word(r, 0, 1, at + 1)), Float(r, 0, 1, at + 2),
                                 range, &sourceAt, Word(r, 0, 1, at + 5));
        }
        at = layout[i].targets;
        for (u32 k = 0; k < Word(r, i, kLightningWords, 11); ++k, at += kTargetWords) {
            const float range[2] = {Float(r, 0, 1, at + 2), Float(r, 0, 1, at + 3)};
            GrLightningAddTarget(lightning, EndShape(Word(r, 0, 1, at + 1)), range, &targetAt);
        }
        // A lightning takes the colour track whenever its material has one. Clouds also need a bit
        // in the material's secondary word, see IModelCloudHasRamp.
        if (const std::vector<u8> *track =
                IModelMaterialColorTrack(model->m_skel, model->m_geom, Word(r, i, kLightningWords, 1))) {
            std::vector<float> times;
            std::vector<u32> colors;
            RampOf(*track, &times, &colors);
            GrLightningSetColorRamp(lightning, (unsigned)times.size(), times.data(), colors.data());
        }
        geometry->push_back((HGrGeoset)lightning);
        materials->push_back(mtls[Word(r, i, kLightningWords, 1)]);
    }
    return true;
}

// Works in three passes: create all systems, add the emitters, then list the systems for drawing.
// The systems must all exist first because an emitter may name any of them.
bool BuildStreaks(CModel *model, const std::vector<HGrMaterial> &mtls, std::vector<HGrGeoset> *geometry,
                  std::vector<HGrMaterial> *materials) {
    const CModelGeom *g = model->m_geom;
    for (u32 i = 0; i < g->m_streakSystemCount; ++i) {
        unsigned slot;
        Slot(model->m_skel, Word(g->m_streaks, i, kStreakSystemWords, 2), &slot);
        HGrStreak streak = GrStreakCreate(slot);
        if (!streak)
            return false;
        model->m_iStreaks.push_back(streak);
    }
    std::vector<u8> emitters(g->m_streaks.begin() + 4 * kStreakSystemWords * g->m_streakSystemCount,
                             g->m_streaks.end());
    // Colour tracks are bound when sequences play; until then no emitter names one.
    model->m_streakStates.assign(kStreakStateWords * g->m_streakCount, 0);
    // Only the low three flag bits are passed on: 0xB becomes 3. The action points in words 3 and
    // 4 are checked earlier but not used here.
    for (u32 i = 0; i < g->m_streakCount; ++i)
        GrStreakAddEmitter(model->m_iStreaks[Word(emitters, i, kStreakEmitterWords, 0)],
                           Float(emitters, i, kStreakEmitterWords, 5),
                           Float(emitters, i, kStreakEmitterWords, 6),
                           Float(emitters, i, kStreakEmitterWords, 7),
                           Word(emitters, i, kStreakEmitterWords, 1) & 7);
    for (u32 i = 0; i < g->m_streakSystemCount; ++i) {
        geometry->push_back((HGrGeoset)model->m_iStreaks[i]);
        materials->push_back(mtls[Word(g->m_streaks, i, kStreakSystemWords, 0)]);
    }
    return true;
}

}  // namespace

// All cloud, lightning and streak checks run before anything is created, so a bad record there
// costs no graphics objects. The first fault stops the rest, is logged, and everything built so
// far is closed. After false the caller must not use what was added to geometry and materials,
// since those handles may be closed.
bool IModelBuildEffects(CModel *model, const std::vector<HGrMaterial> &mtls,
                        std::vector<HGrGeoset> *geometry, std::vector<HGrMaterial> *materials) {
    std::vector<LightningLayout> lightnings;
    const char *fault = CheckClouds(model, mtls);
    if (!fault)
        fault = CheckLightnings(model, mtls, &lightnings);
    if (!fault)
        fault = CheckStreaks(model, mtls);
    // Submodel order: clouds, cloths, lightnings, streaks.
    if (!fault && !BuildClouds(model, mtls, geometry, materials))
        fault = "the graphics core refused an effect";
    if (!fault)
        fault = IModelBuildCloths(model, mtls, geometry, materials);
    if (!fault && (!BuildLightnings(model, mtls, lightnings, geometry, materials) ||
                   !BuildStreaks(model, mtls, geometry, materials)))
        fault = "the graphics core refused an effect";
    if (!fault)
        return true;
    char16_t display[OS_MAX_PATH];
    FileDisplayNameInit(display, OS_MAX_PATH, model->m_skel->m_name.c_str());
    LogMsg(LOG_TYPE_ERROR, "Model: '%S' is drawn as a placeholder: %s", display, fault);
    IModelCloseEffects(model);
    return false;
}

// Material numbers run through the layered list first and then on into the binary one: with 3
// layered materials, number 4 is binary entry 1. A number beyond both gives 0, which means no
// colour track.
u32 IModelMaterialColorHash(const CModelGeom *g, u32 mtl) {
    const size_t layered = g->m_layeredMtls.size();
    if (mtl < layered)
        return g->m_layeredMtls[mtl].value;
    return mtl - layered < g->m_binaryMtls.size() ? g->m_binaryMtls[mtl - layered].value : 0;
}

// The result points into the skeleton's own list, so it lasts only as long as that list is
// unchanged. NULL covers an unknown material, a hash of 0 and a track that isn't there.
const std::vector<u8> *IModelMaterialColorTrack(const CModelSkel *skel, const CModelGeom *g, u32 mtl) {
    const u32 hash = IModelMaterialColorHash(g, mtl);
    if (!hash)
        return nullptr;
    for (const std::vector<u8> &t : skel->m_colourTracks) {
        u32 h, n;
        memcpy(&h, t.data(), 4);
        memcpy(&n, t.data() + 4, 4);
        // A track without keys is passed over and the search goes on, so callers can count on at
        // least one key.
        if (h == hash && n)
            return &t;
    }
    return nullptr;
}

// Needs both bit 0 of the material's secondary word and a colour track with keys. The material
// number is looked up as in IModelMaterialColorHash, and a number in neither list gives false.
// cloud must be below m_sClouds.
bool IModelCloudHasRamp(const CModel *model, u32 cloud) {
    const CModelGeom *g = model->m_geom;
    const u32 mtl = Word(g->m_clouds, cloud, kCloudWords, 2);
    const size_t layered = g->m_layeredMtls.size();
    const u32 secondary = mtl < layered ? g->m_layeredMtls[mtl].secondary
                          : mtl - layered < g->m_binaryMtls.size() ? g->m_binaryMtls[mtl - layered].secondary
                                                                    : 0;
    return (secondary & 1) && IModelMaterialColorTrack(model->m_skel, g, mtl);
}

// Copes with a half-built instance, because the build functions store every handle at once.
// Clearing the lists keeps a handle from being closed twice, and an empty m_iClouds is how
// IModelSetEmitterSources recognises a link without its clouds.
void IModelCloseEffects(CModel *model) {
    for (CModel::Cloud &c : model->m_iClouds)
        HandleClose(c.cloud);
    model->m_iClouds.clear();
    IModelCloseCloths(model);
    for (HGrLightning l : model->m_iLightnings)
        HandleClose(l);
    model->m_iLightnings.clear();
    for (HGrStreak s : model->m_iStreaks)
        HandleClose(s);
    model->m_iStreaks.clear();
    model->m_streakStates.clear();
}

// Hooks the surface emitters of link up to parent's model, or unhooks them when set is FALSE. If
// link's clouds were not built, the counts differ and nothing is done.
void IModelSetEmitterSources(CModel *parent, CModel *link, BOOL set) {
    const CModelGeom *g = link->m_geom;
    if (link->m_iClouds.size() != g->m_sClouds)
        return;
    // A placeholder parent draws a ring, not its geosets: nothing to emit from.
    const u32 geosets = (parent->m_flags & MODEL_FLAG_LOADED) ? parent->m_geom->m_geoCount : 0;
    // With nothing to emit from, a request to hook up becomes an unhook, so no emitter keeps an
    // earlier model.
    if (!geosets)
        set = FALSE;
    // Holds at least one entry, so the pointer and count passed below are never empty, even when
    // unhooking.
    std::vector<u32> all(geosets ? geosets : 1, 0);
    for (u32 i = 0; i < geosets; ++i)
        all[i] = i;
    // Emitters of kind 2 emit from the surface of what they are linked to.
    for (u32 e = 0; e < g->m_emitterCount; ++e)
        if (Word(g->m_emitters, e, kEmitterWords, kEmitterKind) == 2)
            GrCloudSetEmitterModel(link->m_iClouds[g->m_emitterCloud[e]].cloud, g->m_emitterOrdinal[e],
                                   set ? parent->m_grModel : nullptr, (unsigned)all.size(), all.data());
}

float ModelGetParticleLifetime(HModel handle, BOOL stop) {
    return IModelParticleLifetime(IModelFromHandle(handle), stop);
}

// Gives the seconds until the last particle dies, over this model's clouds and, by recursion, the
// models linked at its action points. With stop it also marks each model visited as stopped. Links
// are followed without remembering where it has been, so they must not form a loop.
float IModelParticleLifetime(CModel *model, BOOL stop) {
    float longest = 0;
    if (stop)
        model->m_flags |= MODEL_FLAG_EMITTERS_STOPPED;
    for (CModel::Cloud &c : model->m_iClouds) {
        float life = 0;
        if (stop) {
            life = GrCloudStopEmitters(c.cloud);
        } else {
            // What remains is lifetime less age: 2.0 at age 0.5 leaves 1.5. Starting from 0 keeps
            // an overdue particle from giving a negative result.
            for (const CIGrCloud::Particle &p : GrCloudFromHandle(c.cloud)->m_particleArray)
                life = std::max(life, p.lifetime - p.age);
        }
        longest = std::max(longest, life);
    }
    for (ModelActionPointPose &pose : model->m_actionPoints)
        if (pose.links)
            for (CModel *link : *pose.links)
                longest = std::max(longest, IModelParticleLifetime(link, stop));
    return longest;
}
