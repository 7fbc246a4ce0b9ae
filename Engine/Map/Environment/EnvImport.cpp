// The environment element: {u32 signature, u32 version}, then tagged records (a tag byte and a u32
// length each) in a fixed order: the eight component tables (tags 0-7), the global environment
// (8), the local environments (9), the tags (11), the optional polygons (12) and the end (255).
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Environment/EnvInt.h"
#include "Engine/Map/Services/MsChunk.h"

namespace {

// Angle bytes are multiplied by TWO_PI / 256, so byte 64 is a quarter turn and 255 stays just
// short of a full one.
constexpr float TWO_PI = 6.283185307179586f;

// The first eight values serve both as record tags and as indexes into ROW_BYTES, TABLE_FLAGS and
// the arrays of Tables. Their order is therefore the order of the records in the data, and TABLES
// has to follow the last of them.
enum : unsigned {
    TABLE_CLOUD,
    TABLE_POST,
    TABLE_FOG,
    TABLE_LIGHTING,
    TABLE_EXTRA,
    TABLE_SKY,
    TABLE_WATER,
    TABLE_WIND,
    TABLES,
    TAG_GLOBAL   = 8,
    TAG_LOCALS   = 9,
    TAG_TAGS     = 11,
    TAG_POLYGONS = 12,
};

// Row sizes of the component tables (the sky's is 15 or 16 by version).
constexpr unsigned ROW_BYTES[TABLES] = {10, 6, 19, 8, 2, 15, 57, 4};
// The component flag of each table.
constexpr u32 TABLE_FLAGS[TABLES] = {ENV_FLAG_CLOUD_LAYER, ENV_FLAG_POST,  ENV_FLAG_FOG,
                                     ENV_FLAG_LIGHTING,    ENV_FLAG_EXTRA, ENV_FLAG_SKY,
                                     ENV_FLAG_WATER,       ENV_FLAG_WIND};

// Field-by-field reading inside one payload; a read past its end marks the reader failed.
struct Reader {
    const u8 *p;
    const u8 *end;
    // Sticky: once a read has failed, later reads fail too and give 0, so a caller may read a run
    // of fields and test this once at the end.
    BOOL ok = TRUE;

    BOOL Has(size_t n) {
        // Compares with the bytes left instead of computing p + n, which could point beyond the
        // buffer for a large n.
        if ((size_t)(end - p) < n)
            ok = FALSE;
        return ok;
    }
    u8 U8() { return Has(1) ? *p++ : 0; }
    u16 U16() {
        if (!Has(2))
            return 0;
        u16 v = LoadU16Le(p);
        p += 2;
        return v;
    }
    u32 U32() {
        if (!Has(4))
            return 0;
        u32 v = LoadU32Le(p);
        p += 4;
        return v;
    }
    // Any bit pattern passes, NaN and infinity included; callers that need a finite number test it
    // themselves.
    float F32() {
        u32 bits = U32();
        float f;
        memcpy(&f, &bits, 4);
        return f;
    }
    void Bytes(u8 *out, unsigned n) {
        if (Has(n)) {
            memcpy(out, p, n);
            p += n;
        } else {
            // A failed read still leaves out defined, as zeros.
            memset(out, 0, n);
        }
    }
};

// Nothing is copied here: rows point into the element's bytes and names into the caller's name
// list, so both must outlive the import.
struct Tables {
    const u8 *rows[TABLES];
    unsigned count[TABLES];
    unsigned rowBytes[TABLES];
    // The name list, split.
    TArray<const char16_t *> names;
};

struct ImportState {
    Tables tables;
    EnvElement *env;
    const u8 *cur;
    const u8 *end;
};

// Returns FALSE so that a check can log its reason and leave in one statement.
BOOL Fail(const char *what) {
    LogMsg(LOG_TYPE_ERROR, "Environment element refused: %s", what);
    return FALSE;
}

// Opens the record of the given tag; the reader covers its payload.
BOOL OpenRecord(ImportState *st, unsigned tag, Reader *reader) {
    u32 length = 0;
    if (!MsChunkReadTag(MAP_STAGE_BLOAT, &st->cur, st->end, tag, &length))
        return FALSE;
    *reader = Reader{st->cur, st->cur + length};
    // The cursor passes the whole payload however much of it the reader consumes, so extra bytes
    // at the end of a record are skipped.
    st->cur += length;
    return TRUE;
}

// ENV_NO_NAME succeeds with a null name; any other index must lie in the list. The pointer handed
// out is borrowed until EnvValuesIntern is run on the record.
BOOL Name(const Tables &tables, u16 index, const char16_t **out) {
    if (index == ENV_NO_NAME) {
        *out = nullptr;
        return TRUE;
    }
    if (index >= tables.names.Count())
        return Fail("name index out of range");
    *out = tables.names[index];
    return TRUE;
}

// Maps 0..255 to 0..0.996: byte 128 gives 0.5, and 1 is not reachable.
float Byte256(Reader &r) {
    return r.U8() / 256.0f;
}

// Writes component `table` of row `index` into values (names not yet interned).
BOOL ApplyRow(const Tables &tables, unsigned table, unsigned index, EnvValues *v) {
    // Index 0 is checked like the others. Since ReadGlobal applies a row of each table, an element
    // with an empty table is refused here.
    if (index >= tables.count[table])
        return Fail("table index out of range");
    Reader r{tables.rows[table] + index * tables.rowBytes[table],
             tables.rows[table] + (index + 1) * tables.rowBytes[table]};
    // The cases need not test r.ok, because each reads just its row size (cloud: 1 + 1 + 4 + 1 + 1
    // + 2 = 10) and ReadTables has checked that the rows lie inside the record. A change to the
    // reads must go with one to ROW_BYTES and NAME_AT.
    switch (table) {
    case TABLE_CLOUD:
        v->cloudStrength = Byte256(r);
        v->cloudBand = Byte256(r);
        v->cloudAltitude = (float)r.U32();
        // The factor is 15/256, so the tiling runs from 1 for byte 0 to about 15.94 for byte 255.
        v->cloudTiling = 1 + r.U8() * 0.05859375f;
        v->cloudScrollSpeed = Byte256(r);
        return Name(tables, r.U16(), &v->cloudTexture);
    case TABLE_POST:
        v->bloom = Byte256(r);
        v->tintA = Byte256(r);
        v->tintB = Byte256(r);
        r.Bytes(v->tintColor, 3);
        return TRUE;
    case TABLE_FOG:
        r.Bytes(v->fogColor, 3);
        v->fogStart = (float)r.U32();
        v->fogEnd = (float)r.U32();
        // The haze distances are signed, unlike the fog distances before them.
        v->hazeA = (float)(int32_t)r.U32();
        v->hazeB = (float)(int32_t)r.U32();
        return TRUE;
    case TABLE_LIGHTING:
        r.Bytes(v->ambientColor, 3);
        v->ambientIntensity = Byte256(r);
        r.Bytes(v->sunColor, 3);
        v->sunIntensity = Byte256(r);
        return TRUE;
    case TABLE_EXTRA:
        return Name(tables, r.U16(), &v->extraTexture);
    case TABLE_SKY: {
        v->skyParam1 = Byte256(r);
        // The || chain runs left to right, which keeps the four reads in data order; a bad index
        // ends the row at once.
        if (!Name(tables, r.U16(), &v->skyTexture) || !Name(tables, r.U16(), &v->cloudTexture1) ||
            !Name(tables, r.U16(), &v->cloudTexture2) || !Name(tables, r.U16(), &v->sunTexture))
            return FALSE;
        v->skyParam3 = Byte256(r);
        // Maps the u16 to -1..1: 0 gives -1, 32768 gives 0 and 65535 just under 1.
        v->cloudDirX = r.U16() / 32768.0f - 1;
        v->cloudDirY = r.U16() / 32768.0f - 1;
        v->sunSize = Byte256(r);
        // The sixteenth byte exists only in long rows.
        v->skyParam2 = tables.rowBytes[TABLE_SKY] == 16 ? Byte256(r) : 0;
        return TRUE;
    }
    case TABLE_WATER: {
        // Rows were checked when the table was read.
        v->waterKind = r.U8();
        v->waterFlags = r.U8() & 7;
        // Steps over three unread bytes, so the floats start at offset 5 and the names, after 40 +
        // 8 more bytes, at 53.
        r.p += 3;
        // The order of this array is the order of the floats in the row.
        float *fields[10] = {&v->waterAltitude,   &v->waveAmplitude, &v->noiseScale,
                             &v->perturbScale,    &v->perturbSpeed,  &v->patternScale,
                             &v->patternSpeed,    &v->fresnel,       &v->specularStrength,
                             &v->specularSize};
        for (float *field : fields)
            *field = r.F32();
        v->waterColor = r.U32();
        v->surfaceColor = r.U32();
        return Name(tables, r.U16(), &v->waterPatternTexture) &&
               Name(tables, r.U16(), &v->waterPerturbTexture);
    }
    case TABLE_WIND: {
        v->windAzimuth = r.U8() * TWO_PI / 256;
        float elevation = r.U8() * TWO_PI / 256;
        // Angles above a quarter turn become negative: byte 240 is 337.5 degrees and turns into
        // -22.5, while byte 64 stays at 90.
        v->windElevation = elevation > TWO_PI / 4 ? elevation - TWO_PI : elevation;
        v->windGust = Byte256(r);
        // The factor is 1000/256, so byte 255 gives about 996.
        v->windSpeed = r.U8() * 3.90625f;
        return TRUE;
    }
    default:
        FATAL("No valid case for switch variable 'table'");
        return FALSE;
    }
}

// Applies the eight table indexes at r; flags mark the non-zero ones.
BOOL ApplyIndexes(const Tables &tables, Reader &r, EnvValues *v) {
    u16 index[TABLES];
    for (u16 &i : index)
        i = r.U16();
    // One test covers all eight reads, before any index is used.
    if (!r.ok)
        return Fail("short environment row");
    // A local environment arrives as a copy of the global one, so its flags must be cleared before
    // they are gathered.
    v->flags = 0;
    for (unsigned t = 0; t < TABLES; ++t) {
        if (!ApplyRow(tables, t, index[t], v))
            return FALSE;
        // Row 0 is applied like any other but leaves the flag clear, so a zero index marks a
        // component as not set by this environment.
        if (index[t])
            v->flags |= TABLE_FLAGS[t];
    }
    return TRUE;
}

// Checks every row up front, so ApplyRow can later read any row without further tests. The name
// list must be split before this runs.
BOOL ReadTables(ImportState *st, BOOL longSky) {
    Tables &tables = st->tables;
    for (unsigned t = 0; t < TABLES; ++t) {
        Reader r;
        if (!OpenRecord(st, t, &r))
            return Fail("table missing");
        tables.count[t] = r.U16();
        tables.rowBytes[t] = t == TABLE_SKY && longSky ? 16 : ROW_BYTES[t];
        // The rows begin right after the u16 count, which the read above has already passed.
        tables.rows[t] = r.p;
        if (!r.ok || !r.Has((size_t)tables.count[t] * tables.rowBytes[t]))
            return Fail("table runs past its record");
        // Every name of every row must be in the list, whether an environment uses the row or not.
        static const unsigned NAME_AT[TABLES][4] = {{8}, {}, {}, {}, {0}, {1, 3, 5, 7}, {53, 55}, {}};
        // How many entries of each NAME_AT row are real offsets; the zeros that fill the rest must
        // not be taken for offset 0.
        static const unsigned NAME_COUNT[TABLES] = {1, 0, 0, 0, 1, 4, 2, 0};
        for (unsigned i = 0; i < tables.count[t]; ++i)
            for (unsigned k = 0; k < NAME_COUNT[t]; ++k) {
                u16 name = LoadU16Le(r.p + i * tables.rowBytes[t] + NAME_AT[t][k]);
                if (name != ENV_NO_NAME && name >= tables.names.Count())
                    return Fail("name index out of range");
            }
        // Water rows are the only ones with raw floats and a limited kind, so the other tables are
        // done here.
        if (t != TABLE_WATER)
            continue;
        for (unsigned i = 0; i < tables.count[t]; ++i) {
            Reader row{r.p + i * tables.rowBytes[t], r.p + (i + 1) * tables.rowBytes[t]};
            if (row.U8() > 3)
                return Fail("water kind above 3");
            // Skips the flags and the three unread bytes, reaching offset 5, where ApplyRow finds
            // the floats as well.
            row.p += 4;
            for (unsigned f = 0; f < 10; ++f)
                if (!isfinite(row.F32()))
                    return Fail("water number not finite");
        }
    }
    return TRUE;
}

BOOL ReadGlobal(ImportState *st) {
    Reader r;
    if (!OpenRecord(st, TAG_GLOBAL, &r))
        return Fail("global environment missing");
    EnvValues *global = &st->env->global;
    BOOL ok = ApplyIndexes(st->tables, r, global);
    // The global environment counts as having every component, whichever indexes were zero.
    global->flags = ENV_FLAG_ALL;
    global->sunAngle = r.U8() * TWO_PI / 256;
    // EnvRead frees the object after a failure, so a half-filled record with borrowed name
    // pointers must not stay in it.
    if (!ok || !r.ok) {
        // No name of it is interned yet.
        *global = *EnvGetDefaultValues();
        // ApplyIndexes has logged its own reason, so only a missing sun angle is reported here.
        return ok ? Fail("short global environment") : FALSE;
    }
    EnvValuesIntern(global);
    return TRUE;
}

BOOL ReadLocals(ImportState *st) {
    Reader r;
    if (!OpenRecord(st, TAG_LOCALS, &r))
        return Fail("local environments missing");
    unsigned count = r.U16();
    // A local record is 32 bytes: eight u16 indexes, then centre x, centre y, inner and outer
    // radius as four u32.
    if (!r.ok || !r.Has((size_t)count * 32))
        return Fail("local environments run past their record");
    for (unsigned i = 0; i < count; ++i) {
        EnvLocal *local = new EnvLocal();
        PartitionLinkInit(&local->link);
        // The record holds no sun angle, so a local environment keeps the global one from this
        // copy. ReadGlobal must have run before.
        local->values = st->env->global;
        // Taken before the Add below, so it equals the position the environment gets in envArray.
        local->index = st->env->envArray.Count();
        // The copy's names are the global's stored copies; the row's own are interned below.
        BOOL ok = ApplyIndexes(st->tables, r, &local->values);
        local->values.centerX = (float)(int32_t)r.U32();
        local->values.centerY = (float)(int32_t)r.U32();
        float inner = (float)r.U32(), outer = (float)r.U32();
        // Radii are kept squared: 100 is stored as 10000.
        local->values.innerRadiusSq = inner * inner;
        local->values.outerRadiusSq = outer * outer;
        // Nothing of this record is interned yet, so a plain delete is enough. Environments added
        // earlier are left to EnvFree.
        if (!ok) {
            delete local;
            return FALSE;
        }
        EnvValuesIntern(&local->values);
        st->env->envArray.Add(local);
    }
    return TRUE;
}

BOOL ReadTags(ImportState *st) {
    Reader r;
    if (!OpenRecord(st, TAG_TAGS, &r))
        return Fail("tags missing");
    unsigned count = r.U16();
    // A tag is 5 bytes: u16 id, u16 environment, u8 flags.
    if (!r.ok || !r.Has((size_t)count * 5))
        return Fail("tags run past their record");
    EnvElement *env = st->env;
    // Sized once before filling, because the environments keep pointers to these elements and
    // growth could move them.
    env->tags.SetCount(count);
    for (unsigned i = 0; i < count; ++i) {
        EnvTag &tag = env->tags[i];
        tag.tagId = r.U16();
        tag.envIndex = r.U16();
        tag.isTemplate = r.U8() & 1;
        // Relies on ReadLocals having filled envArray.
        if (tag.envIndex != ENV_GLOBAL_INDEX && tag.envIndex >= env->envArray.Count())
            return Fail("tag names no environment");
    }
    // The array is complete: links into it stay valid.
    for (const EnvTag &tag : env->tags) {
        // When several tags name one environment, the last one is the one linked.
        if (tag.envIndex == ENV_GLOBAL_INDEX)
            env->globalTag = &tag;
        else
            env->envArray[tag.envIndex]->tag = &tag;
    }
    return TRUE;
}

BOOL ReadPolygons(ImportState *st, Reader &r) {
    unsigned count = r.U16();
    // A missing count reads as 0 and skips the loop; the return at the end then reports it.
    for (unsigned i = 0; i < count && r.ok; ++i) {
        unsigned n = r.U8();
        unsigned index = r.U16();
        // Each point is two floats, 8 bytes.
        if (!r.ok || !r.Has((size_t)n * 8))
            return Fail("polygons run past their record");
        if (index >= st->env->envArray.Count())
            return Fail("polygon names no environment");
        if (n < 3)
            return Fail("polygon of fewer than 3 points");
        EnvLocal *local = st->env->envArray[index];
        for (unsigned k = 0; k < n; ++k) {
            PolygonPoint point;
            point.x = r.F32();
            point.y = r.F32();
            if (!isfinite(point.x) || !isfinite(point.y))
                return Fail("polygon point not finite");
            local->points.Add(point);
        }
        float mean[2], spread;
        PointsMeanSpread(&local->points, mean, &spread);
        // The circle from ReadLocals is replaced: centre and squared outer radius now come from
        // the points, while the inner radius stays as read.
        local->values.centerX = mean[0];
        local->values.centerY = mean[1];
        local->values.outerRadiusSq = spread;
    }
    return r.ok ? TRUE : Fail("short polygons");
}

BOOL ReadAll(ImportState *st) {
    Reader head{st->cur, st->end};
    u32 signature = head.U32(), version = head.U32();
    if (!head.ok || signature != ENV_SIGNATURE)
        return Fail("signature");
    // The low half of the version must match; a non-zero high half selects the 16-byte sky rows.
    if ((version & 0xFFFF) != ENV_VERSION)
        return Fail("version");
    st->cur = head.p;
    // The order matters beyond the data layout: rows need the tables, locals copy the global
    // environment, and tags index the locals.
    if (!ReadTables(st, (version >> 16) != 0) || !ReadGlobal(st) || !ReadLocals(st) ||
        !ReadTags(st))
        return FALSE;
    unsigned tag = 0;
    u32 length = 0;
    // Read without expecting a given tag, because either the polygons or the end may follow.
    if (!MsChunkReadHeader(MAP_STAGE_BLOAT, &st->cur, st->end, &tag, &length))
        return Fail("end missing");
    if (tag == TAG_POLYGONS) {
        Reader r{st->cur, st->cur + length};
        st->cur += length;
        if (!ReadPolygons(st, r))
            return FALSE;
        if (!MsChunkReadHeader(MAP_STAGE_BLOAT, &st->cur, st->end, &tag, &length))
            return Fail("end missing");
    }
    return tag == MS_CHUNK_TAG_END ? TRUE : Fail("end missing");
}

}  // namespace

EnvElement *EnvRead(const Rect2f *mapRect, u32 bytes, const void *data, const char16_t *names) {
    if (!data)
        return nullptr;
    ImportState st = {};
    // The list is strings back to back, closed by an empty one, and a name's index is its
    // position: "a", "b", "" gives 0 and 1. A null list gives no names.
    for (const char16_t *name = names; name && *name; name += StrLen(name) + 1)
        st.tables.names.Add(name);
    st.env = EnvNew(mapRect);
    st.cur = (const u8 *)data;
    st.end = st.cur + bytes;
    // On success the caller owns the object; a refusal frees everything read so far.
    if (ReadAll(&st))
        return st.env;
    EnvFree(st.env);
    return nullptr;
}
