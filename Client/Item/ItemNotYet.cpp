// Stand-ins for the item client's timer, item agent, file and market parts.
#include "Client/Item/ItemNotYet.h"

#include "Base/Rtl/Log.h"

namespace {
void NotYet(const char *what, u32 item) {
    LogMsg(LOG_TYPE_DEBUG, "Item %s for %u: not built yet", what, item);
}
}  // namespace

void ItemNotYetAssign(u32 item, u32, float) {
    NotYet("assignment", item);
}
void ItemNotYetFetchFile(u32 item, u32) {
    NotYet("file fetch", item);
}
void ItemNotYetRequestComposite(u32 item) {
    NotYet("composite files", item);
}
void ItemNotYetMarketAppend(u32 a, u32, u32, u32) {
    NotYet("market entry", a);
}
void ItemNotYetMarketCommit(u32 list, u32) {
    NotYet("market list", list);
}
void ItemNotYetMarketDropItem(u32 item) {
    NotYet("market drop", item);
}
void ItemNotYetSetOwner(u32 item, u32) {
    NotYet("owner", item);
}
void ItemNotYetPickUp(u32 agent, u32) {
    NotYet("pick-up", agent);
}
