/*
 * Loads binary effect tables into two shared slots and answers lookups in them by effect key. A
 * load reads the whole file, tests its header, checks the offsets and indices the readers follow,
 * converts the stage arrays in place, and only then publishes the data pointer and opens the
 * textures. Lookups binary-search the sorted effect keys and use the resulting index in the
 * parallel arrays of layer records and entry lists. They rely on the checks made at load, so a new
 * field or reader needs its own test in CheckTable. Slots hold shared pointers, so replacing a
 * table leaves the old one alive for whoever still shares it.
 */
#include "Engine/Model/MdlEffect.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "Base/File/File.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlMtl.h"

namespace {

// Never destroyed: what is left at exit is not closed after the graphics core.
std::shared_ptr<ModelEffectTable> &Slot(unsigned index) {
    // Both slots start with an empty table, so a slot can be dereferenced before any load; a null
    // data member is what says nothing is loaded. The slot is returned by reference so that
    // ModelEffectsClear can swap the table in it.
    static auto *s_slots = new std::shared_ptr<ModelEffectTable>[2]{std::make_shared<ModelEffectTable>(),
                                                                    std::make_shared<ModelEffectTable>()};
    ASSERT(index < 2);
    return s_slots[index];
}
// Rewritten by SetArtRoot once a table has passed validation; a failed load leaves the previous
// value.
char16_t s_artRoot[OS_MAX_PATH];

// Header fields.
enum : unsigned {
    // Byte offsets from the start of the table. Some words are plain counts or flags, the others
    // self-relative offsets to arrays. H_BYTES is the header's size and the lowest target an
    // offset may have.
    H_SIZE_CHECK = 8, H_FLAGS = 12, H_EFFECTS = 16, H_KEYS = 20, H_RECORDS = 28, H_BINARIES = 32,
    H_BINARY_KEYS = 36, H_ENTRIES = 40, H_CONSTANT_NAMES = 48, H_TEXTURES = 52, H_TEXTURE_NAMES = 56,
    H_COLORS = 60, H_COLOR_VALUES = 64, H_VECTORS = 72, H_BYTES = 76,
};
// Seven words: flags, layer count, then offsets to five arrays with one u32 per layer, at 8
// (operations), 12 (texture kinds), 16 (texture indices), 20 (layer flags) and 24 (texArray
// values).
constexpr unsigned RECORD_BYTES = 28;
// Eight words: replacement id or path offset, texture count, offsets to texture kinds and indices,
// parameter count, then offsets to parameter names, kinds and values.
constexpr unsigned ENTRY_BYTES = 32;

// Copies instead of casting, because no check demands that offsets be aligned to four bytes.
u32 Word(const u8 *p) {
    u32 v;
    memcpy(&v, p, 4);
    return v;
}

// The offset counts from the field that holds it, not from the table's start, and is signed: a
// field at 100 holding -20 leads to 80.
const u8 *Rel(const u8 *field) {
    return field + (i32)Word(field);
}

// Stops only at a zero unit, so the string must have passed CCheck::String or its terminator may
// lie outside the table.
std::u16string WideAt(const u8 *p) {
    std::u16string s;
    for (u16 c; memcpy(&c, p, 2), c; p += 2)
        s.push_back((char16_t)c);
    return s;
}

// Bounds of a table being checked: every offset and array the readers follow stays inside, and
// clear of the stage arrays that loading converts in place once they are marked.
class CCheck {
public:
    CCheck(const u8 *base, size_t size) : m_b(base), m_n(size) {}
    // Has no bounds test: the caller must have had at accepted by Rel or Array, or know that it
    // lies in the header.
    u32 W(size_t at) const { return Word(m_b + at); }
    // The target of the self-relative offset at field, past the header, with room for bytes. A
    // stage array itself lies on marked bytes.
    bool Rel(size_t field, u64 bytes, size_t *target, bool stage = false) const {
        // Comparing field with the size first keeps the subtraction from wrapping below zero.
        if (field > m_n || m_n - field < 4 || Marked(field, 4))
            return false;
        // Computed in 64 bits so that a negative or huge offset shows up as out of range instead
        // of wrapping. With 100 bytes, a field at 80 holding 12 gives 92: room for 8 bytes passes,
        // for 9 fails.
        i64 t = (i64)field + (i32)W(field);
        if (t < H_BYTES || (u64)t > m_n || bytes > m_n - (u64)t ||
            (!stage && Marked((size_t)t, bytes)))
            return false;
        *target = (size_t)t;
        return true;
    }
    // The offset of an empty array is never followed.
    bool Array(size_t field, u64 count, size_t *target, bool stage = false) const {
        *target = 0;
        // The 64-bit count keeps the product from wrapping: 0x40000000 elements ask for 4 GiB, not
        // for 0 bytes.
        return !count || Rel(field, 4 * count, target, stage);
    }
    // unit is the character size, 1 or 2 bytes. Reaching the end of the table without a terminator
    // fails, and the terminator itself must also be clear of marked bytes.
    bool String(size_t at, unsigned unit) const {
        for (size_t end = at; end + unit <= m_n; end += unit) {
            // Zeroed first, since a one-byte copy leaves the other byte of c untouched.
            u16 c = 0;
            memcpy(&c, m_b + end, unit);
            if (!c)
                return !Marked(at, end + unit - at);
        }
        return false;
    }
    // The string an array of self-relative offsets names at index.
    bool StringAt(size_t array, u32 index, unsigned unit) const {
        size_t s;
        // index needs no separate limit, as Rel refuses a slot outside the table; this is what
        // bounds arrays that have no count.
        return Rel(array + 4ull * index, 0, &s) && String(s, unit);
    }
    // Bytes no reader may share: running counts of marked bytes.
    void SetStages(const std::vector<u8> &marks) {
        // m_marked[i] counts the marked bytes before i, so one extra element is needed. Marks
        // 0,1,1,0 become 0,0,1,2,2.
        m_marked.assign(marks.size() + 1, 0);
        for (size_t i = 0; i < marks.size(); ++i)
            m_marked[i + 1] = m_marked[i] + marks[i];
    }
    bool Marked(size_t at, u64 bytes) const {
        // A range holds a marked byte exactly when the counts at its two ends differ, whatever its
        // length. Until SetStages runs the counts are empty and nothing is marked. The range must
        // already be known to lie inside the table.
        return !m_marked.empty() && bytes && m_marked[at + bytes] != m_marked[at];
    }
    size_t Size() const { return m_n; }

private:
    const u8 *m_b;
    size_t m_n;
    std::vector<u32> m_marked;
};

// Marks the operation and layer-flag arrays, which loading converts in place. Records may share
// one whole array; any other overlap of a stage array is refused.
bool MarkStageArrays(const CCheck &c, std::vector<u8> *marks) {
    // Runs before SetStages, so the Rel and Array calls here test bounds only; CheckTable repeats
    // them against the marks.
    u32 effects = c.W(H_EFFECTS);
    size_t records;
    if (!c.Array(H_RECORDS, effects, &records))
        return false;
    // Start offset of each stage array, with its byte length and the record field that names it.
    std::map<size_t, std::pair<u64, unsigned>> arrays;
    for (u32 e = 0; e < effects; ++e) {
        size_t rec;
        if (!c.Rel(records + 4ull * e, RECORD_BYTES, &rec))
            return false;
        u64 bytes = 4ull * c.W(rec + 4);
        // The operations at 8 and the layer flags at 20, the two arrays ConvertLayers writes back.
        for (unsigned field : {8u, 20u}) {
            size_t at;
            if (!c.Array(rec + field, bytes / 4, &at))
                return false;
            if (!bytes)
                continue;
            auto [it, fresh] = arrays.try_emplace(at, bytes, field);
            if (!fresh) {
                // The same start is accepted only with the same length and the same field: an
                // array used both as operations and as flags would need two different conversions.
                if (it->second != std::make_pair(bytes, field))
                    return false;
                continue;
            }
            // Catches partial overlap: after an array at 200 of 8 bytes, one at 204 finds its
            // first byte taken and is refused.
            for (size_t i = at; i < at + bytes; ++i) {
                if ((*marks)[i])
                    return false;
                (*marks)[i] = 1;
            }
        }
    }
    return true;
}

bool Ascending(const CCheck &c, size_t at, u32 count) {
    // Equal neighbours pass, as do arrays of no or one element. With duplicates the lower-bound
    // searches settle on the first.
    for (u32 i = 1; i < count; ++i)
        if (c.W(at + 4ull * i) < c.W(at + 4ull * (i - 1)))
            return false;
    return true;
}

// Everything the readers and the material builders follow, checked once.
bool CheckTable(const u8 *b, size_t n) {
    // Everything below reads header words without a bounds test, so a whole header must be there.
    if (n < H_BYTES)
        return false;
    CCheck c(b, n);
    std::vector<u8> marks(n);
    if (!MarkStageArrays(c, &marks))
        return false;
    // From here on Rel, Array and String also refuse whatever touches a stage array, so the marks
    // must be complete first.
    c.SetStages(marks);
    u32 flags = c.W(H_FLAGS), effects = c.W(H_EFFECTS), binaries = c.W(H_BINARIES);
    u32 textures = c.W(H_TEXTURES), colors = c.W(H_COLORS);
    bool ids = flags & MMET_FLAG_FILE_IDS;
    size_t keys, records, binKeys, entries, texNames, colorValues;
    if (!c.Array(H_KEYS, effects, &keys) || !c.Array(H_RECORDS, effects, &records) ||
        !c.Array(H_BINARY_KEYS, binaries, &binKeys) || !c.Array(H_ENTRIES, effects, &entries) ||
        !c.Array(H_TEXTURE_NAMES, textures, &texNames) || !c.Array(H_COLOR_VALUES, colors, &colorValues) ||
        !Ascending(c, keys, effects))
        return false;
    // The constant names and vectors have no count: followed (and checked) only by a parameter.
    size_t names = 0, vectors = 0;
    // Path keys are checked as strings, file ids for ascending order, which the search in
    // ModelEffectsFindEntry depends on.
    if (!ids)
        for (u32 i = 0; i < binaries; ++i)
            if (!c.StringAt(binKeys, i, 2))
                return false;
    for (u32 i = 0; ids && i + 1 < binaries; ++i)
        if (c.W(binKeys + 4ull * i) > c.W(binKeys + 4ull * i + 4))
            return false;
    for (u32 i = 0; !ids && i < textures; ++i)
        if (!c.StringAt(texNames, i, 2))
            return false;
    // File ids become archive paths: only ids a path can name.
    for (u32 i = 0; ids && i < textures; ++i) {
        u32 id = c.W(texNames + 4ull * i);
        if (!id || id > FILE_MAX_PATH_ID)
            return false;
    }
    for (u32 e = 0; e < effects; ++e) {
        size_t rec, op, type, index, lf, arr;
        if (!c.Rel(records + 4ull * e, RECORD_BYTES, &rec))
            return false;
        u32 layers = c.W(rec + 4);
        // The final true lets the two stage arrays lie on their own marks; the other three must
        // stay clear of them.
        if (!c.Array(rec + 8, layers, &op, true) || !c.Array(rec + 12, layers, &type) ||
            !c.Array(rec + 16, layers, &index) || !c.Array(rec + 20, layers, &lf, true) ||
            !c.Array(rec + 24, layers, &arr))
            return false;
        for (u32 l = 0; l < layers; ++l) {
            u32 t = c.W(type + 4ull * l), i = c.W(index + 4ull * l);
            // Colour and table indices are bounded here because ModelEffectsFindLayerEffect uses
            // them unchecked on the colors and textures vectors.
            if (t > MMET_TEX_NONE || (t == MMET_TEX_COLOR && i >= colors) ||
                (t == MMET_TEX_TABLE && i >= textures) || (i32)c.W(arr + 4ull * l) < -3)
                return false;
        }
        size_t list;
        // Each effect has one entry for every compiled material, in the order of the binary keys,
        // so the list must hold all of them.
        if (!c.Rel(entries + 4ull * e, (u64)ENTRY_BYTES * binaries, &list))
            return false;
        for (u32 m = 0; m < binaries; ++m) {
            size_t ent = list + (size_t)ENTRY_BYTES * m, types, idx, pn, pk, pv, s;
            if (!ids && (!c.Rel(ent, 0, &s) || !c.String(s, 2)))
                return false;
            // Unlike a texture id, an entry's id may be 0.
            if (ids && c.W(ent) > FILE_MAX_PATH_ID)  // 0: no replacement
                return false;
            u32 texCount = c.W(ent + 4), params = c.W(ent + 16);
            if (!c.Array(ent + 8, texCount, &types) || !c.Array(ent + 12, texCount, &idx) ||
                !c.Array(ent + 20, params, &pn) || !c.Array(ent + 24, params, &pk) ||
                !c.Array(ent + 28, params, &pv))
                return false;
            for (u32 t = 0; t < texCount; ++t) {
                // Entries accept no colour kind, and only a table texture's index is held below
                // the table's texture count.
                u32 type = c.W(types + 4ull * t);
                if ((type != MMET_TEX_TABLE && type != MMET_TEX_MODEL) ||
                    (type == MMET_TEX_TABLE && c.W(idx + 4ull * t) >= textures))
                    return false;
            }
            for (u32 p = 0; p < params; ++p) {
                if (c.W(pk + 4ull * p) != MMET_PARAM_CONSTANT)
                    continue;
                // Resolved at the first constant parameter. Zero can stand for "not yet resolved"
                // because Rel never yields a target inside the header.
                if (!names && (!c.Rel(H_CONSTANT_NAMES, 0, &names) || !c.Rel(H_VECTORS, 0, &vectors)))
                    return false;
                // Vectors are 16 bytes each. The 64-bit product keeps a large index from wrapping
                // back into range.
                u64 vector = vectors + 16ull * c.W(pv + 4ull * p);
                if (!c.StringAt(names, c.W(pn + 4ull * p), 1) || vector + 16 > c.Size() ||
                    c.Marked((size_t)vector, 16))
                    return false;
            }
        }
    }
    return true;
}

// Stage arrays of the layer records into the graphics core's values, each array once (records
// may share them).
bool ConvertLayers(u8 *b) {
    // Array addresses met so far; a shared array converted a second time would have its already
    // converted values taken as file values.
    std::set<const u8 *> done;
    u32 effects = Word(b + H_EFFECTS);
    u8 *records = const_cast<u8 *>(Rel(b + H_RECORDS));
    for (u32 e = 0; e < effects; ++e) {
        u8 *rec = const_cast<u8 *>(Rel(records + 4ull * e));
        u32 layers = Word(rec + 4);
        if (!layers)
            continue;
        // Operations, layer flags and texArray values. Only the first two are written back below,
        // as only they were marked.
        u8 *arrays[3] = {const_cast<u8 *>(Rel(rec + 8)), const_cast<u8 *>(Rel(rec + 20)),
                         const_cast<u8 *>(Rel(rec + 24))};
        // Working copies give the conversion aligned words, which the table's own bytes do not
        // guarantee.
        std::vector<u32> values[3];
        for (int a = 0; a < 3; ++a) {
            values[a].resize(layers);
            memcpy(values[a].data(), arrays[a], 4ull * layers);
        }
        bool fresh[3];
        for (int a = 0; a < 3; ++a)
            fresh[a] = done.insert(arrays[a]).second;
        // A null array tells the conversion that this one is already done. A failure may leave
        // earlier records converted, so the bytes are then of no further use.
        if (!IMdlConvertEffectStages(layers, fresh[0] ? values[0].data() : nullptr,
                                     fresh[1] ? values[1].data() : nullptr,
                                     reinterpret_cast<i32 *>(values[2].data())))
            return false;
        for (int a = 0; a < 2; ++a)
            if (fresh[a])
                memcpy(arrays[a], values[a].data(), 4ull * layers);
    }
    return true;
}

// Unset, there is no art root: path-keyed tables then find nothing.
bool HeaderOk(const std::vector<u8> &b) {
    // The size test comes first, so that the words at 4 and 8 can be read. The stored size must be
    // strictly below the byte count.
    return b.size() > 12 && !memcmp(b.data(), "MMET", 4) && Word(b.data() + 4) == 1 &&
           Word(b.data() + H_SIZE_CHECK) < b.size();
}

void SetArtRoot() {
    const char *env = getenv("ArtRoot");
    // A failed conversion also empties the root, so no partial path is left in it.
    if (!env || !*env || !OsStrFromUtf8Strict(s_artRoot, env, OS_MAX_PATH))
        s_artRoot[0] = 0;
}

// The key's index, or -1.
int FindKey(const u8 *d, u32 key) {
    // Lower bound: lo ends at the first key not below the wanted one. In keys 10, 20, 30, looking
    // for 20 ends at index 1; looking for 25 ends at 2, where 30 differs, giving -1.
    const u8 *keys = Rel(d + H_KEYS);
    u32 lo = 0, hi = Word(d + H_EFFECTS);
    while (lo < hi) {
        u32 mid = lo + (hi - lo) / 2;
        if (Word(keys + 4ull * mid) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < Word(d + H_EFFECTS) && Word(keys + 4ull * lo) == key ? (int)lo : -1;
}

const u8 *Record(const u8 *d, int index) {
    // Two steps: the header leads to an array of offsets, and each of those is relative to its own
    // slot.
    return Rel(Rel(d + H_RECORDS) + 4ull * index);
}

}  // namespace

ModelEffectTable::~ModelEffectTable() {
    // Null handles stand for textures that were not opened and are skipped.
    for (HGrTexture t : textures)
        if (t)
            HandleClose(t);
    for (HGrTexture t : colors)
        if (t)
            HandleClose(t);
}

ModelEffectTable *ModelEffectsGetTable(unsigned index) {
    // The raw pointer holds no reference: after the slot is cleared it may dangle. Code that keeps
    // a table must use ModelEffectsShareTable.
    return Slot(index).get();
}

std::shared_ptr<const ModelEffectTable> ModelEffectsShareTable(unsigned index) {
    return Slot(index);
}

const char16_t *ModelEffectsGetArtRoot() {
    // Returns the shared buffer, not a copy, so the next successful load can change the text
    // behind the pointer.
    return s_artRoot;
}

u32 ModelEffectsWord(const u8 *array, unsigned index) {
    return Word(array + 4ull * index);
}

u32 ModelEffectsTextureCount(const u8 *data) {
    return Word(data + H_TEXTURES);
}

u32 ModelEffectsColorCount(const u8 *data) {
    return Word(data + H_COLORS);
}

u32 ModelEffectsFlags(const ModelEffectTable *table) {
    return table->data ? Word(table->data + H_FLAGS) : 0;
}

BOOL ModelEffectsReadFile(const char16_t *path, std::vector<u8> *buffer, const u8 **data) {
    ASSERT(path && "filename");
    ASSERT(buffer && "dataBuffer");
    ASSERT(data && "data");
    *data = nullptr;
    HFile file = FileOpen(path, FILE_OPEN_READ | FILE_OPEN_READ_ONLY, nullptr);
    if (!file)
        return FALSE;
    unsigned bytes = 0;
    const void *content = FileRead(file, &bytes);
    if (content) {
        const u8 *p = static_cast<const u8 *>(content);
        // Appends, while the header is tested at the buffer's start: pass an empty buffer. The
        // bytes are copied before the file's data is released.
        buffer->insert(buffer->end(), p, p + bytes);
        FileReleaseData(file, content);
    }
    HandleClose(file);
    // Also covers a failed read, which leaves an empty buffer too short for a header.
    if (!HeaderOk(*buffer))
        return FALSE;
    *data = buffer->data();
    return TRUE;
}

BOOL ModelEffectsValidate(std::vector<u8> *bytes) {
    // The check keeps every stage array clear of what the readers follow: converting changes nothing
    // it approved.
    return HeaderOk(*bytes) && CheckTable(bytes->data(), bytes->size()) && ConvertLayers(bytes->data());
}

void ModelEffectsClear(unsigned index) {
    // The slot gives up its reference before the flush, so that a material set freed there can be
    // the table's last user.
    Slot(index) = std::make_shared<ModelEffectTable>();
    MdlMtlSetFlushAll();
}

BOOL ModelEffectsInitialize(unsigned index, const char16_t *path) {
    // Clearing replaces the table object, so the pointer must be fetched afterwards.
    ModelEffectsClear(index);
    ModelEffectTable *table = ModelEffectsGetTable(index);
    const u8 *data = nullptr;
    if (!ModelEffectsReadFile(path, &table->bytes, &data) || !ModelEffectsValidate(&table->bytes)) {
        char16_t display[OS_MAX_PATH];
        FileDisplayNameInit(display, OS_MAX_PATH, path);
        LogMsg(LOG_TYPE_ERROR, "ModelEffectsInitialize() failed on file '%S'", display);
        table->bytes.clear();
        return FALSE;
    }
    // Set only after validation, so a failed table still reads as not loaded. It points into
    // table->bytes, which must not be resized from now on.
    table->data = data;
    SetArtRoot();
    bool ids = Word(data + H_FLAGS) & MMET_FLAG_FILE_IDS;
    const u8 *names = Rel(data + H_TEXTURE_NAMES);
    // Pushes one handle per name, null ones included: layers index textures by position, and a
    // skipped name would shift all later ones.
    for (u32 i = 0; i < Word(data + H_TEXTURES); ++i) {
        char16_t name[OS_MAX_PATH];
        if (ids) {
            FileMakeArchivePath(Word(names + 4ull * i), name);
        } else if (s_artRoot[0]) {
            StrCopy(name, s_artRoot, OS_MAX_PATH);
            // Nothing is put between root and name, so the root must bring its own trailing
            // separator.
            std::u16string rest = WideAt(Rel(names + 4ull * i));
            StrCopy(name + StrLen(name), rest.c_str(), OS_MAX_PATH - StrLen(name));
        } else {
            // Without an art root the name leads nowhere: layers draw without the texture.
            table->textures.push_back(nullptr);
            continue;
        }
        table->textures.push_back(GrTextureCreateFromFile(name, 0));
    }
    const u8 *colors = Rel(data + H_COLOR_VALUES);
    for (u32 i = 0; i < Word(data + H_COLORS); ++i) {
        u32 argb = Word(colors + 4ull * i);
        table->colors.push_back(GrBuildSolidColorTexture(&argb));
    }
    return TRUE;
}

void ModelEffectsLoadAll(u32 fileId, const char16_t *path) {
    // Both are cleared up front so that a slot given no source ends up empty. The loads are
    // independent: if the first fails, the second is still tried.
    ModelEffectsClear(0);
    ModelEffectsClear(1);
    if (fileId) {
        char16_t name[3];
        FileMakeArchivePath(fileId, name);
        ModelEffectsInitialize(0, name);
    }
    if (path)
        ModelEffectsInitialize(1, path);
}

BOOL ModelEffectsHasKey(const ModelEffectTable *table, u32 key) {
    return table->data && FindKey(table->data, key) >= 0;
}

BOOL ModelEffectsGetLayerFlags(const ModelEffectTable *table, u32 key, u32 *effectFlags) {
    // An empty table and a missing key look the same to the caller, and *effectFlags is left
    // untouched in both cases.
    int index = table->data ? FindKey(table->data, key) : -1;
    if (index < 0)
        return FALSE;
    *effectFlags = Word(Record(table->data, index));
    return TRUE;
}

BOOL ModelEffectsFindLayerEffect(const ModelEffectTable *table, u32 key, unsigned *layerCount,
                                 HGrTexture *textures, unsigned *ops, u32 *texFlags, int *texArray,
                                 int *texTransform, unsigned transformIndex, u32 *instanceFlags,
                                 u32 *effectFlags) {
    ASSERT(table && "effectTable");
    int index = table->data ? FindKey(table->data, key) : -1;
    if (index < 0)
        return FALSE;
    const u8 *rec = Record(table->data, index);
    u32 flags = Word(rec), layers = Word(rec + 4);
    const u8 *op = Rel(rec + 8), *type = Rel(rec + 12), *texIndex = Rel(rec + 16),
             *lf = Rel(rec + 20), *arr = Rel(rec + 24);
    // Layers beyond the limit are dropped without an error: starting at 14, an effect of 4 layers
    // fills 14 and 15 only. The instance flags below are raised all the same.
    for (u32 l = 0; l < layers && *layerCount < MDLEXP_MAX_MTL_SHADERS; ++l) {
        unsigned at = (*layerCount)++;
        u32 i = Word(texIndex + 4ull * l);
        switch (Word(type + 4ull * l)) {
        case MMET_TEX_COLOR: textures[at] = table->colors[i]; break;
        case MMET_TEX_TABLE: textures[at] = table->textures[i]; break;
        default: textures[at] = nullptr; break;
        }
        // Operations and layer flags were converted at load and are passed on as they are.
        ops[at] = Word(op + 4ull * l);
        texFlags[at] = Word(lf + 4ull * l);
        texArray[at] = (i32)Word(arr + 4ull * l);
        texTransform[at] = (flags & MMET_EFFECT_PROJECTION) ? (int)transformIndex : 0;
    }
    if (flags & MMET_EFFECT_SUBMODEL_COLOR)
        *instanceFlags |= MDL_INSTANCE_FLAG_SUBMODEL_COLOR;
    if (flags & MMET_EFFECT_PROJECTION)
        *instanceFlags |= MDL_INSTANCE_FLAG_PROJECTION;
    if (effectFlags)
        *effectFlags = flags;
    return TRUE;
}

const u8 *ModelEffectsFindEntry(const ModelEffectTable *table, u32 key, u32 fileId,
                                const char16_t *path) {
    const u8 *d = table->data;
    int index = d ? FindKey(d, key) : -1;
    if (index < 0)
        return nullptr;
    const u8 *keys = Rel(d + H_BINARY_KEYS);
    u32 count = Word(d + H_BINARIES);
    bool ids = Word(d + H_FLAGS) & MMET_FLAG_FILE_IDS;
    // Tables keyed by path cannot use fileId, so without a path there is nothing to look for.
    if (!ids && !path)
        return nullptr;
    // Lower bound over the ascending keys (paths in case-insensitive order), then an exact match.
    auto less = [&](u32 i) {
        if (ids)
            return Word(keys + 4ull * i) < fileId;
        return StrCmpI(WideAt(Rel(keys + 4ull * i)).c_str(), path) < 0;
    };
    u32 lo = 0, hi = count;
    while (lo < hi) {
        u32 mid = lo + (hi - lo) / 2;
        if (less(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo >= count)
        return nullptr;
    // The search ignores case but this comparison does not: a path differing only in case is found
    // by the search and then rejected, hence the lower-case rule.
    bool equal = ids ? Word(keys + 4ull * lo) == fileId : WideAt(Rel(keys + 4ull * lo)) == path;
    if (!equal)
        return nullptr;
    const u8 *list = Rel(Rel(d + H_ENTRIES) + 4ull * index);
    // lo is both the key's index and the entry's place in the effect's list: key 5 gives byte 160.
    return list + (size_t)ENTRY_BYTES * lo;
}

ModelEffectEntry ModelEffectsReadEntry(const ModelEffectTable *table, const u8 *entry) {
    // Zeroed, so that of fileId and path the one the table does not use stays 0 or empty. The path
    // is copied, but the array pointers lead into the table and last only as long as it does.
    ModelEffectEntry e{};
    if (ModelEffectsFlags(table) & MMET_FLAG_FILE_IDS)
        e.fileId = Word(entry);
    else
        e.path = WideAt(Rel(entry));
    e.texCount = Word(entry + 4);
    // Read an array only when its count is non-zero: the offset of an empty array is not checked
    // and may lead anywhere.
    e.texTypes = Rel(entry + 8);
    e.texIndex = Rel(entry + 12);
    e.paramCount = Word(entry + 16);
    e.paramNames = Rel(entry + 20);
    e.paramKinds = Rel(entry + 24);
    e.paramValues = Rel(entry + 28);
    return e;
}

const char *ModelEffectsConstantName(const ModelEffectTable *table, u32 index) {
    // The names have no stored count, so index must come from a constant parameter of a validated
    // entry.
    return reinterpret_cast<const char *>(Rel(Rel(table->data + H_CONSTANT_NAMES) + 4ull * index));
}

void ModelEffectsVector(const ModelEffectTable *table, u32 index, float value[4]) {
    // Four floats from byte 16 * index of the vectors, so index 3 reads bytes 48 to 63. As with
    // the names, only indices of constant parameters were checked.
    memcpy(value, Rel(table->data + H_VECTORS) + 16ull * index, 16);
}
