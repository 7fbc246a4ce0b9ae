// Stand-ins for the item client's timer and file services until they are built: each does
// the least that keeps the records consistent and says so at debug level.
#include "Base/Rtl/Log.h"
#include "Client/Item/ItemCliInt.h"

void ItemCliUnassign(ItemClient::CItem *item) {
    item->m_flagsInternal &= ~ITEM_FLAG_INTERNAL_ASSIGNED;
    LogMsg(LOG_TYPE_DEBUG, "Item %u unassigned (no timers yet)", item->m_id);
}

void ItemCliFetchFiles(ItemId item, u32 count, const u32 *) {
    LogMsg(LOG_TYPE_DEBUG, "Item %u: %u files not fetched (no prefetch yet)", item, count);
}

void ItemCliFileTableReset(ItemClient::CFileTable *table) {
    table->files.clear();
    table->manifest.clear();
    table->pending.clear();
    table->notify = FALSE;
}
