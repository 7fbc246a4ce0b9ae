// The expansion driver: chunk by chunk from the packed stream into the loadable and collision
// streams, the failure report, the variable-length codes and the interface images.
#include "Engine/Model/MdlBloat.h"

#include <memory>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/MdlBloatInt.h"
#include "Engine/Model/MdlFile.h"  // stream and chunk numbers

// Expands one packed model into two output streams. MdlBloat opens them through Begin, ConvertAll
// turns the packed chunks into chunks of a loadable and a collision RIFF, and ReplaceStream writes
// each RIFF to its stream. A chunk that breaks a rule is logged and sets failed while the others
// still convert, so the result is known only at the end. Type-5 files go on to WriteImage, in a
// second call when the caller passes state. The two delta-code readers at the end keep nothing
// between calls and move the caller's cursor only on success.
enum : u32 {
    MDL_PACKED_GEOMETRY = 3000,
    MDL_PACKED_SKELETON = 3001,
    MDL_PACKED_PATHS = 3002,
    MDL_PACKED_TEXTURE_NAMES = 3003,
    MDL_PACKED_SOUND_NAMES = 3004,
    MDL_PACKED_ANIM_FILES = 3005,
    MDL_PACKED_OPAQUE = 3006,
    MDL_PACKED_COLLISION_PLANES = 3007,
    MDL_PACKED_NAMES = 3008,
    MDL_PACKED_EVENT_MODELS = 3009,
};

// Carries a type-5 file from its first MdlBloat call to its second, which works from packed and
// does not look at its own bytes and data arguments. Deleting the struct does not close the
// handles; StateClose must run first.
struct MdlBloatState {
    unsigned type = 0;
    MdlBloatFile file{};
    HRiff packed = nullptr;
    HFile loadableFile = nullptr;
    HFile collisionFile = nullptr;
    HRiff loadable = nullptr;
    HRiff collision = nullptr;
    bool converted = false;
    bool failed = false;
};

namespace {

// Accepts a state that Begin opened only in part. The loops go over pointers to the members, so
// each handle is nulled in the state itself and a second call closes nothing twice.
void StateClose(MdlBloatState *s) {
    for (HRiff *riff : {&s->packed, &s->loadable, &s->collision}) {
        if (*riff)
            HandleClose(*riff);
        *riff = nullptr;
    }
    for (HFile *file : {&s->loadableFile, &s->collisionFile}) {
        if (*file)
            HandleClose(*file);
        *file = nullptr;
    }
}

// Arithmetic wraps at 32 bits. The single byte 1 gives (0xA20B56F5 ^ 1 ^ 4) * 2, cut to
// 0x4416ADE0; no bytes at all give the start value.
u32 Checksum(const u8 *p, unsigned bytes) {
    u32 v = 0xA20B56F5u;
    for (unsigned i = 0; i < bytes; ++i)
        v = (v ^ p[i] ^ ((u32)p[i] << 2)) * 2;
    return v;
}

// The flags are only printed. ConvertAll passes the word it read from the geometry or skeleton
// head, or 0 when the chunk is too short to hold it; Copy passes 0.
void ReportFailure(const MdlBloatFile &file, u32 chunkId, const u8 *p, unsigned bytes, u32 flags) {
    LogMsg(LOG_TYPE_ERROR, "Model Decomp failed on '%S' chunk %u size %u flags %x", file.display,
           chunkId, bytes, flags);
    LogMsg(LOG_TYPE_ERROR, "checksum %x", Checksum(p, bytes));
}

// A packed chunk's bytes, held for the conversion and released with the guard.
class CChunk {
public:
    CChunk(HRiff riff, u32 id) : m_riff(riff), m_id(id) {
        m_data = static_cast<const u8 *>(RiffChunkRead(riff, id, &m_bytes));
    }
    ~CChunk() {
        if (m_data)
            RiffChunkRelease(m_riff, m_id);
    }
    // Two guards on one chunk would release it twice.
    CChunk(const CChunk &) = delete;
    CChunk &operator=(const CChunk &) = delete;
    const u8 *Data() const { return m_data; }
    unsigned Bytes() const { return m_bytes; }
    u32 Version() const { return m_bytes >= 4 ? MdlGet<u32>(m_data) : 0; }

private:
    HRiff m_riff;
    u32 m_id;
    const u8 *m_data;
    unsigned m_bytes = 0;
};

void WriteChunk(HRiff riff, u32 id, const std::vector<u8> &bytes) {
    TArray<u8> *buf = RiffChunkWriteBegin(riff, id);
    buf->AddN(bytes.data(), (unsigned)bytes.size());
    RiffChunkWriteEnd(riff, id);
}

// Chunks {u32 version, rest}: the rest (or the whole chunk with keepVersion) when the version is
// right and check accepts it.
template <class Check>
void Copy(MdlBloatState *s, u32 packedId, u32 version, HRiff dest, u32 destId, bool keepVersion,
          Check check) {
    CChunk c(s->packed, packedId);
    if (!c.Data())
        return;
    // The version test has to come first. A chunk under 4 bytes reports version 0 and the callers
    // ask for 1 or 2, so check is never handed a length of Bytes() - 4 that wrapped below zero.
    if (c.Version() != version || !check(c.Data() + 4, c.Bytes() - 4)) {
        ReportFailure(s->file, packedId, c.Data(), c.Bytes(), 0);
        s->failed = true;
        return;
    }
    // A 12-byte chunk is written as 8 bytes without its version word and as 12 with it.
    unsigned skip = keepVersion ? 0 : 4;
    WriteChunk(dest, destId, std::vector<u8>(c.Data() + skip, c.Data() + c.Bytes()));
}

// Expects a count and then that many u16 strings, each ended by a zero. A huge count costs little,
// since the walk stops at the first read that fails. Bytes behind the last string are accepted and
// copied along.
bool NameListOk(const u8 *p, u64 bytes) {
    CMdlReader r(p, bytes);
    u32 count;
    if (!r.U32(&count))
        return false;
    for (u32 i = 0; i < count; ++i) {
        u16 ch = 1;
        while (ch && r.U16(&ch)) {
        }
        if (!r.Ok())
            return false;
    }
    return true;
}

bool PathsOk(const u8 *p, u64 bytes) {
    CMdlReader r(p, bytes);
    u32 count;
    // The product is taken in 64 bits: in 32 bits a count of 0x10000000 would wrap to 0 bytes and
    // pass.
    return r.U32(&count) && r.Take(16ull * count);
}

// At least one layer is required. The kind word is read only to step over it; its value is not
// judged.
bool PlanesOk(const u8 *p, u64 bytes) {
    CMdlReader r(p, bytes);
    u32 layers;
    if (!r.U32(&layers) || !layers)
        return false;
    for (u32 i = 0; i < layers; ++i) {
        u32 kind, planes;
        if (!r.U32(&kind) || !r.U32(&planes) || !r.Take(16ull * planes))
            return false;
    }
    return true;
}

// A packed chunk that is absent is no failure and just has no counterpart in the output. The
// skeleton must be expanded before the cylinders, which come from its extras, and both heads must
// be read before the summary.
void ConvertAll(MdlBloatState *s) {
    u32 geomFlags = 0, skelFlags = 0;
    {
        CChunk c(s->packed, MDL_PACKED_GEOMETRY);
        if (c.Data()) {
            // Read ahead of the expansion, so that the failure report and the summary have the
            // flags even when the geometry is refused. The word ends at byte 40, hence the length
            // test.
            if (c.Bytes() >= 40)
                geomFlags = MdlGet<u32>(c.Data(), 36);
            std::vector<u8> out;
            if (IMdlBloatGeometry(s->file, c.Data(), c.Bytes(), &out)) {
                WriteChunk(s->loadable, MDL_CHUNK_GEOMETRY, out);
            } else {
                ReportFailure(s->file, MDL_PACKED_GEOMETRY, c.Data(), c.Bytes(), geomFlags);
                s->failed = true;
            }
        }
    }
    static const struct {
        u32 packed, loadable;
    } kNameLists[] = {{MDL_PACKED_TEXTURE_NAMES, MDL_CHUNK_TEXTURE_NAMES},
                      {MDL_PACKED_SOUND_NAMES, MDL_CHUNK_SOUND_NAMES},
                      {MDL_PACKED_NAMES, MDL_CHUNK_NAMES},
                      {MDL_PACKED_EVENT_MODELS, MDL_CHUNK_EVENT_MODELS}};
    for (const auto &n : kNameLists)
        Copy(s, n.packed, 1, s->loadable, n.loadable, false, NameListOk);
    // The content is passed on unjudged; only version 1 is asked for, and the version word stays
    // in the copy.
    Copy(s, MDL_PACKED_OPAQUE, 1, s->loadable, MDL_CHUNK_OPAQUE, true,
         [](const u8 *, u64) { return true; });

    MdlSkelExtras extras;
    {
        CChunk c(s->packed, MDL_PACKED_SKELETON);
        CChunk anims(s->packed, MDL_PACKED_ANIM_FILES);
        if (c.Data()) {
            if (c.Bytes() >= 32)
                skelFlags = MdlGet<u32>(c.Data(), 28);
            std::vector<u8> out;
            if (IMdlBloatSkeleton(s->file, c.Data(), c.Bytes(), anims.Data(), anims.Bytes(), &out,
                                  &extras)) {
                WriteChunk(s->loadable, MDL_CHUNK_SKELETON, out);
                WriteChunk(s->loadable, MDL_CHUNK_ANIM_LIST, extras.animList);
            } else {
                ReportFailure(s->file, MDL_PACKED_SKELETON, c.Data(), c.Bytes(), skelFlags);
                s->failed = true;
                // Drops whatever the failed expansion had already stored, so that no cylinders are
                // written from a half-read skeleton.
                extras = MdlSkelExtras();
            }
        }
    }
    // Written for each converted file: the version 1, then the two flag words, with 0 for a chunk
    // that is absent or too short. Flags of a refused chunk still appear here.
    std::vector<u8> summary;
    for (u32 v : {1u, geomFlags, skelFlags})
        MdlPut(&summary, v);
    WriteChunk(s->collision, MDL_CHUNK_SUMMARY, summary);
    Copy(s, MDL_PACKED_PATHS, 2, s->collision, MDL_CHUNK_PATHS, true, PathsOk);
    if (extras.cylinderCount) {
        std::vector<u8> cyl;
        MdlPut(&cyl, 1u);
        MdlPut(&cyl, extras.cylinderCount);
        cyl.insert(cyl.end(), extras.cylinders.begin(), extras.cylinders.end());
        WriteChunk(s->collision, MDL_CHUNK_CYLINDERS, cyl);
    }
    Copy(s, MDL_PACKED_COLLISION_PLANES, 1, s->collision, MDL_CHUNK_COLLISION_PLANES, true, PlanesOk);
}

void ReplaceStream(HFile file, HRiff riff) {
    TArray<u8> image;
    RiffWrite(riff, &image);
    FileWrite(file, image.Ptr(), image.Count());
}

// Copies a chunk of the packed file whole into a stream of its own; FALSE when it is absent.
bool WriteImage(HRiff packed, u32 fileId, u32 chunkId, unsigned stream) {
    CChunk c(packed, chunkId);
    if (!c.Data())
        return false;
    if (HFile out = FileOpenArchiveStream(nullptr, fileId, stream, FILE_OPEN_WRITE, nullptr)) {
        FileWrite(out, c.Data(), c.Bytes());
        HandleClose(out);
    }
    // The result tells whether the chunk exists, not whether the stream could be opened.
    return true;
}

// Opens everything the conversion writes; FALSE (nothing written) when any of it fails.
bool Begin(MdlBloatState *s, u32 fileId, unsigned bytes, const void *data) {
    s->type = RiffGetType(bytes, data);
    if (s->type != 2 && s->type != 5)
        return false;
    s->file.fileId = fileId;
    char16_t path[4] = {};
    FileMakeArchivePath(fileId, path);
    FileDisplayNameInit(s->file.display, 16, path);
    s->loadableFile = FileOpenArchiveStream(nullptr, fileId, MDL_STREAM_LOADABLE, FILE_OPEN_WRITE, nullptr);
    s->collisionFile = FileOpenArchiveStream(nullptr, fileId, MDL_STREAM_COLLISION, FILE_OPEN_WRITE, nullptr);
    s->packed = RiffOpen(RIFF_CREATE_IN_PLACE, bytes, data);
    // Handles that did open are left in the state; MdlBloat runs StateClose when this returns
    // false.
    if (!s->loadableFile || !s->collisionFile || !s->packed)
        return false;
    s->loadable = RiffCreate(s->type);
    // The collision RIFF is type 2 for both kinds of file, while the loadable one takes the type
    // of the source.
    s->collision = RiffCreate(2);
    return s->loadable && s->collision;
}

}  // namespace

BOOL MdlBloat(u32 fileId, unsigned bytes, const void *data, MdlBloatState **state) {
    MdlBloatState *s = state ? *state : nullptr;
    std::unique_ptr<MdlBloatState> owned;
    if (!s) {
        owned = std::make_unique<MdlBloatState>();
        s = owned.get();
        if (!Begin(s, fileId, bytes, data)) {
            StateClose(s);
            // TRUE here means only that no chunk failed: the input was of another type or
            // something did not open. A caller's *state is still NULL.
            return TRUE;
        }
    } else {
        // Ownership comes back from the caller, so the state is freed on return; *state is cleared
        // further down.
        owned.reset(s);
    }
    if (!s->converted) {
        ConvertAll(s);
        s->converted = true;
        ReplaceStream(s->loadableFile, s->loadable);
        ReplaceStream(s->collisionFile, s->collision);
        // The first call on a type-5 file ends here with TRUE even if a chunk failed. The failure
        // waits in the state and is returned by the second call, which finds converted set and
        // goes straight to the images.
        if (state && s->type == 5) {
            *state = owned.release();
            return TRUE;
        }
    }
    if (s->type == 5) {
        WriteImage(s->packed, fileId, MDL_CHUNK_UI_IMAGE, MDL_STREAM_UI_IMAGE);
        WriteImage(s->packed, fileId, MDL_CHUNK_UI_IMAGE2, MDL_STREAM_UI_IMAGE2);
    }
    bool failed = s->failed;
    StateClose(s);
    if (state)
        *state = nullptr;
    return failed ? FALSE : TRUE;
}

unsigned IMdlDecompUnpackUiImpostor(u32 fileId) {
    HFile file = FileOpenArchiveFile(fileId, FILE_OPEN_READ, nullptr);
    unsigned bytes = 0;
    const void *data = file ? FileRead(file, &bytes) : nullptr;
    unsigned found = 0;
    if (!data || !bytes) {
        LogMsg(LOG_TYPE_ERROR, "IMdlDecompUnpackUiImpostor: unable to lock file %x", fileId);
    } else if (HRiff riff = RiffOpen(RIFF_CREATE_IN_PLACE, bytes, data)) {
        // Only the first image decides the result; the second is written when present and
        // otherwise passed over.
        found = WriteImage(riff, fileId, MDL_CHUNK_UI_IMAGE, MDL_STREAM_UI_IMAGE) ? 1 : 0;
        WriteImage(riff, fileId, MDL_CHUNK_UI_IMAGE2, MDL_STREAM_UI_IMAGE2);
        HandleClose(riff);
    }
    // The bytes are released after the RIFF opened over them is closed, and before the file they
    // were read from.
    if (data)
        FileReleaseData(file, data);
    if (file)
        HandleClose(file);
    return found;
}

// The first byte holds a continuation bit, a sign bit and 6 bits of magnitude, lowest first; later
// bytes add 7 and then 3 bits. With a base of 100, the bytes 0xC5 0x01 mean minus (5 + 64) and
// give 31. The sum wraps at 16 bits. On failure neither cursor nor value has changed.
BOOL ExpandSignedDeltaVLEToWord(const u8 **cursor, const u8 *end, u16 *value) {
    const u8 *p = *cursor;
    int level = 0;
    u32 magnitude = 0;
    bool negative = false;
    for (;;) {
        if (p >= end)
            break;
        u8 b = *p++;
        if (level == 0) {
            negative = (b & 0x40) != 0;
            magnitude = b & 0x3F;
        } else if (level == 1) {
            magnitude |= (u32)(b & 0x7F) << 6;
        } else {
            // 6 + 7 bits are already taken, so 3 are left of 16. A third byte above 7 would
            // overflow them or ask for a fourth byte.
            if (b > 7) {
                level = 3;
                break;
            }
            magnitude |= (u32)b << 13;
            *cursor = p;
            *value = (u16)(negative ? *value - magnitude : *value + magnitude);
            return TRUE;
        }
        if (!(b & 0x80)) {
            *cursor = p;
            *value = (u16)(negative ? *value - magnitude : *value + magnitude);
            return TRUE;
        }
        ++level;
    }
    LogMsg(LOG_TYPE_ERROR, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", level);
    return FALSE;
}

// Each code corrects a straight-line prediction from the last two values, with bit 0x40 set for
// adding. The bytes 0x4A 0x00 0x00 give 10, then 2 * 10 - 0 = 20, then 2 * 20 - 10 = 30. On
// failure the cursor stays put, but values decoded so far remain in out.
BOOL ExpandUnsignedDeltaDeltaVLEToDword(const u8 **cursor, const u8 *end, unsigned count,
                                        std::vector<u32> *out) {
    const u8 *p = *cursor;
    u32 last1 = 0, last2 = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (p >= end)
            return FALSE;
        u8 b = *p++;
        bool add = (b & 0x40) != 0;
        u32 magnitude = b & 0x3F;
        unsigned shift = 6;
        for (int level = 0; b & 0x80; ++level) {
            if (p >= end) {
                LogMsg(LOG_TYPE_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", level);
                return FALSE;
            }
            b = *p++;
            // The fifth byte of a code lands at shift 27, which leaves room for 5 bits of the 32,
            // so it may not exceed 31 and cannot continue.
            if (level == 3) {
                if (b > 31) {
                    LogMsg(LOG_TYPE_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", 4);
                    return FALSE;
                }
                magnitude |= (u32)b << shift;
                break;
            }
            magnitude |= (u32)(b & 0x7F) << shift;
            shift += 7;
        }
        u32 predicted = 2 * last1 - last2;
        u32 value = add ? predicted + magnitude : predicted - magnitude;
        // Values may repeat but not fall: after 20, another 20 passes and 19 is refused.
        if (value < last1) {
            LogMsg(LOG_TYPE_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() decomp error %u %u %u %u",
                   value, last1, last2, magnitude);
            LogMsg(LOG_TYPE_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", 5);
            return FALSE;
        }
        out->push_back(value);
        last2 = last1;
        last1 = value;
    }
    *cursor = p;
    return TRUE;
}
