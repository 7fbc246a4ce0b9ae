// The totals panel: which rows show for which amounts, the price record each value receives, and
// the rows' order and alignment.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Client/Ui/Store/StoreControls.h"
#include "Client/Ui/Store/StoreShopCart.h"
#include "Engine/Controls/CtlText.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace store_totals_test {

std::map<u32, StorePrice> g_prices;  // by value child code

// Sits on each value child and keeps the price records it is given.
int RecordPrice(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // Each send overwrites the last record for that child, so the map holds the newest price per
    // value.
    if (hdr->msgId == STORE_PRICE_TEXT_MSG_SET)
        g_prices[FrameGetChildId(hdr->frameId)] = *static_cast<const StorePrice *>(msgData);
    // The message still goes on after being recorded, so the value child handles it as it would
    // without the recorder.
    return FrameDefProc(hdr, msgData, result);
}

class StoreTotalsTest : public CtlTestHost {
protected:
    FrameId Open() {
        // The map is global and outlives a test. Without this, a record left by an earlier panel
        // could satisfy the count checks.
        g_prices.clear();
        FrameId panel = FrameCreate(m_parent, 0, 3, StoreTotalsProc, nullptr, nullptr);
        Place(panel, 100, 100, 300, 400);
        // Children 0 to 4 are the values and 5 to 9 their labels, so value k pairs with label 5 +
        // k. Only values get the recorder, and only after creation, so nothing sent while the
        // panel is being created is recorded.
        for (u32 code = 0; code < 5; ++code)
            FrameAddClass(FrameGetChild(panel, code), RecordPrice, 0);
        return panel;
    }
};

TEST_F(StoreTotalsTest, AmountsShowTheirRowsWithOnePricePerValue) {
    FrameId panel = Open();
    const u32 texts[5] = {34893, 34885, 34880, 34883, 34881};
    for (u32 k = 0; k < 5; ++k) {
        TArray<char16_t> text;
        CtlTextGetCodedText(FrameGetChild(panel, 5 + k), &text);
        EXPECT_EQ(std::u16string(text.Ptr()), std::u16string(TextEncodeId(texts[k]))) << k;
    }
    // a1 .. a5; a2 and a4 are 0, so their rows (values 1 and 3, labels 6 and 8) hide.
    StoreTotals totals = {0, 0, 2, 0, {10.0f, 0.0f, 5.5f, 0.0f, 15.5f}};
    FrameSendMsg(panel, FRAME_MSG_EX, &totals, nullptr);
    // Indexed by value child, not by amount: amount[0], 10.0, belongs to value 2 and amount[2],
    // 5.5, to value 0.
    const float shownAmount[5] = {5.5f, 0.0f, 10.0f, 0.0f, 15.5f};
    for (u32 value = 0; value < 5; ++value) {
        // Hidden rows must get a record too. The check comes before the lookup because operator[]
        // would insert an empty one.
        ASSERT_TRUE(g_prices.count(value)) << value;
        const StorePrice &p = g_prices[value];
        EXPECT_EQ(p.currency, 2);
        EXPECT_EQ(p.regular, 0.0f);
        // The amount sits in the price slot whose index equals the currency, here 2, and the other
        // slots stay 0.
        EXPECT_EQ(std::vector<float>(p.price, p.price + 4), (std::vector<float>{0, 0, shownAmount[value], 0}));
        bool shown = value != 1 && value != 3;
        EXPECT_EQ(FrameIsShown(FrameGetChild(panel, value)), shown) << value;
        EXPECT_EQ(FrameIsShown(FrameGetChild(panel, 5 + value)), shown) << value;
    }
    // Positive amounts bring the rows back.
    totals.amount[1] = totals.amount[3] = 1.0f;
    FrameSendMsg(panel, FRAME_MSG_EX, &totals, nullptr);
    for (u32 child = 0; child < 10; ++child)
        EXPECT_TRUE(FrameIsShown(FrameGetChild(panel, child))) << child;
}

TEST_F(StoreTotalsTest, LabelsLeftValuesRightRowsTopDown) {
    FrameId panel = Open();
    StoreTotals totals = {0, 0, 0, 0, {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}};
    FrameSendMsg(panel, FRAME_MSG_EX, &totals, nullptr);
    for (u32 k = 0; k < 5; ++k) {
        Decoded(FrameGetChild(panel, 5 + k), 0, u"Label");
        // Value 2 gets a longer text than the rest, so the equal-width check below fails if values
        // are sized to their own text.
        Decoded(FrameGetChild(panel, k), 0, k == 2 ? u"1234.00" : u"1.00");
    }
    Tick(16);
    Coord2f panelSize;
    FrameGetRect(panel, nullptr, &panelSize, nullptr, nullptr);
    float lastTop = 1e9f, valueWidth = -1;
    // Value codes in their order from top to bottom. Y grows upward, so each row must have a
    // smaller y than the one before.
    for (u32 value : {2u, 1u, 0u, 3u, 4u}) {
        Coord2f lp, ls, vp, vs;
        FrameGetRect(FrameGetChild(panel, 5 + value), &lp, &ls, nullptr, nullptr);
        FrameGetRect(FrameGetChild(panel, value), &vp, &vs, nullptr, nullptr);
        EXPECT_EQ(lp.x, 0.0f) << value;
        EXPECT_FLOAT_EQ(vp.x + vs.x, panelSize.x) << value;
        EXPECT_EQ(lp.y, vp.y) << value;
        EXPECT_LT(lp.y, lastTop) << value;
        lastTop = lp.y;
        if (valueWidth >= 0) {
            EXPECT_EQ(vs.x, valueWidth) << value;
        }
        valueWidth = vs.x;
    }
}

}  // namespace store_totals_test
