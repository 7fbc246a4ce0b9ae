// The announcement dialog: its page keeps its own copy of the text, a long text scrolls, and a
// text that is not a valid coded text opens nothing.
#include <gtest/gtest.h>

#include <string>

#include "Client/Ui/Game/GmAnnouncement.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Tests/Support/GmViewHost.h"

namespace gm_announcement_test {

class GmAnnouncementTest : public GmViewSupport::GmViewHost {
protected:
    void TearDown() override {
        if (m_dialog && FrameIsValid(m_dialog))
            FrameDestroy(m_dialog);
        GmViewHost::TearDown();
    }
    FrameId Open(const char16_t *text, const char16_t *decoded = nullptr) {
        m_dialog = FrameCreate(m_parent, 0, 25, GmAnnouncementProc, const_cast<char16_t *>(text), nullptr);
        if (!FrameIsValid(m_dialog) || FrameIsDestroying(m_dialog))
            return m_dialog = 0;
        if (decoded)
            Decoded(Page(), 0, decoded);
        Place(m_dialog, 100, 100, 300, 120);
        Tick(16);
        return m_dialog;
    }
    FrameId View() const { return FrameGetChild(m_dialog, GM_ANNOUNCEMENT_CHILD_VIEW); }
    FrameId Page() const { return CtlViewGetPageFrame(View()); }

    FrameId m_dialog = 0;
};

TEST_F(GmAnnouncementTest, ThePageKeepsItsCopyAndALongTextScrolls) {
    std::u16string payload = TextEncodeId(5);
    ASSERT_TRUE(Open(payload.data()));
    // The message's buffer is gone once it is handled.
    const std::u16string sent = payload;
    payload.assign(payload.size(), u'\x7');
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(Page(), &coded);
    ASSERT_TRUE(coded.Count());
    EXPECT_EQ(std::u16string(coded.Ptr()), sent);

    FrameDestroy(m_dialog);
    std::u16string lines;
    for (int i = 0; i < 40; ++i)
        lines += u"A line of the announcement<br>";
    // The page's decode (of the host's pending string) arrives with many lines.
    ASSERT_TRUE(Open(m_coded.c_str(), lines.c_str()));
    CtlScrollState v;
    CtlViewGetVScroll(View(), &v);
    EXPECT_GT(v.max - v.min, i32(v.size));
}

TEST_F(GmAnnouncementTest, ATextThatIsNotCodedOpensNothing) {
    for (const char16_t *text : {static_cast<const char16_t *>(nullptr), u"plain text"}) {
        CTestLog log;
        EXPECT_FALSE(Open(text));
        unsigned lines = 0;
        for (const std::string &line : log.Take())
            lines += line.find("GmAnnouncement") != std::string::npos;
        EXPECT_EQ(lines, 1u);
    }
}

}  // namespace gm_announcement_test
