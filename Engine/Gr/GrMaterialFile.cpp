// Compiled material data: the header, fixed-function layer and back-end chunks, the shared data
// record per file name or blob, background loading and binding. The bytes come from files and the
// file servers: every size, offset, count and index is checked before use, and a material whose
// data do not hold up is invalid (never drawn) with a log line naming the file.
#include <bit>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/MemHash.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrMaterialInt.h"

namespace {

// Turns compiled material data into materials that can draw. Data records are shared per file name
// or per equal blob; a file's record is read in the background through the pending list, while a
// blob's record holds its bytes from the start. Shaders keep a reference on a record and read its
// chunks through FindChunk, the layer chunk being parsed once and cached. GrMaterialBind joins
// material, shader and record: it must run once per material, after creation, and it alone decides
// whether the data's header, counts and layers fit what the caller supplied. Later pass queries
// replan from the cached layers and swap layer numbers for real indices.
constexpr u32 CHUNK_GRMT = GrMaterialChunkId("GRMT");
constexpr u32 CHUNK_GRSN = GrMaterialChunkId("GRSN");
constexpr u32 MMAT_VERSION = 4;
constexpr u32 MMAT_HEADER_BYTES = 8;
// Four single bytes, two 16-bit words and four 32-bit texture masks: 4 + 4 + 16 = 24.
// GrMaterialBind reads exactly this much, so a shorter payload is refused first.
constexpr u32 GRMT_BYTES = 24;
// Number of parallel per-layer arrays; the chunk starts with the layer count and then one offset
// word per array, 4 + 4 * 5 = 24 bytes at least.
constexpr u32 GRSN_ARRAYS = 5;
constexpr unsigned FULL_CAPACITY = 7;  // the most records a back end asks for
// Sizes the counts array in CheckLayers, which the planner indexes by pass number.
constexpr unsigned MAX_PASSES = 64;
constexpr u32 INVALID_BINARY_FLAGS = 0x718418;

}  // namespace

// One file being loaded; it stays in the name table as long as its data record lives, found or not.
class CGrMaterialFile {
public:
    CGrMaterialFile(const char16_t *name, CGrMaterialFileData *data) : m_name(StrDup(name)), m_data(data) {
        FileDisplayNameInit(m_displayName, arrsize(m_displayName), name);
    }
    // Runs from the destructor of the data record, which owns this object.
    ~CGrMaterialFile();
    // TRUE: loaded or still loading; FALSE: failed.
    BOOL Poll(BOOL wait);

    // Own copy of the name, and the key that lookups in s_files compare against; freed in the
    // destructor.
    char16_t *m_name;
    char16_t m_displayName[260];
    // Open only between the first Poll that opens the file and the Poll that reads it.
    HFile m_file = nullptr;
    // Back pointer without a reference: the data record owns this object through m_record, so
    // counting here would make a cycle.
    CGrMaterialFileData *m_data;
    THashLink<CGrMaterialFile> m_hashLink;
    // Being linked here is the load state itself: linked means still to be read, unlinked means
    // finished, whether or not data arrived.
    TLink<CGrMaterialFile> m_pendingLink;
};

namespace {

// Lookup by file name; entries leave in the destructor, so a name that could not be opened is
// still found here.
THashTableDecl<CGrMaterialFile, CGrMaterialFile, LINK_OFFSET(CGrMaterialFile, m_hashLink)> s_files;
TList<CGrMaterialFile> s_pending(LINK_OFFSET(CGrMaterialFile, m_pendingLink));
// Blob records by content hash; file records are not entered here, so a file and a blob with equal
// bytes stay separate.
THashTableDecl<CGrMaterialFileData, CGrMaterialFileData, LINK_OFFSET(CGrMaterialFileData, m_link)> s_blobs;

bool IsPending(const CGrMaterialFile *file) {
    return file->m_pendingLink.IsLinked();
}

void LeavePending(CGrMaterialFile *file) {
    file->m_pendingLink.Unlink();
}

// Copies the bytes, so the caller may release its buffer at once. The reference taken here belongs
// to the caller; the data record gives it back in its destructor.
CGrShaderData *RawData(const void *bytes, u32 count) {
    CGrShaderData *data = new CGrShaderData(CGrShaderData::RAW);
    data->AddRef();
    data->m_bytes.assign((const u8 *)bytes, (const u8 *)bytes + count);
    return data;
}

// Answers NULL when the header holds up, otherwise the reason as text. The length test comes first
// because the signature and version together read 8 bytes.
const char *CheckHeader(const u8 *bytes, u32 count) {
    if (!bytes || count < MMAT_HEADER_BYTES)
        return "No or insufficient data";
    if (memcmp(bytes, "MMAT", 4))
        return "Incorrect signature";
    if (LoadU32Le(bytes + 4) != MMAT_VERSION)
        return "Incorrect version";
    return nullptr;
}

// The name binding messages show.
const char16_t *MessageName(CGrMaterialFileData *data) {
    const char16_t *name = data->Name();
    return name ? name : u"(embedded)";
}

// Expects a material whose shader is a CGrShaderBinary, since the name for the message is reached
// through the shader's data record.
void Invalid(CGrMaterial *material, const char *reason) {
    material->m_valid = FALSE;
    LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, u"Material '%s' is not usable: %S",
                    MessageName(static_cast<CGrShaderBinary *>(material->m_shader)->m_fileData), reason);
}

}  // namespace

// Takes the object out of both containers before its memory goes, since the links are members and
// a table or list still holding them would point into freed memory.
CGrMaterialFile::~CGrMaterialFile() {
    if (s_files.IsLinked(this))
        s_files.Remove(this);
    LeavePending(this);
    if (m_file)
        HandleClose(m_file);
    FREE(m_name);
}

// Moves one load forward as far as it can. TRUE does not prove that data arrived: a bad header, or
// an archive name that did not open, also answers TRUE with the record's data left empty, so
// callers look at the data itself. With wait set, the file has always left the pending list on
// return.
BOOL CGrMaterialFile::Poll(BOOL wait) {
    if (!IsPending(this))
        return TRUE;
    if (!m_file) {
        m_file = FileOpen(m_name, FILE_OPEN_READ, nullptr);
        if (!m_file) {
            // Leaving the list makes the failure final: later calls return at the top and do not
            // try to open the name again.
            LeavePending(this);
            // An archive file may still arrive from the file servers: no message for it.
            if (ExtractArchiveFileId(m_name, nullptr))
                return TRUE;
            LogMsg(LOG_TYPE_ERROR, u"Material '%s' file not found", m_name);
            return FALSE;
        }
    }
    // The handle stays open and the file stays pending, so the next Poll resumes here instead of
    // opening again.
    if (!wait && !FileIsReady(m_file))
        return TRUE;
    unsigned bytes = 0;
    const void *data = FileRead(m_file, &bytes);
    if (const char *reason = CheckHeader((const u8 *)data, bytes))
        LogMsg(LOG_TYPE_ERROR, "Failed to load material from '%S': %s", m_displayName, reason);
    else if (!m_data->m_data)
        m_data->m_data = RawData(data, bytes);
    // Released only after RawData has copied the bytes, and also when the header was refused.
    if (data)
        FileReleaseData(m_file, data);
    HandleClose(m_file);
    m_file = nullptr;
    LeavePending(this);
    return TRUE;
}

// ---- the shared data record ----------------------------------------------------------------------

CGrMaterialFileData::~CGrMaterialFileData() {
    if (s_blobs.IsLinked(this))
        s_blobs.Remove(this);
    // Deleting the name record also unlinks it from s_files and s_pending, so neither a lookup nor
    // GrMaterialPollFiles can reach this data afterwards.
    delete m_record;
    if (m_data)
        m_data->Release();
}

// May block: a set m_file means the load is still running, and Poll(TRUE) finishes it here. NULL
// means that no usable data came. The vector belongs to the record.
const std::vector<u8> *CGrMaterialFileData::GetData() {
    if (m_file) {
        CGrMaterialFile *file = m_file;
        file->Poll(TRUE);
        // Read or failed: either way nothing is left to wait for.
        m_file = nullptr;
    }
    return m_data ? &m_data->m_bytes : nullptr;
}

// Answers a pointer to the chunk's id word, so the payload starts 8 bytes further on; payloadBytes
// is written only when the chunk is found. The pointer lasts as long as the record's data. Can
// block through GetData.
const u8 *CGrMaterialFileData::FindChunk(u32 id, u32 *payloadBytes) {
    const std::vector<u8> *data = GetData();
    // Blobs were never checked like files: check the header here for both.
    if (!data || data->size() <= 15 || CheckHeader(data->data(), (u32)data->size()))
        return nullptr;
    const u8 *bytes = data->data();
    size_t size = data->size();
    // The payload check below keeps at from passing size, so the unsigned size - at cannot wrap.
    // With 40 bytes, a chunk at 8 with payload 24 moves at to 40 and ends the walk; a payload of
    // 25 exceeds 40 - 8 - 8 and ends it as broken.
    for (size_t at = MMAT_HEADER_BYTES; size - at >= 8;) {
        u32 chunkId = LoadU32Le(bytes + at);
        u32 payload = LoadU32Le(bytes + at + 4);
        if (payload > size - at - 8)
            return nullptr;  // a chunk running past the end ends the walk
        if (chunkId == id) {
            *payloadBytes = payload;
            return bytes + at;
        }
        at += 8 + (size_t)payload;
    }
    return nullptr;
}

// FindChunk stops at the first match and would not notice damage behind it, so this walks the
// whole data once for binding.
BOOL CGrMaterialFileData::ChunksIntact() {
    const std::vector<u8> *data = GetData();
    if (!data || data->size() < MMAT_HEADER_BYTES)
        return FALSE;
    size_t size = data->size(), at = MMAT_HEADER_BYTES;
    while (size - at >= 8) {
        u32 payload = LoadU32Le(data->data() + at + 4);
        if (payload > size - at - 8)
            return FALSE;
        at += 8 + (size_t)payload;
    }
    // Chunks must end exactly at the end: 1 to 7 leftover bytes are too few for another chunk
    // header and count as damage.
    return at == size;
}

const char16_t *CGrMaterialFileData::Name() const {
    return m_record ? m_record->m_displayName : nullptr;
}

// Parses on the first call and keeps the outcome, good or bad, so repeated pass queries cost
// nothing and get the same fault again. When it answers NULL, the partly filled m_layers must not
// be used.
const CGrMaterialFileData::Layers *CGrMaterialFileData::GetLayers(const char **fault) {
    if (!m_layersParsed) {
        m_layersParsed = TRUE;
        u32 payload = 0;
        const u8 *chunk = FindChunk(CHUNK_GRSN, &payload);
        const u8 *p = chunk ? chunk + 8 : nullptr;
        Layers &l = m_layers;
        if (!chunk) {
            m_layersFault = "no layer chunk";
        } else if (payload < 4 + 4 * GRSN_ARRAYS) {
            m_layersFault = "layer chunk too small";
        } else if ((l.count = LoadU32Le(p)) == 0 || l.count > GR_PLAN_MAX_LAYERS) {
            m_layersFault = "layer count of 0 or above 32";
        } else {
            const u8 *array[GRSN_ARRAYS];
            for (u32 a = 0; a < GRSN_ARRAYS && !m_layersFault; ++a) {
                u32 wordAt = 4 + 4 * a;
                // Each offset is signed and counts from its own word, not from the chunk start.
                // For array 0 the word is at 4, so an offset of 20 gives start 24, just behind the
                // offset words; two layers then need a payload of 32 bytes. The 64-bit sum keeps a
                // huge offset from wrapping past the range check.
                i64 start = (i64)wordAt + (i32)LoadU32Le(p + wordAt);
                if (start < 0 || start + 4 * (i64)l.count > (i64)payload)
                    m_layersFault = "layer array outside its chunk";
                else
                    array[a] = p + start;
            }
            for (unsigned i = 0; i < l.count && !m_layersFault; ++i) {
                // The arrays come in the order operation, texture array, texture transform, flags,
                // texture. Operations and flags are translated here once, so the planner sees only
                // the engine's own codes.
                l.op.push_back(GrMaterialFileOp(LoadU32Le(array[0] + 4 * i)));
                i32 texArray = (i32)LoadU32Le(array[1] + 4 * i);
                l.texArray.push_back(texArray < -3 ? -2 : texArray);
                l.texTransform.push_back((i32)LoadU32Le(array[2] + 4 * i));
                l.flags.push_back(GrMaterialFileFlags(LoadU32Le(array[3] + 4 * i)));
                l.texture.push_back((i32)LoadU32Le(array[4] + 4 * i));
            }
        }
    }
    *fault = m_layersFault;
    return m_layersFault ? nullptr : &m_layers;
}

// ---- the binary shader ---------------------------------------------------------------------------

CGrShaderBinary::CGrShaderBinary(CGrMaterialFileData *fileData, unsigned texTransformCount,
                                 const u32 *texTransform, u32 flags)
    : CGrShader(BINARY), m_fileData(fileData), m_texTransform(texTransform, texTransform + texTransformCount) {
    // Keeps the shared record, and with it the bytes and parsed layers, alive as long as this
    // shader.
    m_fileData->AddRef();
    m_flags = flags;
}

CGrShaderBinary::~CGrShaderBinary() {
    m_fileData->Release();
}

u32 CGrShaderBinary::GetTextureMask(unsigned usage) {
    // The masks are filled in by GrMaterialBind; the & 3 keeps the index inside the four entries.
    return m_fileData->m_textureMask[usage & 3];
}

// Hashes the record's address rather than its bytes, which is enough because equal files and equal
// blobs already share one record. It must cover nothing that Equals ignores, or equal shaders
// would land under different hashes.
u32 CGrShaderBinary::Hash() const {
    u32 hash = MemHashContinue(m_flags & GR_SHADER_IDENTITY_BITS, &m_fileData, sizeof(m_fileData));
    return m_texTransform.empty()
               ? hash
               : MemHashContinue(hash, m_texTransform.data(), (unsigned)(m_texTransform.size() * sizeof(u32)));
}

bool CGrShaderBinary::Equals(const CGrShader *other) const {
    if (other->m_kind != m_kind ||
        (other->m_flags & GR_SHADER_IDENTITY_BITS) != (m_flags & GR_SHADER_IDENTITY_BITS))
        return false;
    const CGrShaderBinary *o = static_cast<const CGrShaderBinary *>(other);
    return o->m_fileData == m_fileData && o->m_texTransform == m_texTransform;
}

// Plans one pass and then replaces layer numbers with the data's indices. On entry
// stageCount[pass] is the room in records, on success the number written, terminator included.
// FALSE can leave records partly rewritten.
BOOL CGrShaderBinary::GetPassStages(unsigned pass, unsigned stageCount[], GrStageDef *records,
                                    BOOL *lastPass) {
    const char *fault = nullptr;
    const CGrMaterialFileData::Layers *l = m_fileData->GetLayers(&fault);
    if (!l)
        return FALSE;
    if (!GrStagePlan(l->count, l->op.data(), l->flags.data(), pass, stageCount, records, lastPass, &fault))
        return FALSE;
    unsigned count = stageCount[pass];
    GrShaderCompleteArgs(records, count);
    // s + 1 < count leaves the terminator record alone, and also handles a count of 0 without
    // wrapping.
    for (unsigned s = 0; s + 1 < count; ++s) {
        GrStageDef &r = records[s];
        if (r.texture < 0)
            continue;
        // The planner stores the layer number in the texture field. For layer 2 with texture 0 and
        // transform index 1, and a caller's list of {5, 9}, the record ends with texture 0 and
        // transform 9. The layer must be saved before r.texture is overwritten.
        unsigned layer = (unsigned)r.texture;
        if (layer >= l->count)
            return FALSE;
        i32 index = l->texTransform[layer];
        if (index >= 0 && (size_t)index >= m_texTransform.size())
            return FALSE;  // past the caller's list: binding made this material invalid
        r.texture = l->texture[layer];
        r.texArray = l->texArray[layer];
        r.texTransform = index < 0 ? -1 : (i32)m_texTransform[(size_t)index];
    }
    return TRUE;
}

// ---- translation ---------------------------------------------------------------------------------

unsigned GrMaterialSortFromCode(u32 code) {
    static const unsigned orders[12] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9};
    return code < 12 ? orders[code] : 2;
}

// The numbering differs from 6 on: file codes 6 to 14 move up by one and 15 becomes 6. Codes past
// the table become operation 0.
u32 GrMaterialFileOp(u32 fileOp) {
    static const u32 ops[16] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 6};
    return fileOp < 16 ? ops[fileOp] : 0;
}

// Moves the file's flag bits to the engine's places, then drops combinations that contradict each
// other, so the planner never gets them.
u32 GrMaterialFileFlags(u32 fileFlags) {
    fileFlags &= 0xFFFFFF;
    u32 flags = fileFlags & 0x3;
    if (fileFlags & 0x200000)
        flags |= GR_TEXFLAG_MODULATE_2X_ARG;
    // The left shift leaves room for the bit set just above: file bits 2 to 14 land on 3 to 15.
    flags |= (fileFlags & 0x7FFC) << 1;
    if (fileFlags & 0x10000)
        flags |= 0x20000;
    if (fileFlags & 0x20000)
        flags |= 0x40000;
    if (fileFlags & 0x100000)
        flags |= GR_TEXFLAG_TEXTURE_IDENTITY;
    // At most one operation argument may be chosen; with two or more, none is kept.
    if (std::popcount(flags & GR_TEXFLAG_OP_ARG_MASK) > 1)
        flags &= ~GR_TEXFLAG_OP_ARG_MASK;
    if ((flags & GR_TEXFLAG_ARG_COLOR_MASK) == GR_TEXFLAG_ARG_COLOR_MASK)
        flags &= ~GR_TEXFLAG_ARG_COLOR_MASK;
    if ((flags & GR_TEXFLAG_ARG_ALPHA_MASK) == GR_TEXFLAG_ARG_ALPHA_MASK)
        flags &= ~GR_TEXFLAG_ARG_ALPHA_MASK;
    // The order matters: the steps above may have cleared argument bits, which leaves the
    // operation bit nothing to act on, and clearing that in turn makes the last step wipe the low
    // seven bits. A lone file flag 0x1 therefore ends as 0.
    if ((flags & GR_TEXFLAG_OP_ARG_MASK) && !(flags & 0x78))
        flags &= ~GR_TEXFLAG_OP_ARG_MASK;
    if (!(flags & GR_TEXFLAG_OP_ARG_MASK))
        flags &= ~0x7Fu;
    return flags;
}

// Translates the caller's material flags to shader flags; 0x81 gives 0x12. Bits without a table
// entry are dropped, such as GR_MATERIAL_WAIT_LOADED, which survives only in the material's own
// m_flags.
u32 GrMaterialMapBinaryFlags(u32 materialFlags) {
    u32 invalidFlags = INVALID_BINARY_FLAGS;
    ASSERT(!(materialFlags & invalidFlags));
    static const u32 mapped[][2] = {{0x80, 0x10}, {0x1, 0x2}, {0x20, 0x80}, {0x40, 0x100}, {0x4000, 0x1000}};
    u32 out = 0;
    for (const auto &pair : mapped)
        if (materialFlags & pair[0])
            out |= pair[1];
    return out;
}

// Header bits may share a target or set several: 0x2 and 0x4 both give 0x80000, and 0x8 sets two
// bits, one of which 0x40 sets alone. Header flags 0x3 give 0x84000.
static u32 GrmtShaderFlags(u32 headerFlags) {
    static const u32 added[][2] = {{0x1, 0x4000},    {0x2, 0x80000},     {0x4, 0x80000},
                                   {0x8, 0x300000},  {0x10, 0x40000000}, {0x20, 0x20000},
                                   {0x40, 0x100000}, {0x80, 0x4000000},  {0x100, 0x400000}};
    u32 out = 0;
    for (const auto &pair : added)
        if (headerFlags & pair[0])
            out |= pair[1];
    return out;
}

// ---- data records --------------------------------------------------------------------------------

CGrMaterialFileData *GrMaterialFileDataFromBlob(unsigned bytes, const void *data) {
    u32 hash = MemHash(data, bytes);
    CGrMaterialFileData *found = s_blobs.FindMatch(hash, [&](const CGrMaterialFileData *node) {
        return node->m_data && node->m_data->m_bytes.size() == bytes &&
               !memcmp(node->m_data->m_bytes.data(), data, bytes);
    });
    if (found)
        return found;
    CGrMaterialFileData *record = new CGrMaterialFileData;
    record->m_blob = TRUE;
    record->m_data = RawData(data, bytes);
    s_blobs.Add(record, hash);
    return record;
}

// The new record enters the pending list here, but nothing is opened until
// GrMaterialFileStartLoad. The caller must start the load when created is TRUE, and only then.
CGrMaterialFileData *GrMaterialFileDataFromFile(const char16_t *filename, BOOL *created) {
    u32 hash = StrHash(filename);
    CGrMaterialFile *file = s_files.FindMatch(
        hash, [&](const CGrMaterialFile *node) { return !StrCmp(node->m_name, filename); });
    *created = !file;
    if (file)
        return file->m_data;
    CGrMaterialFileData *data = new CGrMaterialFileData;
    file = new CGrMaterialFile(filename, data);
    data->m_record = file;
    s_files.Add(file, hash);
    s_pending.InsertTail(file);
    return data;
}

void GrMaterialFileStartLoad(CGrMaterialFileData *data) {
    CGrMaterialFile *file = data->m_record;
    // Not found, the name record stays (no longer pending) with empty data: materials made on the
    // name later share it instead of each making new data, a new shader and a new material.
    if (file->Poll(FALSE) && IsPending(file)) {
        ASSERT(!data->m_file);
        data->m_file = file;
    }
}

void GrMaterialPollFiles() {
    for (CGrMaterialFile *file = s_pending.Head(), *next; file; file = next) {
        // Fetched before Poll, which may unlink the current file from this list.
        next = s_pending.Next(file);
        file->Poll(FALSE);
        // Finished, with or without data, so GetData no longer has anything to wait for.
        if (!IsPending(file))
            file->m_data->m_file = nullptr;
    }
}

// ---- binding -------------------------------------------------------------------------------------

namespace {

// Every layer's indices and the planner over every pass, before the material may draw.
const char *CheckLayers(CGrMaterial *material, CGrShaderBinary *shader) {
    const char *fault = nullptr;
    const CGrMaterialFileData::Layers *l = shader->m_fileData->GetLayers(&fault);
    u32 payload;
    // Data without a layer chunk are accepted, as a back end can draw from its own chunks; a layer
    // chunk that is present but broken is a fault.
    if (!l)
        return shader->m_fileData->FindChunk(CHUNK_GRSN, &payload) ? fault : nullptr;
    for (unsigned i = 0; i < l->count; ++i) {
        // A layer with the identity flag is exempt from the texture range test, so its index may
        // be negative or past the set.
        bool identity = (l->flags[i] & GR_TEXFLAG_TEXTURE_IDENTITY) != 0;
        if (!identity && (l->texture[i] < 0 || (unsigned)l->texture[i] >= material->m_textureSet->Count()))
            return "texture index past the material's textures";
        if (l->texTransform[i] >= 0 && (size_t)l->texTransform[i] >= shader->m_texTransform.size())
            return "texture transform index past the material's list";
    }
    unsigned counts[MAX_PASSES];
    GrStageDef records[FULL_CAPACITY];
    BOOL last = FALSE;
    for (unsigned pass = 0; !last; ++pass) {
        // Tested before counts[pass] is written; passes 0 to 63 fit the array.
        if (pass == MAX_PASSES)
            return "more passes than a back end takes";
        // In and out value: the room on entry, the number of records afterwards, so it is set anew
        // for each pass.
        counts[pass] = FULL_CAPACITY;
        if (!GrStagePlan(l->count, l->op.data(), l->flags.data(), pass, counts, records, &last, &fault))
            return fault ? fault : "a pass does not fit";
    }
    return nullptr;
}

}  // namespace

// Checks the data against what the caller supplied and copies the header's values into material,
// shader and record. It can block until the file is read. A failure leaves the material bound but
// invalid, so binding is not tried again.
void GrMaterialBind(CGrMaterial *material) {
    ASSERT(!material->m_bound);
    material->m_bound = TRUE;
    CGrShaderBinary *shader = static_cast<CGrShaderBinary *>(material->m_shader);
    CGrMaterialFileData *fileData = shader->m_fileData;
    const char16_t *name = MessageName(fileData);
    u32 payload = 0;
    const u8 *grmt = fileData->FindChunk(CHUNK_GRMT, &payload);
    if (!grmt || payload < GRMT_BYTES) {
        material->m_valid = FALSE;
        // A file's own checks were logged when it was read; a blob's are told here.
        if (const std::vector<u8> *data = fileData->GetData()) {
            const char *reason = CheckHeader(data->data(), (u32)data->size());
            Invalid(material, reason ? reason : "no material header");
        }
        return;
    }
    // Skips the chunk's id and size words.
    const u8 *h = grmt + 8;
    u32 texArrayRange = h[0], textureCount = h[1], texTransformRange = h[2], sortCode = h[3];
    u32 headerFlags = LoadU16Le(h + 4), textureTypes = LoadU16Le(h + 6);
    if (texArrayRange >= 9 || texTransformRange >= 9) {
        if (texArrayRange >= 9)
            LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "Material texArrayRange %u invalid.",
                            texArrayRange);
        if (texTransformRange >= 9)
            LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "Material texTransformRange %u invalid.",
                            texTransformRange);
        material->m_valid = FALSE;
        return;
    }
    if (!fileData->ChunksIntact()) {
        Invalid(material, "a chunk runs past the end of the data");
        return;
    }
    u32 added = GrmtShaderFlags(headerFlags);
    shader->m_flags |= added;
    shader->m_texArrayRange = texArrayRange;
    shader->m_texTransformRange = texTransformRange;
    // Stored on the shared record, not the material: materials on the same data read the same
    // header and write the same masks.
    for (unsigned i = 0; i < 4; ++i)
        fileData->m_textureMask[i] = LoadU32Le(h + 8 + 4 * i);

    unsigned given = material->m_textureSet->Count();
    if (given != textureCount) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "Material expected %u textures but got %u.",
                        textureCount, given);
        // Too few textures would leave layer indices pointing at nothing, so the material is
        // refused; surplus ones are logged and tolerated.
        if (given < textureCount)
            material->m_valid = FALSE;
    }
    // A mismatch of texture types is only logged; the material stays valid.
    if (material->m_textureSet->m_kindBits != textureTypes) {
        if (fileData->m_blob)
            LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                            "Embedded material texture types 0x%x don't match collage 0x%x!", textureTypes,
                            material->m_textureSet->m_kindBits);
        else
            LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                            "Material '%S' texture types 0x%x don't match collage 0x%x!", name, textureTypes,
                            material->m_textureSet->m_kindBits);
    }
    size_t transforms = shader->m_texTransform.size();
    if (transforms != texTransformRange) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                        "Material %S expected %u texture transform indices but got %u.", name,
                        texTransformRange, (unsigned)transforms);
        // Same rule as for textures: a missing transform index refuses the material, an extra one
        // does not.
        if (transforms < texTransformRange)
            material->m_valid = FALSE;
    }
    material->m_sortOrder = GrMaterialSortFromCode(sortCode);

    // Equality of shaders looks only at the identity bits, so a shared shader can carry other
    // flags than this caller asked for. In that case the material moves to a shader made from its
    // own flags, and the header's values are applied again to that one.
    if ((material->m_callerFlags | added) != shader->m_flags) {
        CGrShader *own = GrMaterialInternShader(new CGrShaderBinary(
            fileData, (unsigned)transforms, shader->m_texTransform.data(), material->m_callerFlags));
        own->m_flags |= added;
        own->m_texArrayRange = texArrayRange;
        own->m_texTransformRange = texTransformRange;
        // Released only now, because the new shader was built from this one's transform list.
        shader->Release();
        material->m_shader = own;
        shader = static_cast<CGrShaderBinary *>(own);
        // The material's shader pointer has changed, so its place in the intern table has to be
        // worked out again.
        GrMaterialRehash(material);
    }
    // Runs last, since it needs the shader the material finally keeps, and is skipped when a count
    // has already failed.
    if (material->m_valid)
        if (const char *fault = CheckLayers(material, shader))
            Invalid(material, fault);
}

// ---- creation ------------------------------------------------------------------------------------

static CGrMaterial *MakeBinary(CGrTextureSet *set, CGrMaterialFileData *fileData, unsigned texTransformCount,
                               const u32 *texTransform, u32 materialFlags) {
    u32 mapped = GrMaterialMapBinaryFlags(materialFlags);
    CGrShader *shader =
        GrMaterialInternShader(new CGrShaderBinary(fileData, texTransformCount, texTransform, mapped & 0xFFFFFF));
    CGrMaterial *m = new CGrMaterial;
    m->m_textureSet = set;
    m->m_shader = shader;
    m->m_flags = materialFlags;
    m->m_callerFlags = mapped & 0xFFFFFF;
    // Holds until GrMaterialBind replaces it with the header's sort code.
    m->m_sortOrder = 2;
    m->m_bound = FALSE;
    return GrMaterialInternMaterial(m);
}

HGrMaterial GrMaterialCreateFromFile(const char16_t *filename, unsigned textureCount,
                                     const HGrTexture *textures, unsigned texTransformCount,
                                     const u32 *texTransform, u32 materialFlags) {
    ASSERT(PropIsInteractive());
    ASSERT(filename);
    const HGrTexture *texture = textures;
    ASSERT(!textureCount || texture);
    ASSERT(!texTransformCount || texTransform);
    CGrTextureSet *set = GrMaterialMakeTextureSet(textureCount, textures, FALSE);
    BOOL created;
    CGrMaterialFileData *data = GrMaterialFileDataFromFile(filename, &created);
    CGrMaterial *m = MakeBinary(set, data, texTransformCount, texTransform, materialFlags);
    // Starts after MakeBinary, when a shader already refers to the record. For a known name the
    // load has been started before, so it is not started twice.
    if (created)
        GrMaterialFileStartLoad(data);
    return GrMaterialMakeHandle(m);
}

HGrMaterial GrMaterialCreateFromData(unsigned bytes, const void *data, unsigned textureCount,
                                     const HGrTexture *textures, unsigned texTransformCount,
                                     const u32 *texTransform, u32 materialFlags) {
    ASSERT(PropIsInteractive());
    ASSERT(bytes && data);
    const HGrTexture *texture = textures;
    ASSERT(!textureCount || texture);
    ASSERT(!texTransformCount || texTransform);
    CGrTextureSet *set = GrMaterialMakeTextureSet(textureCount, textures, FALSE);
    CGrMaterialFileData *record = GrMaterialFileDataFromBlob(bytes, data);
    CGrMaterial *m = MakeBinary(set, record, texTransformCount, texTransform, materialFlags);
    // An equal material may have been bound by an earlier call, and GrMaterialBind asserts that it
    // runs once.
    if (!m->m_bound)
        GrMaterialBind(m);
    return GrMaterialMakeHandle(m);
}
