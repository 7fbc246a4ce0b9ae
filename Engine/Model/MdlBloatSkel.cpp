// Packed skeleton (chunk 3001) to loadable skeleton (chunk 4001): key times and rotations decoded,
// animation files of chunk 3005 merged into the sequence list, sound effects matched to sequences.
//
// Rotation convention: a key's three angles a0, a1, a2 give the matrix Rx(a0)·Ry(a1)·Rz(a2) with
// Rx = [1 0 0; 0 c s; 0 -s c], Ry = [c 0 -s; 0 1 0; s 0 c], Rz = [c s 0; -s c 0; 0 0 1] (rows), and
// the stored quaternion (x, y, z, w) is the one whose rotation rows
// (1-2(y²+z²), 2(xy+zw), 2(xz-yw)); (2(xy-zw), 1-2(x²+z²), 2(yz+xw)); (2(xz+yw), 2(yz-xw), 1-2(x²+y²))
// equal that matrix.
#include <algorithm>
#include <cmath>
#include <string>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlBloatInt.h"
#include "Engine/Model/MdlFile.h"

namespace {

// The packed header is the first half of the loadable one. Bytes 0 to 43 are carried over as they
// stand, and the fields from 44 on are filled in by IMdlBloatSkeleton as it reads the sections.
constexpr unsigned kPackedHeaderBytes = 44;
// An effect with this id skips the search for a sequence and is tied to the model as a whole.
constexpr u32 kWholeModelSound = 0xD3BDF2C9u;
// Counts the model itself as member 0. A member number is written as one byte per sequence, so the
// highest, 254, still fits.
constexpr u32 kMaxLineage = 255;

// The result is false in every case, so that a caller can log and give up in a single return
// statement.
bool Refuse(const MdlBloatFile &file, const char *what) {
    LogMsg(LOG_TYPE_ERROR, "Model Decomp: '%S': %s", file.display, what);
    return false;
}

// The decoder moves the reader's own cursor, so the next Take continues right behind the coded
// times. Each time becomes a full dword in out.
bool DecodeTimes(CMdlReader &r, unsigned count, std::vector<u8> *out) {
    std::vector<u32> times;
    if (!ExpandUnsignedDeltaDeltaVLEToDword(r.Cursor(), r.End(), count, &times))
        return false;
    MdlAppend(out, (const u8 *)times.data(), 4ull * times.size());
    return true;
}

// R rotation keys: coded times, then R angle triples each coded against the previous key's.
bool DecodeRotations(CMdlReader &r, unsigned count, std::vector<u8> *out) {
    // The loadable form wants all times of a track first and then all quaternions, which makes 4 +
    // 16 = 20 bytes per key.
    if (!DecodeTimes(r, count, out))
        return false;
    // Running values, one per axis. They are declared outside the key loop because each coded
    // delta applies to the same axis of the key before; the first key is relative to 0.
    u16 raw[3] = {0, 0, 0};
    float prev[4] = {0, 0, 0, 0};
    for (unsigned k = 0; k < count; ++k) {
        float angles[3];
        for (int a = 0; a < 3; ++a) {
            if (!ExpandSignedDeltaVLEToWord(r.Cursor(), r.End(), &raw[a]))
                return false;
            // Spreads the 16-bit range over one full turn: 0 gives -pi, 65535 gives about +pi, and
            // 32768 gives about 0.00005, so an exact zero angle has no code.
            angles[a] = (float)raw[a] * 0.000095875264f - 3.1415927f;
        }
        float q[4];
        IMdlEulerToQuat(angles, q);
        float len = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
        ASSERT(std::fabs(len - 1.0f) <= 0.1f);
        // q and -q are the same rotation. The sign is chosen so that a key lies in the same half
        // of the sphere as its predecessor, which keeps interpolation between them on the short
        // way round. The first key is compared with the identity (0, 0, 0, 1), where the dot
        // product is just w: (0, 0, 0, -1) becomes (0, 0, 0, 1).
        float dot = k ? q[0] * prev[0] + q[1] * prev[1] + q[2] * prev[2] + q[3] * prev[3] : q[3];
        if (dot < 0)
            for (float &c : q)
                c = -c;
        // Remembered after the flip, so the next key is aligned with the sign that was written and
        // not with the one that was computed.
        memcpy(prev, q, sizeof q);
        MdlAppend(out, (const u8 *)q, 16);
    }
    return true;
}

// {u32 n; n x {u32 hash, u32 k; k x valueBytes}}: copied whole; *n receives the count.
bool CopyTracks(CMdlReader &r, u64 valueBytes, u32 maxCount, u32 *n, std::vector<u8> *out) {
    return MdlCopyRecords(r, 8, 4, valueBytes, maxCount, n, out);
}

// One entry of the merge list. It owns nothing: the pointers reach into the packed chunk for
// member 0 and into Lineage::chunks for the others, so both must outlive it.
struct Sequence {
    u32 animId;
    // 0 for the model itself, otherwise the index into Lineage::views plus one. The lower number
    // wins when two members share an animation id.
    u32 member;
    const u8 *record;  // the 22 bytes behind the lineage byte
    const u8 *eventTimes;
    const u8 *eventKinds;
    u32 eventCount;
};

// The members in the order they were found. fileIds starts with the model and is therefore one
// longer than the other three lists: chunks[i], views[i] and names[i] belong to fileIds[i + 1].
struct Lineage {
    std::vector<u32> fileIds;
    // The views point into these buffers. Growing the outer vector moves the inner ones, which
    // keeps their heap blocks in place, so earlier views stay valid.
    std::vector<std::vector<u8>> chunks;  // chunk 4001 of each member behind the first
    std::vector<MdlSkelView> views;
    std::vector<std::u16string> names;
};

// What an animation file has to match before its sequences may be used with this model's bones and
// tracks.
struct OwnSkeleton {
    u32 modelSignature, visSignature, boneCount;
};

void CombineFailed(const char16_t *name) {
    LogMsg(LOG_TYPE_ERROR, "failed to combine skeleton %S", name);
}

// The chunk 3005 of a file that is a member already (the model itself first): each new member is
// appended and its own list followed.
void FollowAnimList(const u8 *list, unsigned bytes, const OwnSkeleton &own, Lineage *lineage);

// Looks for a further chunk 3005 in a file that has just become a member, and recurses through
// FollowAnimList. A file that can't be opened or has no such chunk simply ends the branch, without
// a message.
void FollowFile(u32 fileId, const OwnSkeleton &own, Lineage *lineage) {
    HFile file = FileOpenArchiveFile(fileId, FILE_OPEN_READ, nullptr);
    if (!file)
        return;
    unsigned bytes = 0;
    const void *data = FileRead(file, &bytes);
    if (data && bytes) {
        if (HRiff riff = RiffOpen(RIFF_CREATE_IN_PLACE, bytes, data)) {
            unsigned listBytes = 0;
            const u8 *list = (const u8 *)RiffChunkRead(riff, 3005, &listBytes);
            if (list) {
                FollowAnimList(list, listBytes, own, lineage);
                // The list points into the file data, because the riff was opened in place. It is
                // therefore given back only after the recursion, and in the order chunk, riff,
                // data, file.
                RiffChunkRelease(riff, 3005);
            }
            HandleClose(riff);
        }
    }
    if (data)
        FileReleaseData(file, data);
    HandleClose(file);
}

// Reads and checks one animation file's loadable skeleton; empty on failure (logged).
std::vector<u8> LoadAnimSkeleton(u32 fileId, const OwnSkeleton &own, MdlSkelView *view) {
    std::vector<u8> chunk;
    // Opens the loadable stream, whose skeleton already has decoded keys and 23-byte sequences.
    // FollowFile opens the same id plainly to get at chunk 3005.
    HFile file = FileOpenArchiveStream(nullptr, fileId, MDL_STREAM_LOADABLE, FILE_OPEN_READ, nullptr);
    if (!file) {
        LogMsg(LOG_TYPE_ERROR, "MdlBloat: unable to find anim file 0x%x", fileId);
        return chunk;
    }
    unsigned bytes = 0;
    const void *data = FileRead(file, &bytes);
    HRiff riff = nullptr;
    if (!data || !bytes)
        LogMsg(LOG_TYPE_ERROR, "MdlBloat: unable to lock file %x", fileId);
    else if (!(riff = RiffOpen(RIFF_CREATE_IN_PLACE, bytes, data)))
        LogMsg(LOG_TYPE_ERROR, "failed to create riff");
    if (riff) {
        unsigned skelBytes = 0;
        const u8 *skel = (const u8 *)RiffChunkRead(riff, MDL_CHUNK_SKELETON, &skelBytes);
        // Copied, because the riff and the file data are released before the return while the
        // sequences are needed until the merge is done.
        if (skel)
            chunk.assign(skel, skel + skelBytes);
        if (skel)
            RiffChunkRelease(riff, MDL_CHUNK_SKELETON);
        HandleClose(riff);
        // A riff without a skeleton chunk ends here too: the copy is then empty and fails the
        // header length test. The comparisons below read view->header, so they must stay behind a
        // successful parse.
        if (!IMdlPartialSkeleton(chunk.data(), (unsigned)chunk.size(), view)) {
            LogMsg(LOG_TYPE_ERROR, "MdlBloat: Parse error");
            chunk.clear();
        } else if (MdlGet<u32>(view->header, 12) != own.modelSignature) {
            LogMsg(LOG_TYPE_ERROR, "MdlBloat: Model signatures differ");
            chunk.clear();
        } else if (MdlGet<u32>(view->header, 44) != own.boneCount) {
            LogMsg(LOG_TYPE_ERROR, "MdlBloat: Animation counts differ");
            chunk.clear();
        } else if (MdlGet<u32>(view->header, 16) != own.visSignature) {
            LogMsg(LOG_TYPE_ERROR, "MdlBloat: Vis signatures differ");
            chunk.clear();
        }
    }
    if (data)
        FileReleaseData(file, data);
    HandleClose(file);
    return chunk;
}

// Reads {u32 version = 1, u32 count, count zero-terminated 16-bit names}. Each accepted file has
// its own list followed before the next name is read, so members are numbered depth first: if the
// model lists A and B, and A lists C, then A is 1, C is 2 and B is 3. Those numbers decide which
// member wins a shared animation id.
void FollowAnimList(const u8 *list, unsigned bytes, const OwnSkeleton &own, Lineage *lineage) {
    CMdlReader r(list, bytes);
    u32 version, count;
    if (!r.U32(&version) || version != 1 || !r.U32(&count))
        return;
    for (u32 i = 0; i < count; ++i) {
        std::u16string name;
        u16 ch;
        while (r.U16(&ch) && ch)
            name.push_back((char16_t)ch);
        // The loop above ends either at the terminating zero or at the end of the data. Only the
        // second leaves the reader failed; the cut-off name is then discarded, and members found
        // so far are kept.
        if (!r.Ok())
            return;
        u32 fileId = ExtractArchiveFileId(name.c_str(), nullptr);
        // Only archive files may be named: a packed file must not open disk files.
        if (!fileId || std::find(lineage->fileIds.begin(), lineage->fileIds.end(), fileId) !=
                           lineage->fileIds.end()) {
            CombineFailed(name.c_str());
            continue;
        }
        // The model occupies one place, so at most 254 animation files are accepted.
        if (lineage->fileIds.size() >= kMaxLineage) {
            LogMsg(LOG_TYPE_ERROR, "MdlBloat: more than %u animation files, the rest skipped",
                   kMaxLineage - 1);
            return;
        }
        MdlSkelView view;
        std::vector<u8> chunk = LoadAnimSkeleton(fileId, own, &view);
        if (chunk.empty()) {
            CombineFailed(name.c_str());
            continue;
        }
        // The id must be recorded before FollowFile runs. Otherwise files that list themselves or
        // each other would be followed round in circles.
        lineage->fileIds.push_back(fileId);
        lineage->chunks.push_back(std::move(chunk));
        // Parsed again at its final place, so that the stored view refers to the stored chunk.
        IMdlPartialSkeleton(lineage->chunks.back().data(), (unsigned)lineage->chunks.back().size(),
                            &view);
        lineage->views.push_back(view);
        lineage->names.push_back(name);
        FollowFile(fileId, own, lineage);
    }
}

// Sound effects: matched to sequences by animation id and offset, sorted by sequence and time.
bool ExpandSounds(const MdlBloatFile &file, CMdlReader &r, const std::vector<u32> &seqIds,
                  std::vector<u8> *out, u32 *kept, u32 *names) {
    u32 word;
    if (!r.U32(&word) || !r.U32(names))
        return false;
    // The first word holds the effect count in its low 16 bits and the record form in bit 16. For
    // example 0x10003 means three wide records, 63 bytes in all. Both forms hold time, animation
    // id, offset, name index and 10 more bytes; the wide one has a 16-bit offset in place of an
    // 8-bit one.
    u32 n = word & 0xFFFF;
    bool wide = (word & 0x10000) != 0;
    const u8 *effects = r.Take((wide ? 21ull : 20ull) * n);
    const u8 *nameRecords = r.Take(12ull * *names);
    if (!r.Ok())
        return false;
    struct Effect {
        u32 seq;
        i32 time;
        const u8 *p;
        u16 offset;
    };
    std::vector<Effect> list;
    for (u32 i = 0; i < n; ++i) {
        const u8 *p = effects + (wide ? 21ull : 20ull) * i;
        u32 id = MdlGet<u32>(p, 4);
        u16 offset = wide ? MdlGet<u16>(p, 8) : p[8];
        Effect e = {0, MdlGet<i32>(p), p, offset};
        if (id == kWholeModelSound) {
            // One above the highest 16-bit sequence index, so these effects sort behind those tied
            // to such an index.
            e.seq = 0x10000;
            e.time = 0;
        } else {
            // The offset picks one of several sequences sharing an id, counted from the first of
            // them. With ids {5, 7, 7, 9}, id 7 and offset 1 give index 2; offset 2 lands on id 9
            // and the effect is dropped. The binary search needs seqIds in ascending order.
            size_t first = std::lower_bound(seqIds.begin(), seqIds.end(), id) - seqIds.begin();
            size_t at = first + offset;
            if (first >= seqIds.size() || at >= seqIds.size() || seqIds[at] != id) {
                LogMsg(LOG_TYPE_ERROR, "Model (%S): Sound effect missing sequence %u:%u",
                       file.display, id, (u32)offset);
                // A dropped effect doesn't fail the conversion; kept then comes out lower than the
                // packed count.
                continue;
            }
            e.seq = (u32)at;
        }
        list.push_back(e);
    }
    // Stable, so effects of one sequence with equal times keep their packed order.
    std::stable_sort(list.begin(), list.end(), [](const Effect &a, const Effect &b) {
        return a.seq != b.seq ? a.seq < b.seq : a.time < b.time;
    });
    // The sequence numbers form a column of their own ahead of the 18-byte records. Together that
    // is the 22 bytes per effect that IMdlPartialSkeleton steps over.
    for (const Effect &e : list)
        MdlPut(out, e.seq);
    for (const Effect &e : list) {
        unsigned tail = wide ? 10 : 9;  // the name-index byte
        MdlPut(out, e.time);
        MdlPut(out, (u32)e.p[tail]);
        MdlAppend(out, e.p + tail + 1, 10);  // distance and offset
    }
    MdlAppend(out, nameRecords, 12ull * *names);
    *kept = (u32)list.size();
    return true;
}

}  // namespace

// Multiplies out Rx·Ry·Rz and reads the quaternion off the matrix. For angles (pi/2, 0, 0) the
// trace is 1, s is 2·sqrt(2), and x and w both come out as about 0.7071.
void IMdlEulerToQuat(const float angles[3], float q[4]) {
    float m[3][3];
    float c0 = std::cos(angles[0]), s0 = std::sin(angles[0]);
    float c1 = std::cos(angles[1]), s1 = std::sin(angles[1]);
    float c2 = std::cos(angles[2]), s2 = std::sin(angles[2]);
    float rx[3][3] = {{1, 0, 0}, {0, c0, s0}, {0, -s0, c0}};
    float ry[3][3] = {{c1, 0, -s1}, {0, 1, 0}, {s1, 0, c1}};
    float rz[3][3] = {{c2, s2, 0}, {-s2, c2, 0}, {0, 0, 1}};
    float t[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t[i][j] = rx[i][0] * ry[0][j] + rx[i][1] * ry[1][j] + rx[i][2] * ry[2][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = t[i][0] * rz[0][j] + t[i][1] * rz[1][j] + t[i][2] * rz[2][j];
    // For a rotation matrix the trace is 4w² - 1. A positive trace means |w| is above 0.5 and s,
    // which equals 4|w|, is above 2.
    float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0) {
        float s = std::sqrt(trace + 1.0f) * 2.0f;
        q[3] = 0.25f * s;
        q[0] = (m[1][2] - m[2][1]) / s;
        q[1] = (m[2][0] - m[0][2]) / s;
        q[2] = (m[0][1] - m[1][0]) / s;
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        // With w small, the largest diagonal element shows which of x, y and z is largest, and the
        // division uses that one. Here s is 4|x|, at least 2 up to rounding, so none of the
        // branches divides by a value near zero.
        float s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2.0f;
        q[0] = 0.25f * s;
        q[1] = (m[0][1] + m[1][0]) / s;
        q[2] = (m[0][2] + m[2][0]) / s;
        q[3] = (m[1][2] - m[2][1]) / s;
    } else if (m[2][2] < m[1][1]) {
        float s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2.0f;
        q[1] = 0.25f * s;
        q[0] = (m[0][1] + m[1][0]) / s;
        q[2] = (m[1][2] + m[2][1]) / s;
        q[3] = (m[2][0] - m[0][2]) / s;
    } else {
        // Ties between diagonal elements end up here as well; s is 4|z|.
        float s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2.0f;
        q[2] = 0.25f * s;
        q[0] = (m[0][2] + m[2][0]) / s;
        q[1] = (m[1][2] + m[2][1]) / s;
        q[3] = (m[0][1] - m[1][0]) / s;
    }
}

// Walks the sections in the order in which IMdlBloatSkeleton joins them, so the two must change
// together. Most takes aren't checked one by one: a failed Take leaves the reader failed for good,
// and the last line catches it. The view is meaningful only when the result is true.
bool IMdlPartialSkeleton(const u8 *data, unsigned bytes, MdlSkelView *view) {
    if (!data || bytes < MDL_SKELETON_HEADER_BYTES || MdlGet<u32>(data) != MDL_FILE_VERSION)
        return false;
    const u8 *h = data;
    CMdlReader r(data + MDL_SKELETON_HEADER_BYTES, bytes - MDL_SKELETON_HEADER_BYTES);
    r.Take(16ull * MdlGet<u32>(h, 20));
    r.Take(24ull * MdlGet<u32>(h, 52));
    u32 bones = MdlGet<u32>(h, 44);
    r.Take(16ull * bones);
    for (u32 b = 0; b < bones && r.Ok(); ++b) {
        // Position, rotation and scale key counts of one bone. Position and scale keys take 4 + 12
        // bytes and rotation keys 4 + 16, so counts 2, 1, 0 mean 52 bytes.
        u16 p = 0, q = 0, s = 0;
        if (r.U16(&p) && r.U16(&q) && r.U16(&s))
            r.Take(16ull * (p + s) + 20ull * q);
    }
    u32 visTracks = MdlGet<u32>(h, 56);
    for (u32 i = 0; i < visTracks && r.Ok(); ++i) {
        const u8 *head = r.Take(12);
        if (!head)
            break;
        u32 n = MdlGet<u32>(head, 4);
        if (n > 65535) {
            LogMsg(LOG_TYPE_ERROR, "PartialSkeleton decomp error");
            return false;
        }
        r.Take(4ull * n);
    }
    view->header = h;
    view->eventCount = MdlGet<u16>(h, 60);
    view->eventTimes = r.Take(4ull * view->eventCount);
    view->eventKinds = r.Take(view->eventCount);
    view->seqCount = MdlGet<u32>(h, 24);
    // 23 bytes each: the lineage byte followed by the 22-byte packed record.
    view->sequences = r.Take(23ull * view->seqCount);
    for (u32 i = 0, n = MdlGet<u16>(h, 82); i < n && r.Ok(); ++i) {
        const u8 *head = r.Take(16);
        if (head)
            r.Take(4ull * MdlGet<u32>(head, 12));
    }
    r.Take(22ull * MdlGet<u32>(h, 64) + 12ull * MdlGet<u32>(h, 68));
    // All 20-byte heads come first, then for each animation its two key counts and the keys, at 16
    // bytes per key.
    u32 texAnims = MdlGet<u32>(h, 72);
    r.Take(20ull * texAnims);
    for (u32 i = 0; i < texAnims && r.Ok(); ++i) {
        u16 a = 0, b = 0;
        if (r.U16(&a) && r.U16(&b))
            r.Take(16ull * (a + b));
    }
    // Colour, ramp, float, byte and vector tracks, in chunk order, with the bytes per value of
    // each. The last four counts are single header bytes.
    const struct {
        u32 count;
        u64 valueBytes;
    } tracks[] = {{MdlGet<u16>(h, 80), 8}, {h[84], 8}, {h[85], 8}, {h[86], 5}, {h[87], 20}};
    for (const auto &t : tracks)
        for (u32 i = 0; i < t.count && r.Ok(); ++i) {
            const u8 *head = r.Take(8);
            if (head)
                r.Take(t.valueBytes * MdlGet<u32>(head, 4));
        }
    r.Take(12ull * MdlGet<u16>(h, 62));
    // Bytes left over mean that some count was misread, so they fail the check just as an overrun
    // does.
    return r.Ok() && !r.Left();
}

// Reads the packed sections in their fixed order into separate buffers, sets the matching header
// counts, and joins the buffers at the end, because the loadable form orders its sections
// differently. animList in extras is only appended to, so it is expected to arrive empty.
bool IMdlBloatSkeleton(const MdlBloatFile &file, const u8 *data, unsigned bytes, const u8 *animList,
                       unsigned animBytes, std::vector<u8> *out, MdlSkelExtras *extras) {
    out->clear();
    // A chunk this short counts as no skeleton: success with an empty out, and extras left as they
    // were.
    if (bytes < 5)
        return true;
    if (bytes < kPackedHeaderBytes || MdlGet<u32>(data) != MDL_FILE_VERSION)
        return Refuse(file, "skeleton header short or of another version");
    const u8 *hdr = data;
    u32 flags = MdlGet<u32>(hdr, 8);
    // The zero fill matters: a section whose flag is clear leaves its count at 0, which
    // IMdlPartialSkeleton reads as no entries.
    std::vector<u8> head(hdr, hdr + kPackedHeaderBytes);
    head.resize(MDL_SKELETON_HEADER_BYTES, 0);
    CMdlReader r(data + kPackedHeaderBytes, bytes - kPackedHeaderBytes);
    u32 n = 0;

    extras->cylinderCount = MdlGet<u32>(hdr, 20);
    const u8 *cyl = r.Take(16ull * extras->cylinderCount);
    if (!cyl)
        return Refuse(file, "bounding cylinders past the end");
    extras->cylinders.assign(cyl, cyl + 16ull * extras->cylinderCount);

    std::vector<u8> actions, boneHeads, boneTails, events, boneLists, colours, texHeads, texTails,
        floats, bytesTracks, vectors, modelEvents, visTracks, ramps;
    const u8 *eventTimes = nullptr, *eventKinds = nullptr;
    u32 eventCount = 0;
    if (flags & 0x08) {
        if (!r.U32(&n) || !r.Take(24ull * n))
            return Refuse(file, "action points past the end");
        // Take has already moved the cursor past the records, so they are found by stepping back
        // the same distance.
        MdlAppend(&actions, r.Pos() - 24ull * n, 24ull * n);
        MdlPutAt(&head, 52, n);
    }
    u32 boneCount = 0;
    if (flags & 0x10) {
        u32 value;
        if (!r.U32(&boneCount) || !r.U32(&value))
            return Refuse(file, "bone head past the end");
        for (u32 b = 0; b < boneCount; ++b) {
            const u8 *bh = r.Take(22);
            if (!bh)
                return Refuse(file, "bones past the end");
            // The 22-byte packed head is split, because the loadable form has the 16-byte parts of
            // all bones first, followed by each bone's key counts and keys.
            MdlAppend(&boneHeads, bh, 16);
            u16 p = MdlGet<u16>(bh, 16), q = MdlGet<u16>(bh, 18), s = MdlGet<u16>(bh, 20);
            MdlAppend(&boneTails, bh + 16, 6);
            if (!DecodeTimes(r, p, &boneTails) || !r.Take(12ull * p))
                return Refuse(file, "bone position keys invalid");
            MdlAppend(&boneTails, r.Pos() - 12ull * p, 12ull * p);
            if (!DecodeRotations(r, q, &boneTails))
                return Refuse(file, "bone rotation keys invalid");
            if (!DecodeTimes(r, s, &boneTails) || !r.Take(12ull * s))
                return Refuse(file, "bone scale keys invalid");
            MdlAppend(&boneTails, r.Pos() - 12ull * s, 12ull * s);
        }
        MdlPutAt(&head, 44, boneCount);
        MdlPutAt(&head, 48, value);
    }
    if (flags & 0x100) {
        // The loadable header has only 16 bits for this count, at offset 60.
        if (!r.U32(&eventCount) || eventCount > 0xFFFF)
            return Refuse(file, "event table invalid");
        eventTimes = r.Take(4ull * eventCount);
        eventKinds = r.Take(eventCount);
        if (!r.Ok())
            return Refuse(file, "event table past the end");
    }
    u32 seqCount = MdlGet<u32>(hdr, 24);
    const u8 *packedSeqs = r.Take(22ull * seqCount);
    if (!packedSeqs)
        return Refuse(file, "sequences past the end");
    if (flags & 0x4000) {
        if (!MdlCopyRecords(r, 16, 12, 4, 0xFFFF, &n, &boneLists))
            return Refuse(file, "bone lists invalid");
        MdlPutAt(&head, 82, (u16)n);
    }
    const u8 *soundStart = nullptr;
    if (flags & 0x200) {
        // Only measured and stepped over here. Effects are matched to final sequence indices,
        // which aren't known until the merge is done.
        soundStart = r.Pos();
        u32 word, names;
        if (!r.U32(&word) || !r.U32(&names) ||
            !r.Take(((word & 0x10000) ? 21ull : 20ull) * (word & 0xFFFF) + 12ull * names))
            return Refuse(file, "sound effects past the end");
    }
    // The sections follow in the order of these tests, which isn't the order of the flag bits.
    // Moving a block would read one section as another.
    if (flags & 0x40) {
        if (!CopyTracks(r, 8, 0xFFFF, &n, &colours))
            return Refuse(file, "colour tracks invalid");
        MdlPutAt(&head, 80, (u16)n);
    }
    if (flags & 0x20) {
        u32 value;
        if (!r.U32(&n) || !r.U32(&value))
            return Refuse(file, "texture animation head past the end");
        for (u32 i = 0; i < n; ++i) {
            const u8 *th = r.Take(24);
            if (!th)
                return Refuse(file, "texture animations past the end");
            MdlAppend(&texHeads, th, 20);
            MdlAppend(&texTails, th + 20, 4);
            // Two key lists per animation, each with coded times followed by 12-byte values that
            // are copied as they are.
            for (u16 k : {MdlGet<u16>(th, 20), MdlGet<u16>(th, 22)}) {
                if (!DecodeTimes(r, k, &texTails) || !r.Take(12ull * k))
                    return Refuse(file, "texture animation keys invalid");
                MdlAppend(&texTails, r.Pos() - 12ull * k, 12ull * k);
            }
        }
        MdlPutAt(&head, 72, n);
        MdlPutAt(&head, 76, value);
    }
    // One row per track section, in packed order. offset is the header byte that receives the
    // track count, which is why the count is limited to 255.
    const struct {
        u32 flag;
        u64 valueBytes;
        unsigned offset;
        std::vector<u8> *out;
        const char *what;
    } tracks[] = {{0x800, 8, 85, &floats, "float tracks invalid"},
                  {0x2000, 5, 86, &bytesTracks, "byte tracks invalid"},
                  {0x1000, 20, 87, &vectors, "vector tracks invalid"}};
    for (const auto &t : tracks) {
        if (!(flags & t.flag))
            continue;
        if (!CopyTracks(r, t.valueBytes, 255, &n, t.out))
            return Refuse(file, t.what);
        head[t.offset] = (u8)n;
    }
    if (flags & 0x8000) {
        if (!r.U32(&n) || n > 0xFFFF)
            return Refuse(file, "model events invalid");
        const u8 *times = r.Take(4ull * n), *kinds = r.Take(n), *names = r.Take(n);
        if (!r.Ok())
            return Refuse(file, "model events past the end");
        MdlAppend(&modelEvents, times, 4ull * n);
        // Packed as three columns with byte-sized kinds and names; the loadable form has the times
        // first and then pairs of dwords. Two events grow from 12 to 24 bytes.
        for (u32 i = 0; i < n; ++i) {
            MdlPut(&modelEvents, (u32)kinds[i]);
            MdlPut(&modelEvents, (u32)names[i]);
        }
        MdlPutAt(&head, 62, (u16)n);
    }
    if (flags & 0x80) {
        if (!MdlCopyRecords(r, 12, 4, 4, 0xFFFFFFFFu, &n, &visTracks))
            return Refuse(file, "visibility tracks invalid");
        MdlPutAt(&head, 56, n);
    }
    if (flags & 0x400) {
        if (!CopyTracks(r, 8, 255, &n, &ramps))
            return Refuse(file, "cloud scale ramps invalid");
        head[84] = (u8)n;
    }
    if (!r.Ok() || r.Left())
        return Refuse(file, "bytes left behind the last section");

    // Sequences, merged with those of the animation files.
    Lineage lineage;
    // The model goes in first, so a list naming the model itself is refused, and its own sequences
    // win as member 0.
    lineage.fileIds.push_back(file.fileId);
    if (animList) {
        OwnSkeleton own = {MdlGet<u32>(hdr, 12), MdlGet<u32>(hdr, 16), boneCount};
        if (animBytes < 4 || MdlGet<u32>(animList) != 1)
            return Refuse(file, "animation file list of another version");
        FollowAnimList(animList, animBytes, own, &lineage);
    }
    std::vector<Sequence> seqs;
    for (u32 i = 0; i < seqCount; ++i) {
        const u8 *p = packedSeqs + 22ull * i;
        seqs.push_back({MdlGet<u32>(p), 0, p, eventTimes, eventKinds, eventCount});
    }
    std::vector<u8> seqOut, eventOut;
    std::vector<u32> seqIds;
    // No file was merged, so sequences keep their packed order and event ranges and only gain a
    // lineage byte of 0.
    if (lineage.fileIds.size() == 1) {
        for (const Sequence &s : seqs) {
            seqOut.push_back(0);
            MdlAppend(&seqOut, s.record, 22);
            seqIds.push_back(s.animId);
        }
        if (eventCount) {
            MdlAppend(&eventOut, eventTimes, 4ull * eventCount);
            MdlAppend(&eventOut, eventKinds, eventCount);
        }
        MdlPutAt(&head, 60, (u16)eventCount);
    } else {
        for (size_t m = 0; m < lineage.views.size(); ++m) {
            const MdlSkelView &v = lineage.views[m];
            for (u32 i = 0; i < v.seqCount; ++i) {
                const u8 *p = v.sequences + 23ull * i;
                // Only sequences native to that file are taken. Those it had merged itself carry a
                // nonzero lineage byte and arrive through the files they came from, which
                // FollowFile looks up.
                if (p[0] == 0)
                    seqs.push_back({MdlGet<u32>(p, 1), (u32)m + 1, p + 1, v.eventTimes, v.eventKinds,
                                    v.eventCount});
            }
        }
        for (const Sequence &s : seqs)
            if (!s.animId)
                return Refuse(file, "merged sequence with animation id 0");
        // Stable, so variants of one id keep the order they had in their file; the offsets of
        // sound effects count along that order.
        std::stable_sort(seqs.begin(), seqs.end(), [](const Sequence &a, const Sequence &b) {
            return a.animId != b.animId ? a.animId < b.animId : a.member < b.member;
        });
        // An animation id keeps every sequence of the earliest member that has it (variants
        // share an id).
        size_t kept = 0;
        // Compares with the last entry kept, not with the neighbour. If id 7 occurs in members 0,
        // 0 and 2, both of member 0 stay and the one of member 2 goes.
        for (size_t i = 0; i < seqs.size(); ++i)
            if (!kept || seqs[i].animId != seqs[kept - 1].animId || seqs[i].member == seqs[kept - 1].member)
                seqs[kept++] = seqs[i];
        seqs.resize(kept);
        if (seqs.size() > 65535) {
            LogMsg(LOG_TYPE_ERROR, "skeleton exceeds maximum sequences after combination");
            seqs.resize(65535);
        }
        std::vector<u8> times, kinds;
        for (const Sequence &s : seqs) {
            // Bytes 12 and 13 are a half-open range in the event table of the sequence's own
            // member. It is moved to the merged table: with 10 events already there, the range 3
            // to 5 copies events 3 and 4 and is rewritten as 10 to 12.
            u32 first = s.record[12], end = s.record[13];
            u32 base = (u32)kinds.size();
            // The merged range is stored in bytes again, so the table may not grow beyond 255
            // events. A sequence that doesn't fit stays, with an empty range.
            bool fits = first <= end && end <= s.eventCount && base + (end - first) <= 255;
            if (!fits) {
                LogMsg(LOG_TYPE_ERROR, "Model (%S): events of sequence %u dropped", file.display, s.animId);
                first = end = 0;
            }
            MdlAppend(&times, s.eventTimes + 4ull * first, 4ull * (end - first));
            MdlAppend(&kinds, s.eventKinds + first, end - first);
            seqOut.push_back((u8)s.member);
            MdlAppend(&seqOut, s.record, 12);
            seqOut.push_back((u8)base);
            seqOut.push_back((u8)(base + end - first));
            MdlAppend(&seqOut, s.record + 14, 8);
            seqIds.push_back(s.animId);
        }
        eventOut = times;
        eventOut.insert(eventOut.end(), kinds.begin(), kinds.end());
        MdlPutAt(&head, 60, (u16)kinds.size());
        // A u32 count, then zero-terminated names in member order, so lineage byte k refers to
        // name k - 1. Unlike chunk 3005, it starts without a version.
        MdlPut(&extras->animList, (u32)lineage.names.size());
        for (const auto &name : lineage.names) {
            for (char16_t c : name)
                MdlPut(&extras->animList, (u16)c);
            MdlPut(&extras->animList, (u16)0);
        }
    }
    // Replaces the packed count carried over from the header, which is too low or too high once
    // sequences were merged in or cut.
    MdlPutAt(&head, 24, (u32)seqIds.size());

    std::vector<u8> sounds;
    if (soundStart) {
        // A second reader, since the first has finished with the chunk. ExpandSounds stops after
        // the name records and ignores what follows them.
        CMdlReader sr(soundStart, (u64)(r.End() - soundStart));
        u32 kept = 0, names = 0;
        if (!ExpandSounds(file, sr, seqIds, &sounds, &kept, &names))
            return Refuse(file, "sound effects invalid");
        MdlPutAt(&head, 64, kept);
        MdlPutAt(&head, 68, names);
    }

    *out = head;
    // This order is the loadable layout that IMdlPartialSkeleton walks. Heads stand directly
    // before their tails, and the events before the sequences that index them.
    for (const std::vector<u8> *part :
         {&extras->cylinders, &actions, &boneHeads, &boneTails, &visTracks, &eventOut, &seqOut,
          &boneLists, &sounds, &texHeads, &texTails, &colours, &ramps, &floats, &bytesTracks, &vectors,
          &modelEvents})
        out->insert(out->end(), part->begin(), part->end());
    if (out->size() > 0xFFFFFFFFull)
        return Refuse(file, "skeleton too large");
    return true;
}
