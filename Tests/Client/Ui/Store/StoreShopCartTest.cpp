// The shopping cart: the edge cases of its rules, the catalogue's prices, language variants and
// the shop codes. The purchase rules as a whole are compared with an independent model by
// Tests/Tools/StoreCartRefTest.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Client/Const/Const.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Ui/Store/StoreShopCart.h"
#include "Engine/Text/TextDecode.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace store_shop_cart_test {

// The cart's broadcasts as short texts, in the order they were sent. It is global because Record
// is handed over as a plain function that receives no context.
std::vector<std::string> g_events;

// Reads one or two words of the data, depending on the message, and none for "resolved". The words
// are read as signed, so an item of 0xFFFFFFFF is recorded as -1. An unexpected message becomes
// "other" and so breaks the exact comparisons of the tests.
void Record(u32 msgId, const void *data) {
    const i32 *word = static_cast<const i32 *>(data);
    switch (msgId) {
        case STORE_MSG_CART_LINE_ADDED: g_events.push_back("added " + std::to_string(word[0])); break;
        case STORE_MSG_CART_LINE_REMOVED: g_events.push_back("removed " + std::to_string(word[0])); break;
        case STORE_MSG_CART_COUNT_CHANGED:
            g_events.push_back("count " + std::to_string(word[0]) + " " + std::to_string(word[1]));
            break;
        case STORE_MSG_CART_LINE_REPLACED:
            g_events.push_back("replaced " + std::to_string(word[0]) + " " + std::to_string(word[1]));
            break;
        case STORE_MSG_VARIANTS_RESOLVED: g_events.push_back("resolved"); break;
        case STORE_MSG_PHONE_CHOSEN: g_events.push_back("phone " + std::to_string(word[0])); break;
        default: g_events.push_back("other"); break;
    }
}

// The cart and the account belong to the process, so both are reset before and after each test.
// The base's SetUp runs first and its TearDown last, which keeps every cart call inside the
// property context.
class StoreShopCartTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        StoreShopCartInit();
        StoreShopCartSetBroadcastForTest(Record);
        VcAuthAccount()->features.clear();
        g_events.clear();
    }
    void TearDown() override {
        StoreShopCartInit();
        // Detaches Record, so carts used by later tests do not write into g_events.
        StoreShopCartSetBroadcastForTest(nullptr);
        VcAuthAccount()->features.clear();
        // The account is process-wide: a territory left here changes the next tests' addresses.
        VcAuthAccount()->territory = 0;
        PropContextTest::TearDown();
    }
    // Hands out the events so far and leaves the list empty, so each call reports only what
    // happened since the last one.
    std::vector<std::string> TakeEvents() {
        std::vector<std::string> events;
        events.swap(g_events);
        return events;
    }
};

// A catalogue answer: {shop code, list, second, third price} per answered item, for all currencies.
struct Answered {
    u32 code;
    float list, second, third;
};
// Builds the answer by byte offset: currency at 4, discount at 8, item count at 12, then 128 code
// slots from 16 to 528, then three price tables of 4 currencies by 128 items. More than 128 items
// would run from one table into the next. All other bytes stay zero.
std::vector<u8> Catalogue(u32 currency, u32 discount, const std::vector<Answered> &items) {
    std::vector<u8> answer(10768);
    auto put = [&](unsigned at, u32 value) { memcpy(&answer[at], &value, 4); };
    auto putFloat = [&](unsigned at, float value) { memcpy(&answer[at], &value, 4); };
    put(4, currency);
    put(8, discount);
    put(12, (u32)items.size());
    for (unsigned i = 0; i < items.size(); ++i) {
        put(16 + 4 * i, items[i].code);
        for (unsigned c = 0; c < 4; ++c) {
            // Item 1 in currency 2 has its list price at 528 + 4 * (2 * 128 + 1) = 1556. Adding
            // the currency's number to the price makes each column different, so a mixed-up
            // currency shows.
            putFloat(528 + 4 * (c * 128 + i), items[i].list + (float)c);
            putFloat(2576 + 4 * (c * 128 + i), items[i].second + (float)c);
            putFloat(4624 + 4 * (c * 128 + i), items[i].third + (float)c);
        }
    }
    return answer;
}

TEST_F(StoreShopCartTest, TheEdgeCasesOfTheCart) {
    StoreShopCart *cart = StoreShopCartGet();
    struct Case {
        const char *name;
        std::function<void()> run;
    };
    // The cases share one test but not their state: the loop below starts each from a fresh cart.
    // A failed ASSERT leaves only its own case, since it returns from the lambda.
    const Case cases[] = {
        {"two adds make one line; the second only changes its count",
         [&] {
             StoreShopCartAdd(5);
             StoreShopCartAdd(5);
             ASSERT_EQ(cart->lines.Count(), 1u);
             EXPECT_EQ(cart->lines[0].count, 2);
             EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"added 5", "count 5 2"}));
         }},
        {"128 units are cut to the product's maximum; more than 127 units stop every product",
         [&] {
             // A plain product of 250 units, in no cart group and no campaign.
             auto plain = [](u32 i) {
                 const StoreRuleConst *rule = ConstStoreFindRule(i);
                 bool listed = (i >= 7 && i <= 12) || i == 14 || i == 17 || i == 18 || (i >= 31 && i <= 36) ||
                               (i >= 63 && i <= 67);
                 return ConstStoreGet(i)->quantity == 250 && rule && !rule->feature && !rule->groups && !listed;
             };
             // Looks for the first suitable product instead of naming one, so the case rests on
             // the product's properties and not on its index.
             u32 big = 0;
             while (big < STORE_ITEMS && !plain(big))
                 ++big;
             ASSERT_LT(big, STORE_ITEMS);
             StoreShopCartAdd(big);
             StoreShopCartAdd(19);  // up to 26 units
             // 128 is asked for, but product 19 allows only 26.
             StoreShopCartSetCount(19, 128);
             EXPECT_EQ(StoreShopCartGetCount(19), 26);
             // 101 + 26 = 127 units, the limit itself, so one more may still be added. The next
             // add makes 128, and from then on every product reports a full cart.
             StoreShopCartSetCount(big, 101);
             EXPECT_EQ(StoreShopCartAvailability(big), STORE_AVAIL_YES);  // 127 units
             StoreShopCartAdd(big);
             for (u32 i = 0; i < STORE_ITEMS; ++i)
                 EXPECT_EQ(StoreShopCartAvailability(i), STORE_AVAIL_CART_FULL) << i;
         }},
        {"campaign 31 then 7 makes 7 the choice (the list decides); removing 7 gives 31 back",
         [&] {
             StoreShopCartAdd(31);
             EXPECT_EQ(cart->campaignChoice, 31u);
             StoreShopCartAdd(7);
             EXPECT_EQ(cart->campaignChoice, 7u);
             // The choice is worked out again from the lines that remain: 31 takes over, and once
             // that is gone too there is none.
             StoreShopCartRemove(7);
             EXPECT_EQ(cart->campaignChoice, 31u);
             StoreShopCartRemove(31);
             EXPECT_EQ(cart->campaignChoice, STORE_ITEM_NONE);
         }},
        {"emptying the cart with a campaign chosen and no purchase loses the discount",
         [&] {
             cart->discount = 1;
             StoreShopCartAdd(33);
             StoreShopCartAdd(4);
             // Drops the events of the two adds, leaving only those of the clearing.
             TakeEvents();
             StoreShopCartClear();
             EXPECT_EQ(cart->lines.Count(), 0u);
             EXPECT_EQ(cart->campaignChoice, STORE_ITEM_NONE);
             EXPECT_EQ(cart->discount, 2u);
             // One event per line in cart order, then a closing one with -1 instead of a product.
             EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"removed 33", "removed 4", "removed -1"}));
         }},
        {"after a purchase, or without a campaign, emptying keeps the discount",
         [&] {
             // Both halves must keep discount 1: first a cart without a campaign product, then one
             // with 33 after a purchase. Without the purchase the second half would end at 2, as
             // in the case above.
             cart->discount = 1;
             StoreShopCartAdd(4);
             StoreShopCartClear();
             EXPECT_EQ(cart->discount, 1u);
             StoreShopCartAdd(33);
             u8 answer[36] = {};
             float amount = 9.99f;
             // The charged amount is at byte 24 of the purchase answer; one above zero sets
             // purchaseDone, while an answer of zeros leaves it alone.
             memcpy(answer + 24, &amount, 4);
             StoreShopCartNotePurchase(answer);
             EXPECT_EQ(cart->purchaseDone, 1u);
             StoreShopCartClear();
             EXPECT_EQ(cart->discount, 1u);
         }},
        {"regular prices: 4.99 is 9.99 in currency 0 and none in currency 2",
         [&] {
             // The lookup goes from a reduced price to the regular one and depends on the
             // currency; 0 means that there is none. So 4.99 gives 9.99 here, while currency 2
             // does not know 4.99 but turns 6.74 into 8.99.
             cart->currency = 0;
             EXPECT_EQ(StoreShopCartRegularPrice(4.99f), 9.99f);
             EXPECT_EQ(StoreShopCartRegularPrice(4.95f), 9.95f);
             EXPECT_EQ(StoreShopCartRegularPrice(5.0f), 0.0f);
             cart->currency = 2;
             EXPECT_EQ(StoreShopCartRegularPrice(4.99f), 0.0f);
             EXPECT_EQ(StoreShopCartRegularPrice(6.74f), 8.99f);
             cart->currency = 3;
             EXPECT_EQ(StoreShopCartRegularPrice(2.99f), 5.99f);
             // The first number after the four currencies 0 to 3 also gets 0.
             cart->currency = 4;
             EXPECT_EQ(StoreShopCartRegularPrice(4.99f), 0.0f);
         }},
        {"removing part 68 leaves bundle 70 while 70 is still available or held",
         [&] {
             StoreShopCartAdd(68);
             StoreShopCartAdd(70);
             StoreShopCartRemove(68);
             EXPECT_GE(StoreShopCartFind(70), 0);
         }},
        {"a dependent product leaves with the removal while the cart is still over 127 units",
         [&] {
             // With 26 units of 19, one of 87 and 111 of 57, the cart stands at 138. Removing 87
             // leaves 137, still over 127, so 19 goes as well; the 111 that remain are under the
             // limit and 57 stays.
             StoreShopCartAdd(19);
             StoreShopCartSetCount(19, 26);
             StoreShopCartAdd(57);
             StoreShopCartAdd(87);
             // Only the count check lets a cart grow past the limit: lines added blindly do.
             for (int i = 0; i < 110; ++i)
                 StoreShopCartAdd(57);
             ASSERT_GT(StoreShopCartGetCount(57), 100);
             StoreShopCartRemove(87);
             EXPECT_LT(StoreShopCartFind(19), 0);   // removed: the cart was still full
             EXPECT_GE(StoreShopCartFind(57), 0);   // stays: without 19 the cart is below the limit
         }},
        {"setting the count of a product the account buys once keeps its one unit",
         [&] {
             StoreShopCartAdd(27);
             StoreShopCartSetCount(27, 1);
             EXPECT_EQ(StoreShopCartGetCount(27), 1);
             // The request for 3 is cut to the one unit the line already has, and the product is
             // no longer available for adding.
             StoreShopCartSetCount(27, 3);
             EXPECT_EQ(StoreShopCartGetCount(27), 1);
             EXPECT_EQ(StoreShopCartAvailability(27), STORE_AVAIL_NO);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp ran only once for all the cases, so the lines, discount and currency of the
        // previous case are cleared here.
        StoreShopCartInit();
        g_events.clear();
        c.run();
    }
}

TEST_F(StoreShopCartTest, ShopCodesOfEveryIndex) {
    struct Row {
        u32 first, last;
        std::vector<u32> codes;  // one per index, or one for the whole range
    };
    // A row with one code gives it to its whole range, so 7 to 12 all have code 2. Otherwise the
    // codes go by position: index 14 is the second of 13 to 18 and has code 13.
    const Row rows[] = {
        {0, 5, {1}}, {6, 6, {15}}, {7, 12, {2}}, {13, 18, {16, 13, 17, 23, 21, 32}},
        {19, 28, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}, {29, 30, {14, 22}}, {31, 36, {18}}, {37, 42, {19}},
        {43, 48, {20}}, {49, 55, {24, 25, 26, 27, 28, 29, 30}}, {56, 62, {33, 35, 38, 39, 36, 37, 41}},
        {63, 70, {40, 42, 43, 44, 45, 46, 47, 48}}, {71, 79, {50, 49, 51, 52, 53, 54, 55, 56, 57}},
        {80, 89, {59, 61, 62, 64, 58, 60, 63, 65, 66, 67}}, {90, 99, {68, 69, 70, 71, 72, 73, 75, 74, 76, 77}},
    };
    // Each row must begin where the one before ended and the last must end at STORE_ITEMS, so no
    // index is left out or listed twice.
    u32 next = 0;
    for (const Row &row : rows) {
        ASSERT_EQ(row.first, next);
        for (u32 i = row.first; i <= row.last; ++i)
            EXPECT_EQ(StoreItemGetShopCode(i), row.codes.size() == 1 ? row.codes[0] : row.codes[i - row.first]) << i;
        next = row.last + 1;
    }
    EXPECT_EQ(next, STORE_ITEMS);
    // Indexes outside the store give 31, a code that no row above contains.
    EXPECT_EQ(StoreItemGetShopCode(100), 31u);
    EXPECT_EQ(StoreItemGetShopCode(0xFFFFFFFFu), 31u);
    // The constant tables agree: products sharing a code are one record in several languages.
    for (u32 i = 0; i < STORE_ITEMS; ++i) {
        // Starting at i + 1 compares each pair once and no product with itself.
        for (u32 j = i + 1; j < STORE_ITEMS; ++j) {
            const StoreConst *a = ConstStoreGet(i), *b = ConstStoreGet(j);
            if (StoreItemGetShopCode(i) != StoreItemGetShopCode(j))
                continue;
            // Two products may share a code only if both have a region and the regions differ; a
            // product for every language, region 0, has its code to itself.
            EXPECT_TRUE(a->region && b->region && a->region != b->region) << i << " " << j;
            EXPECT_EQ(a->category, b->category);
            EXPECT_EQ(a->text2, b->text2);
        }
    }
}

TEST_F(StoreShopCartTest, TheCatalogueFillsThePricesByShopCode) {
    StoreShopCart *cart = StoreShopCartGet();
    float out[4];
    // Older second and third prices stay for products the new answer does not name.
    std::vector<u8> first = Catalogue(0, 0, {{40, 1.0f, 2.0f, 3.0f}});
    StoreShopCartSetCatalogue(first.data());
    // Code 999 belongs to no product and must be passed over without disturbing the entry after
    // it, 77, which is the code of product 99.
    std::vector<u8> answer = Catalogue(2, 3, {{1, 4.99f, 10.0f, 20.0f}, {999, 7.0f, 7.0f, 7.0f}, {77, 0.5f, 0.0f, 0.0f}});
    StoreShopCartSetCatalogue(answer.data());
    EXPECT_EQ(cart->currency, 2u);
    EXPECT_EQ(cart->discount, 3u);
    for (u32 i : {0u, 5u}) {  // code 1: every language variant
        StoreGetListPrice(i, out);
        // The sums are written as the builder makes them, in float, so the comparison can be
        // exact.
        EXPECT_EQ(std::vector<float>(out, out + 4),
                  (std::vector<float>{4.99f, 4.99f + 1.0f, 4.99f + 2.0f, 4.99f + 3.0f}));
        StoreGetHalfListPrice(i, out);
        // The half price is taken per currency: (4.99 + 2) * 0.5 for currency 2.
        EXPECT_EQ(out[2], (4.99f + 2.0f) * 0.5f);
        StoreGetPriceB(i, out);
        EXPECT_EQ(out[3], 13.0f);
        StoreGetPriceC(i, out);
        EXPECT_EQ(out[0], 20.0f);
    }
    StoreGetListPrice(99, out);
    EXPECT_EQ(out[1], 1.5f);
    StoreGetListPrice(63, out);  // code 40: named before, cleared now
    // A new catalogue resets the list price of products it does not name, while their second price
    // stays: 2.0 from the first answer is still there below.
    EXPECT_EQ(out[0], 0.0f);
    StoreGetPriceB(63, out);
    EXPECT_EQ(out[0], 2.0f);
    StoreGetListPrice(6, out);  // never named
    EXPECT_EQ(std::vector<float>(out, out + 4), std::vector<float>(4, 0.0f));
}

TEST_F(StoreShopCartTest, TheCatalogueListsTheProductsItNamesInTheirOwnLanguageOnly) {
    // The expected list is worked out from the variant in force, so the test does not depend on
    // one language.
    const u32 variant = StoreGetVariant();
    auto listed = [] {
        std::vector<u32> out;
        for (u32 i = 0; i < STORE_ITEMS; ++i)
            if (StoreShopCartIsListed(i))
                out.push_back(i);
        return out;
    };
    // Code 1: items 0-5, one product in six languages; code 15: item 6; code 999: no product.
    std::vector<u8> answer = Catalogue(0, 0, {{1, 1.0f, 1.0f, 1.0f}, {15, 0.0f, 0.0f, 0.0f}, {999, 1, 1, 1}});
    StoreShopCartSetCatalogue(answer.data());
    std::vector<u32> expected;
    for (u32 i = 0; i <= 5; ++i)
        if (ConstStoreGet(i)->region == variant)
            expected.push_back(i);
    // If none or several of the six matched the variant, the comparison below would prove nothing
    // about the choice of language.
    ASSERT_EQ(expected.size(), 1u) << "variant " << variant;
    // Region 0 stands for every language, so such a product is listed under any variant.
    if (ConstStoreGet(6)->region == 0 || ConstStoreGet(6)->region == variant)
        expected.push_back(6);  // named at price 0: still listed
    EXPECT_EQ(listed(), expected);
    // Beyond the store's items: not listed, no fault.
    EXPECT_FALSE(StoreShopCartIsListed(STORE_ITEMS));
    EXPECT_FALSE(StoreShopCartIsListed(0xFFFFFFFFu));
    // The next answer decides alone; a new store session lists nothing until its catalogue comes.
    std::vector<u8> second = Catalogue(0, 0, {{2, 1.0f, 1.0f, 1.0f}});
    StoreShopCartSetCatalogue(second.data());
    // Code 2 covers items 7 to 12, so nothing named by the first answer may still be listed.
    for (u32 i = 0; i <= 6; ++i)
        EXPECT_FALSE(StoreShopCartIsListed(i)) << i;
    EXPECT_FALSE(listed().empty());
    StoreShopCartInit();
    EXPECT_TRUE(listed().empty());
}

TEST_F(StoreShopCartTest, PricesThatAreNoNumberReadZeroWithOneLogLine) {
    std::vector<u8> answer = Catalogue(0, 0, {{15, 3.0f, 3.0f, 3.0f}});
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    // The single item is product 6, with prices 3, 4, 5 and 6 by currency. The bad values replace
    // its list price in currencies 0 and 1 and its third price in currency 3, at byte 4624 + 1536
    // = 6160.
    memcpy(&answer[528], &bad[0], 4);
    memcpy(&answer[528 + 4 * 128], &bad[1], 4);
    memcpy(&answer[4624 + 4 * 3 * 128], &bad[2], 4);
    // The capture has to begin before the catalogue is read, as that is when the line is written.
    CTestLog log;
    StoreShopCartSetCatalogue(answer.data());
    float out[4];
    StoreGetListPrice(6, out);
    // Only the bad entries become 0; their neighbours 5 and 6 keep their values.
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0.0f, 0.0f, 5.0f, 6.0f}));
    StoreGetPriceC(6, out);
    EXPECT_EQ(out[3], 0.0f);
    std::vector<std::string> lines = log.Take();
    // Three bad prices in one answer, but a single line in the log.
    ASSERT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.find("Store:") != std::string::npos; }),
              1);
}

TEST_F(StoreShopCartTest, LanguageVariantsReplaceTheLines) {
    StoreShopCart *cart = StoreShopCartGet();
    VcAuthAccount()->territory = 2;
    TextSetLanguage(LANGUAGE_FRENCH);
    const u32 french = ConstStoreGetVariant(2, LANGUAGE_FRENCH);
    // The products expected below are those of variant 3; with another variant they would all be
    // wrong, so the test stops here.
    ASSERT_EQ(french, 3u);
    StoreShopCartAdd(0);   // variant 1 of code 1
    StoreShopCartAdd(31);  // variant 1 of code 18, the campaign choice
    StoreShopCartAdd(6);   // every language
    TakeEvents();
    StoreShopCartResolveLanguage();
    EXPECT_EQ(cart->lines[0].item->id, 2u);
    EXPECT_EQ(cart->lines[1].item->id, 33u);
    EXPECT_EQ(cart->lines[2].item->id, 6u);
    // The campaign choice holds a product index and must follow its line from 31 to 33, or it
    // would name a product that is no longer in the cart.
    EXPECT_EQ(cart->campaignChoice, 33u);
    // Product 6 is the same in every language and is still reported, as replaced by itself.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"replaced 0 2", "replaced 31 33", "replaced 6 6", "resolved"}));
    // The first line is already in the language: nothing happens.
    StoreShopCartResolveLanguage();
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(StoreShopCartTest, SmallCalls) {
    StoreShopCart *cart = StoreShopCartGet();
    EXPECT_EQ(cart->campaignChoice, STORE_ITEM_NONE);
    // A product without a line is found at -1 and counts 0, so asking is harmless, unlike removing
    // it or setting its count.
    EXPECT_EQ(StoreShopCartFind(3), -1);
    EXPECT_EQ(StoreShopCartGetCount(3), 0);
    StoreShopCartSetPhoneItem(42);
    EXPECT_EQ(cart->phoneItem, 42u);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"phone 42"});
    cart->offerFlags = 0x810;
    // The result is the matching bits themselves and not just true or false: 0x810 under the mask
    // 0xFFFF comes back as 0x810.
    EXPECT_EQ(StoreShopCartTestOffer(0xFFFF), 0x810u);
    EXPECT_TRUE(StoreShopCartIsOnOffer(50, FALSE));
    EXPECT_FALSE(StoreShopCartIsOnOffer(70, TRUE));
    u8 answer[36] = {};
    StoreShopCartNotePurchase(answer);  // nothing charged
    EXPECT_EQ(cart->purchaseDone, 0u);
    for (u32 i = 0; i < STORE_ITEMS; ++i)
        EXPECT_FALSE(StoreShopCartIsListed(i));
    // The rule table: 89 rows, found by their product.
    EXPECT_EQ(ConstStoreGetRuleCount(), 89u);
    // Looking up each row's own product must return that very row, which also shows that no
    // product has two rows.
    for (unsigned row = 0; row < ConstStoreGetRuleCount(); ++row)
        EXPECT_EQ(ConstStoreFindRule(ConstStoreGetRule(row)->index), ConstStoreGetRule(row));
    EXPECT_EQ(ConstStoreFindRule(99)->feature, 132u);
}

// EXPECT_EXIT runs its statement in a child process, so the exit does not end the test run and the
// second check meets the same cart as the first. Product 4 is there so that the cart is not empty.
// The pattern is a regular expression, hence the escaped parentheses around unsigned.
TEST_F(StoreShopCartTest, RemovingOrCountingAProductWithoutALineIsFatal) {
    StoreShopCartAdd(4);
    EXPECT_EXIT(StoreShopCartRemove(5), ::testing::ExitedWithCode(1), "index != \\(unsigned\\)-1");
    EXPECT_EXIT(StoreShopCartSetCount(5, 1), ::testing::ExitedWithCode(1), "index != \\(unsigned\\)-1");
}

}  // namespace store_shop_cart_test
