// The demo's login dialog end to end: SDL events through the input adapter into real loop steps.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Text/TextContext.h"
#include "Tests/FrameTestHost.h"
#include "Tests/TestSupport.h"
#include "Tools/VyUiDemo/LoginScene.h"

namespace {

// Everything else in the event stays zero, so the key carries no modifiers and is not marked as a
// repeat.
SDL_Event Key(bool down, SDL_Scancode scancode, SDL_Keycode sym) {
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    return e;
}

// Builds the login dialog on top of the frame host for each test. SetUp installs the archive, then
// the preferences, then the text styles, and only then builds the dialog; TearDown shuts the
// frames down before it releases what they used.
class VyUiDemoLoginTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        // The chrome's art from an empty archive: it stays loading, its models exist.
        m_archivePath = TestU16(m_dir.File("local.dat"));
        m_archive = FileOpenArchive(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // The default archive is set with no property context current, and the fixture's own
        // context comes back right after. TearDown closes the archive under the same condition.
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
        PrefResetForTest();
        // Raised before PrefInitialize runs, and lowered again in TearDown so that it does not
        // carry over to later tests.
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        PrefInitialize();
        LoginSceneResetForTest();
        // The demo's body, title and label styles; the frame system starts with none.
        FrameTextStyleSet(0, 0, 0, 0xFFF0F0F0u, u"Body");
        FrameTextStyleSet(1, 0, 0, 0xFFFFFFFFu, u"Title");
        FrameTextStyleSet(8, 0, 0, 0xFFE0E0E0u, u"Label");
        // The window size goes in before the dialog is built, and the empty Feed after the build
        // gives the loop a turn with no input before the test looks at the focus.
        Feed({WindowSize(1024, 768)});
        m_dialog = LoginSceneBuild(TestU16(std::string(VY_SOURCE_DIR) + "/Tests/Data/Frame/login-form.txt").c_str());
        Feed({});
    }
    void TearDown() override {
        FrameShutdown();  // lets go of the art before its archive
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 0);
        TextReleaseBuffers();
        PropContextSet(nullptr);
        HandleClose(m_archive);
        PropContextSet(Context());
        // Waits on the archive's path while the folder still exists: m_dir is a member, so its
        // folder is removed only when the fixture is destroyed, after TearDown.
        ExeFileWaitClosedForTest(m_archivePath.c_str());
        FrameTestHost::TearDown();
    }
    // Each letter or digit pressed, typed and released, as a keyboard sends it.
    void TypeText(const char *text) {
        // Only a to z and 0 to 9 map correctly. 'r' becomes SDL_SCANCODE_A + 17 and '7' becomes
        // SDL_SCANCODE_1 + 6; '0' has its own case because SDL places it after 9, not before 1.
        for (const char *c = text; *c; ++c) {
            const SDL_Scancode scancode = *c >= 'a' && *c <= 'z' ? SDL_Scancode(SDL_SCANCODE_A + (*c - 'a'))
                                        : *c == '0'            ? SDL_SCANCODE_0
                                                               : SDL_Scancode(SDL_SCANCODE_1 + (*c - '1'));
            SDL_Event typed = {};
            typed.type = SDL_TEXTINPUT;
            // The event was zeroed, so this one byte is already followed by a terminator.
            typed.text.text[0] = *c;
            Feed({Key(true, scancode, *c), typed, Key(false, scancode, *c)});
        }
    }
    // Sends no SDL_TEXTINPUT event, unlike TypeText, so it suits keys that act without producing a
    // character.
    void Press(SDL_Scancode scancode, SDL_Keycode sym) { Feed({Key(true, scancode, sym), Key(false, scancode, sym)}); }
    FrameId Child(u32 code) const { return FrameGetChild(m_dialog, code); }
    static std::u16string Text(FrameId edit) {
        // One unit more than the text length leaves room for the terminator, at which the returned
        // string ends.
        std::vector<char16_t> buffer(CtlEditGetTextLength(edit) + 1);
        CtlEditGetText(edit, u32(buffer.size()), buffer.data());
        return buffer.data();
    }

    CTestDir m_dir;
    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
    FrameId m_dialog = 0;
};

// Walks one dialog through its whole life, so each step relies on the focus and text left by the
// one before.
TEST_F(VyUiDemoLoginTest, TypeTabEnterThenEscape) {
    ASSERT_NE(m_dialog, 0u);
    EXPECT_EQ(FrameGetFocus(), Child(kLoginAccount));
    TypeText("ranger7");
    EXPECT_EQ(Text(Child(kLoginAccount)), u"ranger7");
    Press(SDL_SCANCODE_TAB, SDLK_TAB);
    EXPECT_EQ(FrameGetFocus(), Child(kLoginPassword));
    TypeText("s3cret");
    // The account is read again to show that the second text went only to the password field, of
    // which just the length is checked.
    EXPECT_EQ(Text(Child(kLoginAccount)), u"ranger7");
    EXPECT_EQ(CtlEditGetTextLength(Child(kLoginPassword)), 6u);
    // Caps Lock on over the password shows the edit skin's warning.
    Press(SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK);
    EXPECT_NE(FrameGetChild(Child(kLoginPassword), CTL_EDIT_CHILD_CAPS_WARNING), 0u);
    // The second press turns Caps Lock off again before the form is submitted.
    Press(SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK);
    // Typing, Tab and Caps Lock must not have submitted anything, so the count of 1 below comes
    // from Return alone.
    EXPECT_EQ(LoginSceneLastSubmit().count, 0u);
    Press(SDL_SCANCODE_RETURN, SDLK_RETURN);
    const LoginSubmit &submit = LoginSceneLastSubmit();
    EXPECT_EQ(submit.count, 1u);
    EXPECT_EQ(submit.account, u"ranger7");
    EXPECT_EQ(submit.passwordLength, 6u);
    EXPECT_FALSE(submit.remember);
    // Submitting leaves the dialog open; it is Escape that closes it.
    EXPECT_TRUE(FrameIsValid(m_dialog));
    Press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    // One more turn without input passes before the dialog is expected to be gone.
    Feed({});
    EXPECT_FALSE(FrameIsValid(m_dialog));
    // Besides the old id being invalid, the root must no longer hold a child under the dialog's
    // code.
    EXPECT_EQ(FrameGetChild(FrameGetRoot(), kLoginDialog), 0u);
}

}  // namespace
