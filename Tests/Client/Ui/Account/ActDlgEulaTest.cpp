// The agreement dialog: the file by language, the text read from it, accept and decline.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Base/File/File.h"
#include "Base/Lang/LangApi.h"
#include "Client/Ui/Account/ActDlgEula.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Tests/Client/Ui/UiTestArchive.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace {

// Checks how the agreement's bytes become text and how the dialog shows that text and reports the
// answer. Utf16File turns a string into raw UTF-16 bytes in the machine's byte order, with or
// without a leading mark; they go straight to ActEulaDecode or into the temporary archive.
// ActDlgEulaTest makes that archive the default one, after which a new dialog reads its text from
// there. Button clicks are sent as notifications, and the hook on the parent keeps the codes with
// their data. A test that skips OpenArchive gets a dialog without text.
std::string Utf16File(const std::u16string &text, bool bom) {
    std::u16string units = (bom ? std::u16string(1, u'\xFEFF') : std::u16string()) + text;
    return std::string(reinterpret_cast<const char *>(units.data()), units.size() * 2);
}

TEST(ActEulaDecode, MarkOddByteAndSize) {
    // marked is 12 bytes long, the mark and five letters. One byte less leaves five whole units,
    // the mark and "Term".
    const std::string plain = Utf16File(u"Terms", false), marked = Utf16File(u"Terms", true);
    EXPECT_EQ(ActEulaDecode(plain.data(), unsigned(plain.size())), u"Terms");
    EXPECT_EQ(ActEulaDecode(marked.data(), unsigned(marked.size())), u"Terms");
    // An odd last byte is dropped; a zero unit ends the text.
    EXPECT_EQ(ActEulaDecode(marked.data(), unsigned(marked.size()) - 1), u"Term");
    // The explicit length 5 keeps the inner zero; without it the string would end after "ab".
    const std::string zero = Utf16File(std::u16string(u"ab\0cd", 5), true);
    EXPECT_EQ(ActEulaDecode(zero.data(), unsigned(zero.size())), u"ab");
    // Only the first 256 KiB are read.
    const std::string big = Utf16File(std::u16string(200000, u'x'), false);
    // 400000 bytes go in and 262144 are read, which makes 131072 characters.
    EXPECT_EQ(ActEulaDecode(big.data(), unsigned(big.size())).size(), ACT_EULA_MAX_BYTES / 2);
}

class ActDlgEulaTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            const auto *n = static_cast<const FrameMsgNotify *>(data);
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX)
                m_notes.push_back({n->notifyId, reinterpret_cast<uintptr_t>(n->notifyData)});
            return 0;
        };
    }
    void TearDown() override {
        // Frames and text buffers go before the archive they may have read from, and the archive
        // is closed before the base class tears down the rest.
        FrameShutdown();
        TextReleaseBuffers();
        if (m_archive) {
            PropContextSet(nullptr);
            HandleClose(m_archive);
            PropContextSet(Context());
            ExeFileWaitClosedForTest(m_archivePath.c_str());
        }
        CtlTestHost::TearDown();
    }
    void OpenArchive() {
        m_archivePath = TestU16(m_dir.File("local.dat"));
        m_archive = FileOpenArchive(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // The default archive is set with no property context current, and TearDown closes it
        // under the same condition. The test's own context is back before the texts are stored.
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
        UiTestStore(381417, Utf16File(u"English terms", true));
        UiTestStore(381419, Utf16File(u"German terms", true));
    }
    void SetLanguage(LANGUAGE language) {
        const std::u16string path = TestU16(m_dir.File("strings"));
        const char16_t *paths[] = {path.c_str()};
        TextSetLanguageFiles(language, 1, paths);
        TextSetLanguage(language);
    }
    FrameId Make() { return FrameCreate(m_parent, 0, 10, ActDlgEulaProc, reinterpret_cast<void *>(uintptr_t(2)), nullptr); }
    static std::u16string Shown(FrameId dialog) {
        // The text belongs to the page inside the scrolling child, not to that child itself. An
        // empty result is turned into an empty string without touching the pointer.
        TArray<char16_t> text;
        CtlTextGetText(CtlViewGetPageFrame(FrameGetChild(dialog, ACT_DLG_EULA_CHILD_TEXT)), &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    static void Click(FrameId dialog, u32 button) {
        FrameNotify(FrameGetChild(dialog, button), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    }

    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
    // Code and data; the data is kept as a number because accepting passes the version in the
    // pointer itself.
    std::vector<std::pair<u32, uintptr_t>> m_notes;
};

TEST_F(ActDlgEulaTest, TheTextFollowsTheLanguageAndAcceptSendsTheVersion) {
    OpenArchive();
    const struct {
        LANGUAGE language;
        const char16_t *text;
    } cases[] = {
        {LANGUAGE_GERMAN, u"German terms"},
        {LANGUAGE_POLISH, u"English terms"},   // no file of its own
    };
    for (const auto &c : cases) {
        SetLanguage(c.language);
        const FrameId dialog = Make();
        EXPECT_EQ(Shown(dialog), c.text);
        EXPECT_TRUE(FrameIsEnabled(FrameGetChild(dialog, ACT_DLG_EULA_CHILD_ACCEPT)));
        FrameDestroy(dialog);
    }
    // Polish is still the language here, so the accepted text is the English one; the version sent
    // is 24.
    const FrameId dialog = Make();
    Click(dialog, ACT_DLG_EULA_CHILD_ACCEPT);
    ASSERT_EQ(m_notes.size(), 1u);
    EXPECT_EQ(m_notes[0], (std::pair<u32, uintptr_t>{ACT_DLG_EULA_NOTIFY_ACCEPT, 24}));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, ACT_DLG_EULA_CHILD_DECLINE)));
}

TEST_F(ActDlgEulaTest, AnUnreadableTextLeavesOnlyDecline) {
    // No archive: nothing can be read.
    const FrameId dialog = Make();
    EXPECT_EQ(Shown(dialog), u"");
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, ACT_DLG_EULA_CHILD_ACCEPT)));
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(dialog, ACT_DLG_EULA_CHILD_DECLINE)));
    Click(dialog, ACT_DLG_EULA_CHILD_DECLINE);
    ASSERT_EQ(m_notes.size(), 1u);
    EXPECT_EQ(m_notes[0].first, ACT_DLG_EULA_NOTIFY_DECLINE);
}

}  // namespace
