// Store offers, their category index, store regions and the product rule table.
#include <array>

#include "Base/Lang/LangApi.h"
#include "Client/Const/Const.h"
#include "Client/Const/ConstGetter.h"

#include "Client/Const/ConstStoreData.inc"

// Gives out store offers by index, by category and with their product rule. Three lookup tables
// are computed from the raw data at compile time: offers sorted by category, the first and last
// position of each category in that order, and the rule row for each offer. The ranges point into
// the sorted array and hold only while equal categories stand side by side, so the sort has to
// come first.
constexpr unsigned STORE_OFFERS = arrsize(s_store);

// The category index is computed by the compiler: no start-up work, nothing a linker can drop.
static constexpr std::array<const StoreConst *, STORE_OFFERS> SortStoreByCategory() {
    std::array<const StoreConst *, STORE_OFFERS> sorted{};
    unsigned n = 0;
    // 256 passes cover each value the u8 category can have, so no offer is left out and sorted
    // ends up full. Offers of one category keep their table order: categories 2, 0, 2 give offers
    // 1, 0, 2.
    for (unsigned category = 0; category < 256; ++category) {
        for (unsigned i = 0; i < STORE_OFFERS; ++i) {
            if (s_store[i].category == category)
                sorted[n++] = &s_store[i];
        }
    }
    return sorted;
}
static constexpr std::array<const StoreConst *, STORE_OFFERS> s_storeByCategory = SortStoreByCategory();

static constexpr unsigned CountCategories() {
    unsigned runs = 0;
    for (unsigned i = 0; i < STORE_OFFERS; ++i)
        runs += i == 0 || s_storeByCategory[i]->category != s_storeByCategory[i - 1]->category;
    return runs;
}
static constexpr unsigned s_categories = CountCategories();

// {first, last} positions of each run, ended by an empty pair.
static constexpr std::array<StoreCategory, s_categories + 1> ListCategories() {
    std::array<StoreCategory, s_categories + 1> runs{};
    unsigned run = 0;
    for (unsigned i = 0; i < STORE_OFFERS; ++i) {
        if (i && s_storeByCategory[i]->category != s_storeByCategory[i - 1]->category)
            ++run;
        if (!runs[run].first)
            runs[run].first = &s_storeByCategory[i];
        // last is inclusive and moves on with each offer; for sorted categories 0, 2, 2 the ranges
        // are 0 to 0 and 1 to 2.
        runs[run].last = &s_storeByCategory[i];
    }
    return runs;
}
static constexpr std::array<StoreCategory, s_categories + 1> s_storeCategories = ListCategories();

CONST_GET_RECORD(ConstStoreGet, StoreConst, index, s_store)
CONST_GET_RECORD(ConstStoreGetRule, StoreRuleConst, row, s_storeRule)

// The rule row of each store item, or null.
static constexpr std::array<const StoreRuleConst *, STORE_OFFERS> IndexStoreRules() {
    std::array<const StoreRuleConst *, STORE_OFFERS> rows{};
    for (const StoreRuleConst &rule : s_storeRule)
        rows[rule.index] = &rule;
    return rows;
}
static constexpr std::array<const StoreRuleConst *, STORE_OFFERS> s_storeRuleByItem = IndexStoreRules();

unsigned ConstStoreGetRuleCount() {
    return arrsize(s_storeRule);
}

const StoreRuleConst *ConstStoreFindRule(unsigned index) {
    ASSERT(index < arrsize(s_store));
    return s_storeRuleByItem[index];
}

// category is a position in the list of ranges, not the category byte: with bytes 0, 2, 2 position
// 1 is category 2.
StoreCategory ConstStoreGetCategory(unsigned category) {
    ASSERT(category < s_categories);
    return s_storeCategories[category];
}

unsigned ConstStoreGetCategoryCount() {
    return s_categories;
}

unsigned ConstStoreGetRegion(unsigned territory, int language) {
    if (territory != 2)
        return 1;
    switch (language) {
        case LANGUAGE_FRENCH: return 3;
        case LANGUAGE_GERMAN: return 5;
        case LANGUAGE_ITALIAN: return 4;
        case LANGUAGE_SPANISH: return 6;
        default: return 2;
    }
}

// A negative territory becomes a large unsigned number and so lands in region 1.
unsigned ConstStoreGetVariant(int territory, unsigned language) {
    return ConstStoreGetRegion((unsigned)territory, (int)language);
}
