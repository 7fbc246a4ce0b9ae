// The model-file loader and its cache: one geometry and one skeleton per file, keyed by kind and
// file name (case folded). A failed object stays cached empty so that it is not retried.
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlMtl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "Base/Os/OsFile.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlInt.h"
#include "Engine/Model/MdlObj.h"

namespace {

// Loader state of the interactive event context (the only one that loads models).
std::unordered_map<std::u16string, std::unique_ptr<CModelData>> s_cache;
// Fits MdlBloat to the callback type; the caller's last argument is dropped and null is passed on.
void RealBloat(u32 fileId, unsigned bytes, const void *data, void *) {
    MdlBloat(fileId, bytes, data, nullptr);
}
// Starts as the real expansion and is never set to null, because MdlSetBloatFn puts RealBloat back
// when given null.
MdlBloatFn s_bloat = RealBloat;
// One shared buffer, rewritten before each chunk is parsed. MdlCurrentDisplayName returns a
// pointer into it, so the text changes with the next parse.
char16_t s_displayName[OS_MAX_PATH];
// How many animation loads are nested right now; LoadSkeleton raises and lowers it around its
// recursive call.
unsigned s_depth;
// Skeletons whose animation files are being loaded: naming one again would be a cycle.
std::vector<const CModelSkel *> s_loading;

// The kind is a leading digit, so a geometry and a skeleton of one file get separate entries: kind
// 1 and "ab.M" give "1AB.M". Only a to z are folded; other letters must match exactly.
std::u16string CacheKey(u32 kind, const char16_t *name) {
    std::u16string key(1, (char16_t)('0' + kind));
    for (const char16_t *p = name; *p; ++p)
        key.push_back(*p >= u'a' && *p <= u'z' ? (char16_t)(*p - 32) : *p);
    return key;
}

template <class T>
T *FindOrCreate(u32 kind, const char16_t *name, bool *created) {
    // The entry exists before its file is read. A file that leads back to itself therefore finds
    // the unfinished object and returns instead of recursing for ever.
    auto &slot = s_cache[CacheKey(kind, name)];
    *created = !slot;
    if (!slot) {
        slot = std::make_unique<T>();
        slot->m_kind = kind;
        slot->m_name = name;
    }
    // The cast holds because the kind is part of the key, as long as a kind is always asked for
    // with the same T.
    return static_cast<T *>(slot.get());
}

// Reads {u32 count, then the strings}. It is all or nothing: a missing chunk, one under 4 bytes or
// one with fewer strings than its count leaves the list empty.
void ReadNameList(HRiff riff, u32 chunkId, std::vector<std::u16string> *out) {
    out->clear();
    unsigned bytes = 0;
    const u8 *data = static_cast<const u8 *>(RiffChunkRead(riff, chunkId, &bytes));
    if (!data)
        return;
    if (bytes >= 4) {
        u32 count;
        memcpy(&count, data, 4);
        // Strings are read from an aligned copy; the chunk may sit at any address.
        std::u16string text((bytes - 4) / 2, u'\0');
        memcpy(text.data(), data + 4, text.size() * 2);
        const char16_t *cursor = text.data(), *end = text.data() + text.size();
        std::vector<std::u16string> names;
        // No space is reserved from count, since it comes from the file; the loop ends at the
        // first string that can't be read.
        for (u32 i = 0; i < count; ++i) {
            const char16_t *s = RiffReadString(&cursor, end);
            if (!s) {
                names.clear();
                break;
            }
            names.emplace_back(s);
        }
        *out = std::move(names);
    }
    RiffChunkRelease(riff, chunkId);
}

void SetDisplayName(const char16_t *fileName) {
    FileDisplayNameInit(s_displayName, OS_MAX_PATH, fileName);
}

}  // namespace

// Reads the packed stream and hands it to the expansion callback, which may use the data only
// during the call. No result is returned: callers find out by opening the loadable stream again.
void IMdlExpand(u32 fileId) {
    HFile packed = FileOpenArchiveStream(nullptr, fileId, MDL_STREAM_PACKED, FILE_OPEN_READ, nullptr);
    if (!packed)
        return;
    unsigned bytes = 0;
    const void *data = FileRead(packed, &bytes);
    if (data && s_bloat)
        s_bloat(fileId, bytes, data, nullptr);
    if (data)
        FileReleaseData(packed, data);
    HandleClose(packed);
}

namespace {

// Names that hold an archive id go to the loadable stream. If that is absent and expand is set,
// the packed stream is expanded and the open tried once more, whose result stands even if null.
// Other names are opened as plain files and never expanded.
HFile OpenLoadable(const char16_t *fileName, bool expand) {
    if (u32 fileId = ExtractArchiveFileId(fileName, nullptr)) {
        HFile file = FileOpenArchiveStream(nullptr, fileId, MDL_STREAM_LOADABLE, FILE_OPEN_READ, nullptr);
        if (file || !expand)
            return file;
        IMdlExpand(fileId);
        return FileOpenArchiveStream(nullptr, fileId, MDL_STREAM_LOADABLE, FILE_OPEN_READ, nullptr);
    }
    return FileOpen(fileName, FILE_OPEN_READ, nullptr);
}

}  // namespace

// Turns a name stored in a model file into one that can be opened. An archive model may name only
// archive files and a disk model only disk files; a mix is refused. Archive names are copied as
// they are, disk names are placed in the model's own directory.
bool IMdlResolveName(const char16_t *model, const std::u16string &name, char16_t out[OS_MAX_PATH]) {
    bool archiveModel = ExtractArchiveFileId(model, nullptr) != 0;
    bool archiveName = !name.empty() && ExtractArchiveFileId(name.c_str(), nullptr) != 0;
    if (archiveModel || archiveName) {
        if (!archiveModel || !archiveName)
            return false;
        StrCopy(out, name.c_str(), OS_MAX_PATH);
        return true;
    }
    // Rooted names and names with a colon would leave the model's directory.
    if (name.empty() || name[0] == u'/' || name[0] == u'\\' || name.find(u':') != name.npos)
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of(u"/\\", start);
        if (end == name.npos)
            end = name.size();
        // Whole path parts are compared, so "a/../b" is refused while "a..b" passes.
        if (name.compare(start, end - start, u"..") == 0)
            return false;
        start = end + 1;
    }
    char16_t dir[OS_MAX_PATH];
    if (!PathGetDir(dir, model, OS_MAX_PATH))
        return false;
    // The 1 leaves room for the terminator.
    if (StrLen(dir) + name.size() + 1 > OS_MAX_PATH)
        return false;
    return PathFromStringInDir(out, name.c_str(), OS_MAX_PATH, dir) != FALSE;
}

// A combined geometry's names are taken as they stand, not resolved against its m_name; they only
// have to be non-empty and fit with their terminator.
bool IMdlResolveGeomName(const CModelGeom *geom, const std::u16string &name, char16_t out[OS_MAX_PATH]) {
    if (!(geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_COMBINED))
        return IMdlResolveName(geom->m_name.c_str(), name, out);
    if (name.empty() || name.size() >= OS_MAX_PATH)
        return false;
    StrCopy(out, name.c_str(), OS_MAX_PATH);
    return true;
}

namespace {

// Parses one versioned chunk into obj when present: 0, or the logged load error with obj emptied.
template <class T>
u32 ParseChunk(HRiff riff, u32 chunkId, const char16_t *fileName, T *obj,
               u32 (*parse)(T *, unsigned, const void *)) {
    // A missing chunk is no error: the result is 0 and obj stays as it was.
    unsigned bytes = 0;
    const void *data = RiffChunkRead(riff, chunkId, &bytes);
    if (!data)
        return 0;
    // Set right before the parse, because loading animation files in between leaves another file's
    // name in the buffer.
    SetDisplayName(fileName);
    u32 code = parse(obj, bytes, data);
    RiffChunkRelease(riff, chunkId);
    if (code) {
        IMdlLoadReportFailure(fileName, code);
        obj->Reset();
    }
    return code;
}

// Fills the skeleton and then loads every animation file it names. On any failure the skeleton is
// reset and the result is non-zero, which makes ModelFileLoad expand the file and try again.
u32 LoadSkeleton(const char16_t *fileName, CModelSkel *skel, HRiff riff) {
    ReadNameList(riff, MDL_CHUNK_SOUND_NAMES, &skel->m_soundNames);
    ReadNameList(riff, MDL_CHUNK_EVENT_MODELS, &skel->m_eventModels);
    ReadNameList(riff, MDL_CHUNK_ANIM_LIST, &skel->m_animFileNames);
    if (u32 code = ParseChunk(riff, MDL_CHUNK_SKELETON, fileName, skel, IMdlParseSkeleton))
        return code;
    // A copy, because Reset() inside the loop disturbs the skeleton's own list.
    std::vector<std::u16string> names = skel->m_animFileNames;
    for (const std::u16string &name : names) {
        char16_t path[OS_MAX_PATH];
        if (!IMdlResolveName(fileName, name, path) || s_depth >= MDL_MAX_ANIM_DEPTH) {
            IMdlLoadReportFailure(fileName, MDL_ERR_CHECK_NAME);
            skel->Reset();
            return MDL_ERR_CHECK_NAME;
        }
        CModelSkel *anim = nullptr;
        ++s_depth;
        s_loading.push_back(skel);
        ModelFileLoad(path, nullptr, &anim, nullptr);
        s_loading.pop_back();
        --s_depth;
        // If A names B and B names A, the load of A inside B returns the unfinished A, which is
        // still in s_loading, and B fails. A skeleton naming itself has just been popped, hence
        // the separate comparison with skel.
        if (std::find(s_loading.begin(), s_loading.end(), anim) != s_loading.end() || anim == skel) {
            IMdlLoadReportFailure(fileName, MDL_ERR_CHECK_NAME);
            skel->Reset();
            return MDL_ERR_CHECK_NAME;
        }
        if (!anim || anim->m_seqCount == 0) {
            IMdlLoadReportFailure(fileName, MDL_ERR_ANIM_EMPTY);
            skel->Reset();
            return MDL_ERR_TRAILING;
        }
        // Taken once per entry of m_lineage; Reset() gives each one back.
        MdlDataTake(anim);
        skel->m_lineage.push_back(anim);
    }
    return 0;
}

// Also true of a geometry whose load failed, since its counts are all still 0.
bool IsGeometryEmpty(const CModelGeom *g) {
    return !g->m_geoCount && !g->m_sClouds && !g->m_clothCount && !g->m_lightningCount &&
           !g->m_streakSystemCount;
}

}  // namespace

const char16_t *MdlCurrentDisplayName() {
    return s_displayName;
}

CModelGeom::~CModelGeom() {
    MdlTexReleaseGeometry(this);
    for (HGrGeoset g : m_grGeosets)
        HandleClose(g);
    for (HGrGeoset g : m_collisionGeosets)
        HandleClose(g);
    for (HGrGeoset g : m_collision2Geosets)
        HandleClose(g);
}

// Empties the geometry but keeps it usable as a cache entry. Handles must be closed first, because
// the assignment below drops the lists without closing them.
void CModelGeom::Reset() {
    MdlTexReleaseGeometry(this);
    for (HGrGeoset g : m_collisionGeosets)
        HandleClose(g);
    for (HGrGeoset g : m_collision2Geosets)
        HandleClose(g);
    m_collisionGeosets.clear();
    m_collision2Geosets.clear();
    for (HGrGeoset g : m_grGeosets)
        HandleClose(g);
    m_grGeosets.clear();
    // The base part is carried over the assignment because it holds the kind and name;
    // IMdlDataDestroy builds the cache key from them.
    CModelData keep = std::move(*this);
    *this = CModelGeom();
    static_cast<CModelData &>(*this) = std::move(keep);
}

CModelSkel::~CModelSkel() = default;

// Gives back the animation files taken by LoadSkeleton. m_parent isn't part of the base, so it is
// saved and restored separately.
void CModelSkel::Reset() {
    for (CModelSkel *anim : m_lineage)
        ModelFileRelease(anim);
    m_lineage.clear();
    CModelSkel *parent = m_parent;
    CModelData keep = std::move(*this);
    *this = CModelSkel();
    static_cast<CModelData &>(*this) = std::move(keep);
    m_parent = parent;
}

void MdlSetBloatFn(MdlBloatFn fn) {
    s_bloat = fn ? fn : RealBloat;
}

void IMdlLoadReportFailure(const char16_t *fileName, u32 code) {
    char16_t display[OS_MAX_PATH];
    FileDisplayNameInit(display, OS_MAX_PATH, fileName);
    LogMsg(LOG_TYPE_ERROR, "Model: load failed on '%S' (%u)", display, code);
}

// Flag value 2 turns off the expansion of a missing loadable stream.
HFile ModelFileOpen(const char16_t *fileName, unsigned flags) {
    ASSERT(fileName);
    return OpenLoadable(fileName, !(flags & 2));
}

// TRUE means an entry exists, not that the load worked: a failed file stays cached as an empty
// object.
BOOL ModelFileIsLoaded(u32 kind, const char16_t *fileName) {
    return s_cache.count(CacheKey(kind, fileName)) ? TRUE : FALSE;
}

// Returns the cached objects asked for, reading the file only if at least one is new. Objects come
// back even when loading failed, then empty, so callers must look at their contents. No reference
// is taken for the caller; see ModelFileLoadList.
void ModelFileLoad(const char16_t *fileName, CModelGeom **geomOut, CModelSkel **skelOut, HFile *fileOut) {
    ASSERT(fileName);
    if (fileOut)
        *fileOut = nullptr;
    bool newGeom = false, newSkel = false;
    CModelGeom *geom = geomOut ? FindOrCreate<CModelGeom>(MDL_KIND_GEOMETRY, fileName, &newGeom) : nullptr;
    CModelSkel *skel = skelOut ? FindOrCreate<CModelSkel>(MDL_KIND_SKELETON, fileName, &newSkel) : nullptr;
    if (geomOut)
        *geomOut = geom;
    if (skelOut)
        *skelOut = skel;
    // fileOut stays null on this path, so a caller gets an open file only when the call really
    // read one.
    if (!newGeom && !newSkel)
        return;
    u32 fileId = ExtractArchiveFileId(fileName, nullptr);
    HFile file = OpenLoadable(fileName, true);
    if (!file)
        return;
    unsigned bytes = 0;
    const void *data = FileRead(file, &bytes);
    HRiff riff = nullptr;
    unsigned type = data ? RiffGetType(bytes, data) : 0;
    char16_t display[OS_MAX_PATH];
    FileDisplayNameInit(display, OS_MAX_PATH, fileName);
    if (type != 2 && type != 5)
        LogMsg(LOG_TYPE_ERROR, "Model: invalid model file '%S'", display);
    else
        riff = RiffOpen(RIFF_CREATE_IN_PLACE, bytes, data);

    // The skeleton comes before the geometry, so that when a failure makes the file be expanded
    // again, the geometry is read from the new data.
    if (riff && newSkel && LoadSkeleton(fileName, skel, riff)) {
        LogMsg(LOG_TYPE_PERF, "Model: rebloating '%S'", display);
        HandleClose(riff);
        riff = nullptr;
        FileReleaseData(file, data);
        data = nullptr;
        if (fileId) {
            // The expansion rewrites the loadable stream: read it afresh.
            HandleClose(file);
            IMdlExpand(fileId);
            file = OpenLoadable(fileName, false);
        }
        if (file)
            data = FileRead(file, &bytes);
        if (data && (RiffGetType(bytes, data) == 2 || RiffGetType(bytes, data) == 5))
            riff = RiffOpen(RIFF_CREATE_IN_PLACE, bytes, data);
        // The second result is ignored: after another failure the skeleton stays empty, but the
        // geometry is still loaded.
        if (riff)
            LoadSkeleton(fileName, skel, riff);
    }

    if (riff && newGeom) {
        ReadNameList(riff, MDL_CHUNK_TEXTURE_NAMES, &geom->m_textureNames);
        ReadNameList(riff, MDL_CHUNK_NAMES, &geom->m_mtlNames);
        ParseChunk(riff, MDL_CHUNK_GEOMETRY, fileName, geom, IMdlParseGeometry);
    }
    // Added after the parse, on top of whatever flags it left.
    if (newGeom && !fileId)
        geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_DISK_FILE;

    // Needs both objects. The impostor flag is dropped when the first cylinder is under 2 units
    // high, or when the third index counts sum to under 300 and there is at most one part. At
    // height 5, 299 indices in one part lose it; 299 in two parts, or 300 in one, keep it.
    if (geom && skel && (skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR)) {
        const ModelCylinder &c = skel->m_cylinders[0];
        u64 level2 = 0;
        for (const ModelGeoset &g : geom->m_geosets)
            level2 += g.indexCount[2];
        u64 parts = (u64)geom->m_geoCount + geom->m_sClouds + geom->m_clothCount +
                    geom->m_lightningCount + geom->m_streakSystemCount;
        if (std::fabs(c.top - c.bottom) < 2.0f || (level2 < 300 && parts <= 1))
            skel->m_skeletonFlags &= ~MODEL_SKELETON_FLAG_IMPOSTOR;
    }

    // The reader was opened on data, so it is closed before data is released, and the file comes
    // last.
    if (riff)
        HandleClose(riff);
    if (data)
        FileReleaseData(file, data);
    if (!file)
        return;
    // The caller now owns the file and must close it; its data has already been released.
    if (fileOut)
        *fileOut = file;
    else
        HandleClose(file);
}

// Fills one entry per name, null where the file doesn't open or holds nothing to draw. Each
// non-null geometry has been taken and must be handed to ModelFileRelease.
void ModelFileLoadList(unsigned count, const char16_t *const *fileNames, CModelGeom **geoms) {
    for (unsigned i = 0; i < count; ++i) {
        geoms[i] = nullptr;
        // Opening first keeps a name with no file from leaving an empty object in the cache.
        HFile file = ModelFileOpen(fileNames[i], 1);
        if (!file)
            continue;
        HandleClose(file);
        CModelGeom *geom = nullptr;
        ModelFileLoad(fileNames[i], &geom, nullptr, nullptr);
        if (!geom || IsGeometryEmpty(geom))
            continue;
        MdlDataTake(geom);
        geoms[i] = geom;
    }
}

void ModelFileRelease(CModelData *data) {
    if (data)
        MdlDataGiveBack(data, FALSE);
}

// Erasing the entry destroys the object, as the cache owns it. An object the cache doesn't hold
// under its key is deleted directly, and comparing pointers keeps it from erasing another object
// of the same name.
void IMdlDataDestroy(CModelData *data) {
    auto it = s_cache.find(CacheKey(data->m_kind, data->m_name.c_str()));
    if (it != s_cache.end() && it->second.get() == data)
        s_cache.erase(it);
    else
        delete data;
}

// The cache is destroyed in no fixed order, so links between skeletons are cut beforehand. They
// are cleared without being given back, since every object goes anyway.
void ModelFileCacheDestroy() {
    MdlDataDrainUnused();
    // Skeletons drop their animation files first, so nothing points into freed objects.
    for (auto &entry : s_cache)
        if (entry.second->m_kind == MDL_KIND_SKELETON)
            static_cast<CModelSkel *>(entry.second.get())->m_lineage.clear();
    s_cache.clear();
}
