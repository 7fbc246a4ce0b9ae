// The card carousel drawn on the OpenGL device (Mesa's software rasteriser through SDL's
// off-screen driver) with the generated placeholder art, against golden images: two cards of
// four, and six cards of four with the second selected. Without GL here the test skips.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Client/Ui/UiCardSelect.h"
#include "Client/Ui/UiCharCreatePrepare.h"
#include "Tests/Client/Ui/UiGlHost.h"

namespace ui_card_select_gl_test {

constexpr u32 kWidth = 128, kHeight = 96;
constexpr u32 kBackground = 0xFF203040;

class UiCardSelectGl : public UiGlHost {
protected:
    UiCardSelectGl() : UiGlHost(kWidth, kHeight, kBackground) {}
    void SetUp() override {
        OpenDevice();
        if (IsSkipped() || HasFatalFailure())
            return;
        OpenArchive();
        if (HasFatalFailure())
            return;
        for (u32 id : {UI_PREPARE_ART_ROLEPLAY, UI_PREPARE_ART_PVP, 164307u, 164397u}) {
            PutTestArt(id);
            if (HasFatalFailure())
                return;
        }
        FileArchiveSetAutoFlush(m_archive, TRUE);
        StartFrames();
    }
    void TearDown() override {
        StopFrames();
        CloseArchive();
        CloseDevice();
    }
    // The carousel with count cards on the two pictures in turn, once faded in and settled.
    std::vector<u32> Draw(u32 count, u32 selection) {
        UiCardSelectParams params = {0.6f, 0.6f, -0.2f, 0, 1.0f, 4};
        const FrameId cards = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 3, UiCardSelectProc, &params, nullptr);
        HGrMaterial pictures[2] = {UiCardSelectPictureMaterial(UI_PREPARE_ART_ROLEPLAY),
                                   UiCardSelectPictureMaterial(UI_PREPARE_ART_PVP)};
        for (u32 i = 0; i < count; ++i) {
            UiCardSelectCard card = {1, pictures[i % 2], {0, 0, 1, 1}};
            FrameSendMsg(cards, UI_CARD_SELECT_MSG_ADD, &card, nullptr);
        }
        FrameSendMsg(cards, UI_CARD_SELECT_MSG_SELECT, &selection, nullptr);
        std::vector<u32> image;
        for (unsigned i = 0; i < 200; ++i)
            image = Tick(16);
        for (unsigned i = 0; i < 32; ++i) {
            std::vector<u32> next = Tick(16);
            if (next == image)
                break;
            image = next;
        }
        FrameDestroy(cards);
        for (HGrMaterial material : pictures)
            HandleClose(material);
        return image;
    }
};

TEST_F(UiCardSelectGl, TwoAndSixCards) {
    struct Case {
        u32 count, selection;
        const char *name;
    } const cases[] = {{2, 0, "CardSelect2"}, {6, 1, "CardSelect6"}};
    for (const Case &c : cases) {
        const std::vector<u32> image = Draw(c.count, c.selection);
        ASSERT_EQ(image.size(), size_t(kWidth) * kHeight);
        // The middle of the picture rows carries the cards; the top-left corner is the background.
        EXPECT_EQ(image[0], kBackground) << c.name;
        unsigned drawn = 0;
        for (u32 p : image)
            drawn += p != kBackground;
        EXPECT_GT(drawn, kWidth * kHeight / 20) << c.name;
        EXPECT_TRUE(GfxGoldenCompare(c.name, image, kWidth, kHeight, m_glVersion));
    }
}

}  // namespace ui_card_select_gl_test
