// The store's catalogue files.
#include "Client/Ui/Store/StoreFile.h"

#include <stddef.h>

#include "Base/File/File.h"
#include "Base/Rtl/Hash.h"
#include "Client/Const/Const.h"
#include "Client/Download/Download.h"
#include "Client/Ui/Store/Store.h"
#include "Client/Ui/Store/StoreMsg.h"
#include "Client/Ui/Store/StoreShopCart.h"
#include "Engine/Frame/Frame.h"

namespace {

// Keeps a table of records by file id and moves each one from asked for, to opened, to ready. All
// progress happens inside StoreFileRequest: nothing advances between calls, so a page has to keep
// asking until it returns TRUE. The category request and the state poll are loops that end in that
// same call. A record owns its open handle, and StoreFileReleaseAll closes what is left and
// empties the table, after which the next request for an id starts again with a download.
struct StoreFileRec : THashKeyVal<u32> {
    explicit StoreFileRec(u32 fileId) : THashKeyVal<u32>(fileId) {}
    HFile file = nullptr;
    u32 ready = 0;
    THashLink<StoreFileRec> link;
};

using StoreFileTable = THashTableDecl<StoreFileRec, THashKeyVal<u32>, LINK_OFFSET(StoreFileRec, link)>;

// Lives for the program: records come and go with the store sessions.
StoreFileTable &Table() {
    static StoreFileTable s_table;
    return s_table;
}

StoreFileRec *Find(u32 fileId) {
    return Table().Find(THashKeyVal<u32>(fileId));
}

}  // namespace

BOOL StoreFileRequest(u32 fileId, BOOL release) {
    if (!fileId)
        return FALSE;
    StoreFileRec *rec = Find(fileId);
    if (!rec) {
        // Once a session: the file server is not asked again while the player browses.
        DownloadRequest(1, &fileId, DOWNLOAD_FLAG_URGENT);
        rec = new StoreFileRec(fileId);
        Table().Add(rec, THashKeyVal<u32>::Hash(fileId));
    }
    if (rec->ready)
        return TRUE;
    if (!rec->file) {
        // A client without an archive (a tool) keeps its placeholders.
        if (!FileHasDefaultArchive())
            return FALSE;
        // A failed open leaves file null, so the next call tries again here without a second
        // download request.
        rec->file = FileOpenArchiveFile(fileId, FILE_OPEN_READ, nullptr);
        if (!rec->file)
            return FALSE;
    }
    if (!FileIsReady(rec->file))
        return FALSE;
    // Set before the broadcast: a handler that asks for the same id then gets TRUE at once and
    // does not broadcast again.
    rec->ready = 1;
    u32 id = fileId;
    FrameBroadcastMsg(STORE_MSG_FILE_READY, &id, nullptr);
    // The broadcast may have released every record (a page closing the store).
    rec = Find(fileId);
    // A handler may have released everything and then requested the id anew, so the record found
    // here can be a different one whose file is still null.
    if (rec && release && rec->file) {
        HandleClose(rec->file);
        rec->file = nullptr;
    }
    return TRUE;
}

BOOL StoreFileIsReady(u32 fileId) {
    return StoreFileRequest(fileId, TRUE);
}

void StoreFileRequestCategory(const StoreCategory &items) {
    if (!items.first || !items.last)
        return;
    const unsigned variant = StoreGetVariant();
    // last is the final entry itself, not one past it: first == last is a list of one product.
    for (const StoreConst *const *p = items.first; p <= items.last; ++p) {
        const StoreConst *item = *p;
        if (item->region && item->region != variant)
            continue;
        for (u32 fileId : {item->file1, item->file2, item->file3, item->file4})
            if (fileId)
                StoreFileRequest(fileId, FALSE);
    }
}

void StoreFilePollState(u32 state) {
    const unsigned categories = ConstStoreGetCategoryCount();
    if (state == STORE_STATE_START) {
        // The start state asks for categories 0 and 1, or just category 0 when the table has a
        // single one.
        for (u32 category = 0; category < 2 && category < categories; ++category)
            StoreFileRequestCategory(ConstStoreGetCategory(category));
    } else if (state >= STORE_STATE_STORE_START && state <= STORE_STATE_STORE_LAST &&
               state - STORE_STATE_STORE_START < categories) {
        StoreFileRequestCategory(ConstStoreGetCategory(state - STORE_STATE_STORE_START));
    }
}

void StoreFileReleaseAll() {
    StoreFileTable &table = Table();
    // The head is read afresh each round because the record just handled is deleted and cannot
    // lead to the next.
    while (StoreFileRec *rec = table.Head()) {
        table.Remove(rec);
        HandleCloseSafe(rec->file);
        delete rec;
    }
}

unsigned StoreFileCountForTest() {
    unsigned count = 0;
    for (StoreFileRec *rec = Table().Head(); rec; rec = Table().Next(rec))
        ++count;
    return count;
}

int StoreFileStateForTest(u32 fileId) {
    const StoreFileRec *rec = Find(fileId);
    return rec ? int(rec->ready) : -1;
}
