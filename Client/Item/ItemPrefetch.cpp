// File prefetch: the archive files an item needs are asked for as soon as the server names them,
// once per file. With the notice on, each item whose request started downloads is announced when
// the download layer reports everything in flight done.
#include <vector>

#include "Client/Composite/CompositeApi.h"
#include "Client/Download/Download.h"
#include "Client/Item/ItemCalls.h"
#include "Client/Item/ItemCliInt.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"

namespace {

constexpr u32 ITEM_FETCH_FLAGS = DOWNLOAD_FLAG_URGENT | DOWNLOAD_FLAG_NO_DEPEND;

void FilesDone() {
    ItemClient::CFileTable &table = ItemCliGetContext()->fileTable;
    // A frame answering the notice may fetch again; it starts a list of its own.
    std::vector<ItemId> pending;
    pending.swap(table.pending);
    table.registered = FALSE;
    for (auto &[id, def] : table.files)
        def.done = 1;
    if (table.notify)
        for (ItemId item : pending)
            WorldUiPost(UI_MSG_ITEM_FILES_READY, &item);
}

}  // namespace

void ItemCliFetchFiles(ItemId item, u32 count, const u32 *fileIds) {
    ItemClient::CFileTable &table = ItemCliGetContext()->fileTable;
    bool added = false;
    for (u32 i = 0; i < count; ++i)
        added |= table.files.try_emplace(fileIds[i], ItemClient::CFileTable::FileDef{fileIds[i], 0}).second;
    if (!added)
        return;
    DownloadRequest(count, fileIds, ITEM_FETCH_FLAGS);
    if (!table.notify)
        return;
    // The download layer runs the procedure at once when nothing is in flight, so the item is
    // listed and the registration noted first.
    table.pending.push_back(item);
    if (!table.registered) {
        table.registered = TRUE;
        DownloadWhenDone(FilesDone, TRUE);
    }
}

void ItemCliFetchCompositeFiles(u32 fileId) {
    ItemClient::CFileTable &table = ItemCliGetContext()->fileTable;
    table.manifest.SetCount(0);
    CompositeGetManifestFiles(1, &fileId, &table.manifest);
    DownloadRequest(table.manifest.Count(), table.manifest.Ptr(), DOWNLOAD_FLAG_URGENT);
}

void ItemCliFileTableReset(ItemClient::CFileTable *table) {
    table->files.clear();
    table->manifest.Free();
    table->notify = FALSE;
    if (table->registered) {
        DownloadCancelWhenDone(FilesDone);
        table->registered = FALSE;
    }
    table->pending.clear();
}

void ItemCliFileNotifyEnable() {
    ItemCliGetContext()->fileTable.notify = TRUE;
}
