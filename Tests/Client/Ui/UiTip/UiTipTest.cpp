// The tip chrome and the text and live tips on the control test host, with an empty archive for
// the art (it stays loading, so its models exist).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace {

// Checks three parts against fixed expected values: the chrome's hit test, insets and painted
// lines, the text tip's measured width, and a live tip whose content object is driven by broadcast
// messages. The fixture swaps its own archive in as the default before each test, and Chrome and
// Coded build a decorated frame and read a tip's text back. The live tip's content is created by a
// factory and so reports to the test through two file-level variables, which the test resets
// before use.
class UiTipTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        m_archivePath = TestU16(m_dir.File("local.dat"));
        m_archive = FileOpenArchive(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // The default archive is set with no property context current; the fixture's context has
        // to be put back before a test creates frames.
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
    }
    void TearDown() override {
        FrameShutdown();  // lets go of the art before its archive
        TextReleaseBuffers();
        PropContextSet(nullptr);
        HandleClose(m_archive);
        PropContextSet(Context());
        // The path is kept in a member because it is needed here again, after the handle is gone,
        // to wait until the file is really closed.
        ExeFileWaitClosedForTest(m_archivePath.c_str());
        CtlTestHost::TearDown();
    }
    // A 200 x 100 frame at (100, 100) wearing the chrome with the flags.
    FrameId Chrome(u32 flags) {
        const FrameId f = Place(Make(m_parent), 100, 100, 200, 100);
        FrameAddClass(f, UiCtlTipProc, flags);
        return f;
    }
    // Reads child 0 of the tip, its text control, and returns the coded string, not the decoded
    // words.
    static std::u16string Coded(FrameId tip) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(tip, 0), &coded);
        return coded.Ptr();
    }
    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
};

// Points are relative to the frame, so its position at (100, 100) plays no part. The upper bounds
// are excluded: x = 196 and y = 96 both miss, while (180, 80) hits. Without flag 1 the same (195,
// 95) finds no button.
TEST_F(UiTipTest, ChromeInsetsAndCloseButtonBounds) {
    const struct {
        u32 flags;
        float x, y;
        int hit;
    } cases[] = {
        {1, 195, 95, FRAME_HIT_CLOSE},   // 5 left of the right edge, 5 below the top
        {1, 197, 95, -1},                // 3 from the right edge
        {1, 180, 80, FRAME_HIT_CLOSE},   // lower bounds included: 180..196 x 80..96
        {1, 196, 90, -1},
        {1, 190, 96, -1},
        {1, 179, 90, -1},
        {0, 195, 95, -1},
    };
    for (const auto &c : cases) {
        const FrameId f = Chrome(c.flags);
        // Starts at -1 so that a hit test which leaves the answer alone reads as no hit.
        int hit = -1;
        FrameMsgHitTest test = {{c.x, c.y}, {200, 100}, &hit};
        FrameForwardMsg(f, FRAME_MSG_HIT_TEST, &test, &hit);
        EXPECT_EQ(hit, c.hit) << c.flags << " at " << c.x << "," << c.y;
        FrameInsets insets = {};
        FrameForwardMsg(f, FRAME_MSG_GET_INSETS, nullptr, &insets);
        // Order is left, bottom, right, top; flag 1 changes only the top, from 9 to 20.
        EXPECT_EQ(std::vector<float>({insets.left, insets.bottom, insets.right, insets.top}),
                  std::vector<float>({7, 9, 7, c.flags ? 20.0f : 9.0f}));
        FrameDestroy(f);
    }
}

// Art 143005 without a tint, 284000 with one, and the tint quad 2 units inside the frame; a tint
// whose alpha is 0 is none whatever its colour bytes.
TEST_F(UiTipTest, ChromePaintsTintArtAndCloseImage) {
    // Each line begins with its layer. The close image at 280..296 x 180..196 is the hit rectangle
    // 180..196 x 80..96 moved by the frame's origin of 100, so picture and clickable area must
    // change together.
    const struct {
        u32 flags;
        u32 tint;
        std::vector<std::string> lines;
    } cases[] = {
        {0, 0, {"1 nine 100.00 100.00 300.00 200.00 255 file=0x022e9d missing texels=0,0,32,32 corners=10,10,10,10"}},
        {0, 0x00FF0000, {"1 nine 100.00 100.00 300.00 200.00 255 file=0x022e9d missing texels=0,0,32,32 corners=10,10,10,10"}},
        {1, 0x80FF0000, {"0 quad 102.00 102.00 298.00 198.00 255",
                         "1 nine 100.00 100.00 300.00 200.00 255 file=0x045560 missing texels=0,0,32,32 corners=10,10,10,10",
                         "2 image 280.00 180.00 296.00 196.00 255"}},
    };
    for (const auto &c : cases) {
        const FrameId f = Chrome(c.flags);
        u32 tint = c.tint;
        FrameSendMsg(f, UI_CTL_DLG_MSG_SET_TINT, &tint, nullptr);
        Tick(16);
        EXPECT_EQ(FrameTestDumpLines(f), c.lines) << std::hex << c.tint;
        FrameDestroy(f);
    }
}

// A long text wraps within min(offer, cap): 200 narrow, 600 wide, else 400.
TEST_F(UiTipTest, TextTipMeasuresWithinItsStylesWidthCap) {
    std::u16string text;
    for (int i = 0; i < 120; ++i)
        text += u"word ";
    // With both styles set the narrow cap wins. A wide tip offered 500 stays at 500, since the
    // offer is below its cap of 600.
    const struct {
        u32 styles;
        float offer;
        float cap;
    } cases[] = {
        {UI_TIP_STYLE_NARROW, 500, 200}, {UI_TIP_STYLE_WIDE, 500, 500}, {UI_TIP_STYLE_WIDE, 900, 600},
        {0, 500, 400},                   {UI_TIP_STYLE_NARROW | UI_TIP_STYLE_WIDE, 500, 200},
    };
    for (const auto &c : cases) {
        const FrameId tip = FrameCreate(m_parent, c.styles, 0, UiTipTextProc, const_cast<char16_t *>(m_coded.c_str()),
                                        nullptr);
        EXPECT_EQ(Coded(tip), m_coded);
        // The measure below depends on this long text of 600 characters reaching the text child
        // first.
        Decoded(FrameGetChild(tip, 0), 0, text.c_str());
        Coord2f size = {};
        FrameMsgMeasure measure = {{c.offer, 1000}, &size};
        FrameForwardMsg(tip, FRAME_MSG_MEASURE, &measure, nullptr);
        EXPECT_LE(size.x, c.cap) << c.styles << " offered " << c.offer;
        // Wrapping happens between words, so a line may end short of the cap; for a cap of 200 the
        // width must lie above 160 and at most 200.
        EXPECT_GT(size.x, c.cap - 40) << c.styles << " offered " << c.offer;
        EXPECT_GT(size.y, 2 * FrameGetTextHeight(tip));
        FrameDestroy(tip);
    }
}

// ---- live tip ----------------------------------------------------------------------------------------

constexpr u32 kUiMsgWatched = 0x10000500;
std::vector<std::string> g_log;
int g_answer = 0;

// Each GetText call encodes the next id, data plus the number of earlier calls, so the text shown
// reveals how often the tip has asked for it.
class CContent final : public UiTipContent {
public:
    explicit CContent(uintptr_t data) : m_data(data) {}
    ~CContent() override { g_log.push_back("deleted"); }
    const char16_t *GetText() override {
        m_text = TextEncodeId(unsigned(m_data + m_refreshes++));
        // The pointer refers to m_text and holds only until the next GetText call replaces the
        // string.
        return m_text.c_str();
    }
    int OnMessage(const FrameMsgHdr *hdr, void *, void *) override {
        if (hdr->msgId == kUiMsgWatched)
            g_log.push_back("message");
        // A nonzero answer makes the tip fetch its text again; zero leaves the old text standing.
        return hdr->msgId == kUiMsgWatched ? g_answer : 0;
    }
    void GetMessages(TArray<u32> *msgIds) override { msgIds->Add(kUiMsgWatched); }

private:
    uintptr_t m_data;
    unsigned m_refreshes = 0;
    std::u16string m_text;
};

// The tip owns the returned object: destroying the tip deletes it, which the destructor logs.
UiTipContent *MakeContent(const void *param) {
    return new CContent(static_cast<const UiTipCreateParam *>(param)->data);
}

TEST_F(UiTipTest, LiveTipFollowsItsMessagesAndRefreshesOnlyWhenAsked) {
    g_log.clear();
    g_answer = 0;
    const FrameId owner = Place(Make(m_parent), 10, 10, 50, 20);
    UiTipCreateParam param = {MakeContent, 40};
    FrameSetTip(owner, 0, UiTipProc, &param, sizeof(param));
    param.data = 0;   // the tip works from the framework's copy
    Tick(16);
    // The point (30, 20) lies inside the owner, which covers 10..60 x 10..30, and brings up its
    // tip.
    MoveTo(30, 20);
    const FrameId tip = FrameGetChild(0, 0xFFFFFFFFu);
    ASSERT_NE(tip, 0u);
    EXPECT_EQ(Coded(tip), std::u16string(TextEncodeId(40)));
    FrameBroadcastMsg(kUiMsgWatched, nullptr, nullptr);
    // Still 40: the content received the message but answered 0, so GetText was not called a
    // second time.
    EXPECT_EQ(Coded(tip), std::u16string(TextEncodeId(40)));
    g_answer = 1;
    FrameBroadcastMsg(kUiMsgWatched, nullptr, nullptr);
    EXPECT_EQ(Coded(tip), std::u16string(TextEncodeId(41)));
    // One entry per broadcast, and no "deleted" yet, so the refresh kept the same content object.
    EXPECT_EQ(g_log, (std::vector<std::string>{"message", "message"}));
    FrameDestroy(tip);
    EXPECT_EQ(g_log.back(), "deleted");
}

// EXPECT_EXIT runs each creation in a child process, so the fatal exit leaves this test's own
// frames untouched.
TEST_F(UiTipTest, TipsWithoutTheirParametersAreFatal) {
    EXPECT_EXIT(FrameCreate(m_parent, 0, 0, UiTipTextProc, nullptr, nullptr), testing::ExitedWithCode(1),
                "msg.createParam");
    EXPECT_EXIT(FrameCreate(m_parent, 0, 0, UiTipProc, nullptr, nullptr), testing::ExitedWithCode(1),
                "msg.createParam");
    // A parameter block that exists but lacks a factory passes the first check and must stop at
    // the second.
    UiTipCreateParam param = {nullptr, 1};
    EXPECT_EXIT(FrameCreate(m_parent, 0, 0, UiTipProc, &param, nullptr), testing::ExitedWithCode(1),
                "createParam.factory");
}

}  // namespace
