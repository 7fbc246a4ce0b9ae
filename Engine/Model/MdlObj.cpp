/*
 * Keeps model data alive by counting its holders and parks what nobody holds on a doubly linked
 * list until its time runs out. Each skeleton derived here holds the skeleton it was copied from,
 * so destroying it returns those holds and may put the sources on the same list. The list and its
 * count are statics shared by these functions, and an expired object goes only when a trim or
 * drain is called. Separately, it opens a model's collision stream, expanding the packed form when
 * that stream is absent.
 */
#include "Engine/Model/MdlObj.h"

#include "Base/Os/Mem.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlInt.h"
#include "Engine/Model/Model.h"

namespace {

// Objects without holders, oldest release first.
CModelData *s_unusedHead, *s_unusedTail;
unsigned s_unusedCount;

void Unlink(CModelData *data) {
    (data->m_unusedPrev ? data->m_unusedPrev->m_unusedNext : s_unusedHead) = data->m_unusedNext;
    (data->m_unusedNext ? data->m_unusedNext->m_unusedPrev : s_unusedTail) = data->m_unusedPrev;
    data->m_unusedPrev = data->m_unusedNext = nullptr;
    data->m_unused = false;
    --s_unusedCount;
}

void Destroy(CModelData *data) {
    ASSERT(!data->m_unused);
    if (data->m_kind == MDL_KIND_SKELETON) {
        CModelSkel *skel = static_cast<CModelSkel *>(data);
        // The links are moved out and cleared first, so the skeleton no longer names its sources
        // when their holds are returned. FALSE only parks a source that reaches zero holders; it
        // is not destroyed inside this call.
        std::vector<CModelSkel *> lineage = std::move(skel->m_lineage);
        skel->m_lineage.clear();
        CModelSkel *parent = skel->m_parent;
        skel->m_parent = nullptr;
        for (CModelSkel *entry : lineage)
            MdlDataGiveBack(entry, FALSE);
        if (parent)
            MdlDataGiveBack(parent, FALSE);
    }
    IMdlDataDestroy(data);
}

// The parent's words in a derived skeleton, keeping its own identity, holders and links.
void CopyWords(CModelSkel *dst, const CModelSkel *src) {
    // The whole-object assignment below would overwrite the holder count, list links, parent and
    // lineage of dst, so each is set aside and put back after it.
    CModelData keep = *dst;
    CModelSkel *parent = dst->m_parent;
    std::vector<CModelSkel *> lineage = std::move(dst->m_lineage);
    *dst = *src;
    static_cast<CModelData &>(*dst) = keep;
    dst->m_parent = parent;
    dst->m_lineage = std::move(lineage);
}

CModelSkel *NewDerived(CModelSkel *source) {
    CModelSkel *child = new CModelSkel;
    child->m_kind = MDL_KIND_SKELETON;
    child->m_name = source->m_name;
    // The hold keeps source alive as long as the child; Destroy returns it through m_parent.
    MdlDataTake(source);
    child->m_parent = source;
    CopyWords(child, source);
    return child;
}

}  // namespace

void MdlDataTake(CModelData *data) {
    ASSERT(data);
    if (data->m_unused)
        Unlink(data);
    data->m_instanceCount++;
}

void MdlDataGiveBack(CModelData *data, BOOL destroyNow) {
    ASSERT(data && data->m_instanceCount);
    if (--data->m_instanceCount)
        return;
    if (destroyNow) {
        Destroy(data);
        return;
    }
    // The delay is the same for each object, so adding at the tail keeps the list in order of
    // expiry and the trim can stop early.
    data->m_expiry = TimeGetMs() + MDL_UNUSED_EXPIRY_MS;
    data->m_unusedPrev = s_unusedTail;
    data->m_unusedNext = nullptr;
    (s_unusedTail ? s_unusedTail->m_unusedNext : s_unusedHead) = data;
    s_unusedTail = data;
    data->m_unused = true;
    ++s_unusedCount;
}

// With an expiry of 0xFFFFFFF0 and a clock of 0x10 the difference is 32, so the object is due
// although the clock has wrapped.
void MdlDataTrimUnused() {
    // The clock wraps: an object is due once now lies after its expiry by the signed difference.
    while (s_unusedHead && (i32)(TimeGetMs() - s_unusedHead->m_expiry) > 0) {
        CModelData *data = s_unusedHead;
        Unlink(data);
        Destroy(data);
    }
}

void MdlDataDrainUnused() {
    // Destroying a skeleton may give back its sources, which join the list's tail.
    while (CModelData *data = s_unusedHead) {
        Unlink(data);
        Destroy(data);
    }
}

unsigned MdlDataUnusedCount() {
    return s_unusedCount;
}

CModelSkel *MdlSkelDerive(CModelSkel *source) {
    ASSERT(source);
    CModelSkel *child = NewDerived(source);
    child->m_lineage.clear();
    for (CModelSkel *entry : source->m_lineage) {
        ASSERT(entry && !entry->m_parent);
        CModelSkel *copy = NewDerived(entry);
        MdlDataTake(copy);
        child->m_lineage.push_back(copy);
    }
    return child;
}

void MdlSkelResetToParent(CModelSkel *skel) {
    ASSERT(skel->m_parent);
    for (CModelSkel *entry : skel->m_lineage) {
        ASSERT(entry->m_parent);
        CopyWords(entry, entry->m_parent);
    }
    CopyWords(skel, skel->m_parent);
}

HFile ModelOpenCollisionFile(const char16_t *fileName, unsigned *error) {
    ASSERT(fileName);
    int code = 0;
    HFile file = nullptr;
    if (u32 fileId = ExtractArchiveFileId(fileName, nullptr)) {
        file = FileOpenArchiveStream(nullptr, fileId, MDL_STREAM_COLLISION, FILE_OPEN_READ, &code);
        if (!file) {
            // The probe passes no error slot, so code still holds the first failure if there is no
            // packed stream.
            HFile packed =
                FileOpenArchiveStream(nullptr, fileId, MDL_STREAM_PACKED, FILE_OPEN_READ, nullptr);
            if (packed) {
                HandleClose(packed);
                char16_t display[OS_MAX_PATH];
                FileDisplayNameInit(display, OS_MAX_PATH, fileName);
                DebugMsg("missing collision data for model file '%S'.  Rebloating.", display);
                IMdlExpand(fileId);
                file = FileOpenArchiveStream(nullptr, fileId, MDL_STREAM_COLLISION, FILE_OPEN_READ,
                                             &code);
            }
        }
    } else {
        file = FileOpen(fileName, FILE_OPEN_READ, &code);
    }
    if (error)
        *error = (unsigned)code;
    if (!file) {
        char16_t display[OS_MAX_PATH];
        FileDisplayNameInit(display, OS_MAX_PATH, fileName);
        LogMsg(LOG_TYPE_ERROR, "Model: collision data for model file '%S' could not be opened (%u)",
               display, error ? (unsigned)code : 0u);
    }
    return file;
}
