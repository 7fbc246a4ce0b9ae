// Stand-in for the item text builder until it is built: does the least that keeps the records
// consistent.
#include "Client/Item/ItemCliInt.h"

// The coded name as it came; no description.
void ItemCliBuildTexts(const ItemClient::CItem *item, u32, std::u16string *name, std::u16string *nameSingle,
                       std::u16string *description) {
    if (name)
        *name = item->m_nameCoded;
    if (nameSingle)
        *nameSingle = item->m_nameCoded;
    if (description)
        description->clear();
}
