// Preference state: the local file in archive file 3, the timing of flushes, the setters' rules
// and messages, the online reset.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "Base/Services/Profile.h"
#include "Client/Const/Const.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Tests/Client/Pref/PrefFixture.h"
#include "Tests/FrameTestHost.h"

namespace {

// Drives the preference store through its public calls, moving time with Advance and reading the
// local file back as text. A test starts the store with PrefInitialize, changes something through
// a setter, then checks the stored value, the messages a subscribed frame got, or whether a write
// had happened by a given millisecond. An empty LocalFile() stands for no write, so tests delete
// the file before checking that nothing more gets written. PrefResetForTest followed by
// PrefInitialize plays a restart.
class PrefTest : public PrefFixture {};

std::vector<std::u16string> LocalKeysInOrder() {
    std::vector<std::u16string> keys;
    PrefFlagInfo flag;
    // The index goes in by address, so the call can move it past entries of other locations before
    // ++i steps on. A flag may come back without a name; it has no key to look for, and a null
    // would break the string.
    for (unsigned i = 0; PrefNextFlag(PREF_LOCATION_LOCAL, &i, &flag); ++i)
        if (flag.name)
            keys.push_back(flag.name);
    PrefEnumInfo en;
    for (unsigned i = 0; PrefNextEnum(PREF_LOCATION_LOCAL, &i, &en); ++i)
        keys.push_back(en.name);
    PrefValueInfo value;
    for (unsigned i = 0; PrefNextValue(PREF_LOCATION_LOCAL, &i, &value); ++i)
        keys.push_back(value.name);
    PrefStringInfo str;
    for (unsigned i = 0; PrefNextString(PREF_LOCATION_LOCAL, &i, &str); ++i)
        keys.push_back(str.name);
    return keys;
}

}  // namespace

TEST_F(PrefTest, TheLocalFileIsWrittenInOrderAndReadBack) {
    PrefInitialize();
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 75u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), 0);
    PrefSetValue(PREF_VALUE_VOL_MUSIC, 40);
    PrefSetEnum(PREF_ENUM_UI_SCALE, 2);
    PrefSetFlag(PREF_FLAG_WINDOWED, 0);
    // Outer blanks, a comma and a semicolon are what a text format might trim or split on; they
    // must come back unchanged after the restart below.
    PrefSetString(PREF_STRING_EMAIL, u"  a, b;c  ");
    // The four changes share one wait of 3000 ms: at 2999 nothing is written, and one more
    // millisecond brings the file.
    Advance(2999);
    EXPECT_EQ(LocalFile(), u"");
    Advance(1);
    std::u16string text = LocalFile();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0], u'\xFEFF');
    EXPECT_EQ(text.find(u"[Prefs]\r\n"), 1u);
    size_t at = 0;
    for (const std::u16string &key : LocalKeysInOrder()) {
        // Each search starts inside the previous hit, past its \r, so a key that comes too early
        // in the file is not found. The assert has to stop the test there: npos + 1 is 0 and would
        // restart the search from the top.
        size_t found = text.find(u"\r\n" + key + u"=", at);
        ASSERT_NE(found, std::u16string::npos) << std::string(key.begin(), key.end());
        at = found + 1;
    }
    EXPECT_NE(text.find(u"\r\nVolMusic=40\r\n"), std::u16string::npos);
    EXPECT_NE(text.find(u"\r\nUiScale=3\r\n"), std::u16string::npos);  // the index, not the choice
    EXPECT_NE(text.find(u"\r\nWindowed=0\r\n"), std::u16string::npos);

    PrefResetForTest();
    PrefInitialize();
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 40u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), 2);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED), 0u);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), u"  a, b;c  ");

    // Told to, the file is not read; the defaults stay.
    PrefResetForTest();
    ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
    PrefInitialize();
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 75u);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), u"");
}

TEST_F(PrefTest, BadEntriesInTheLocalFileKeepTheirDefaults) {
    HProfile profile = ProfileCreate();
    ProfileSetString(profile, u"Prefs", u"UiScale", u"4", 0);     // one past the choices
    ProfileSetString(profile, u"Prefs", u"Windowed", u"abc", 0);  // no number
    ProfileSetString(profile, u"Prefs", u"VolUi", u"500", 0);     // clamped
    // A good entry among the bad ones: it must still be taken, so a bad entry does not end the
    // reading.
    ProfileSetString(profile, u"Prefs", u"CameraFov", u"60", 0);
    char16_t path[3];
    FileMakeArchivePath(PREF_LOCAL_FILE_ID, path);
    ASSERT_TRUE(ProfileSave(profile, path));
    HandleClose(profile);

    // The capture has to exist before PrefInitialize, because the complaint is logged while the
    // file is read.
    CTestLog log;
    PrefInitialize();
    // Index 1 is the default and holds choice 0; index 0 holds -1 and index 3 holds choice 2, as
    // the other tests show.
    EXPECT_EQ(PrefGetEnumIndex(PREF_ENUM_UI_SCALE), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED), 1u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_UI), 0u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_FOV), 60u);
    bool logged = false;
    for (const std::string &line : log.Take())
        logged |= line.find("UiScale index 4 out of range") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(PrefTest, FlushesAreBatched) {
    PrefInitialize();
    // Two ordinary changes 2 s apart: one write, 3 s after the first.
    PrefSetValue(PREF_VALUE_VOL_UI, 10);
    Advance(2000);
    PrefSetValue(PREF_VALUE_VOL_UI, 11);
    // 2000 + 999 = 2999 ms after the first change. A wait restarted by the second change would run
    // until 5000 ms instead.
    Advance(999);
    EXPECT_EQ(LocalFile(), u"");
    Advance(1);
    EXPECT_NE(LocalFile(), u"");
    DeleteLocalFile();
    Advance(60000);
    EXPECT_EQ(LocalFile(), u"");

    // A window change waits up to 30 s; an ordinary change 5 s later writes at once.
    PrefSetWindowVisible(70, TRUE);
    Advance(5000);
    EXPECT_EQ(LocalFile(), u"");
    PrefSetValue(PREF_VALUE_VOL_UI, 12);
    // No time passes here. The location has been dirty for 5000 ms, longer than the 3000 ms an
    // ordinary change may wait, so the write is already due.
    Advance(0);
    EXPECT_NE(LocalFile(), u"");
    DeleteLocalFile();
    Advance(60000);
    EXPECT_EQ(LocalFile(), u"");

    // At quit only a dirty location is written.
    PrefFlushLocal();
    EXPECT_EQ(LocalFile(), u"");
    PrefSetValue(PREF_VALUE_VOL_UI, 13);
    // The flush writes within the call; without it this change would wait 3 s.
    PrefFlushLocal();
    EXPECT_NE(LocalFile(), u"");
}

// The preferences' change messages reach the frames subscribed to them.
class PrefBroadcastTest : public PrefTest {
protected:
    void SetUp() override {
        PrefTest::SetUp();
        m_frames.Start();
        const FrameId listener = FrameCreate(0, 0, 0, FrameTestProc, nullptr, nullptr);
        for (u32 id : {UI_MSG_PREF_ENUM_CHANGED, UI_MSG_PREF_FLAG_CHANGED, UI_MSG_PREF_VALUE_CHANGED,
                       UI_MSG_PREF_WINDOW_CHANGED})
            FrameRegisterMsg(listener, id);
        // The data lives only while it is delivered: keep the words the test reads.
        FrameTestReact() = [](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->msgId < FRAME_MSG_EX)
                return 0;
            PrefWindowMsg msg = {};  // {pref, window pointer}; the others start with the pref too
            // Only the pref is copied at first, since the other messages may be shorter than
            // PrefWindowMsg and a full copy would read past their end.
            memcpy(&msg.pref, data, sizeof(msg.pref));
            if (hdr->msgId == UI_MSG_PREF_WINDOW_CHANGED)
                memcpy(&msg, data, sizeof(msg));
            s_messages.push_back({hdr->msgId, msg.pref});
            // Keeps the pointer itself, not a copy, so a test can look at the stored record; any
            // other message sets it back to null.
            s_lastWindow = hdr->msgId == UI_MSG_PREF_WINDOW_CHANGED ? msg.window : nullptr;
            return 0;
        };
        s_messages.clear();
    }
    void TearDown() override {
        m_frames.Stop();
        PrefTest::TearDown();
    }
    // {message, pref} of each broadcast since the last call.
    static std::vector<std::pair<u32, u32>> Messages() {
        // A moved-from vector has unspecified contents, so the clear is what guarantees an empty
        // list for the next call.
        auto out = std::move(s_messages);
        s_messages.clear();
        return out;
    }
    static inline std::vector<std::pair<u32, u32>> s_messages;
    static inline const PrefWindow *s_lastWindow;

private:
    FrameTestSystem m_frames;
};

TEST_F(PrefBroadcastTest, SettersStoreAnnounceAndSchedule) {
    PrefInitialize();
    // Drops whatever the start announced, so that the counts below cover the setters alone.
    Messages();
    auto messages = [] { return Messages(); };

    // Flags change only in truth, and keep the value as given.
    ASSERT_EQ(PrefGetFlag(PREF_FLAG_VERTICAL_SYNC), 1u);
    EXPECT_FALSE(PrefSetFlag(PREF_FLAG_VERTICAL_SYNC, 5));
    EXPECT_TRUE(messages().empty());
    Advance(5000);
    EXPECT_EQ(LocalFile(), u"");
    EXPECT_TRUE(PrefSetFlag(PREF_FLAG_VERTICAL_SYNC, 0));
    // The flag is 0 now, so 5 changes its truth and is stored as 5, not as 1.
    EXPECT_TRUE(PrefSetFlag(PREF_FLAG_VERTICAL_SYNC, 5));
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_VERTICAL_SYNC), 5u);
    EXPECT_EQ(messages().size(), 2u);

    // A value that is no choice stores index 0.
    PrefSetEnum(PREF_ENUM_UI_SCALE, 42);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), -1);
    EXPECT_EQ(messages(), (std::vector<std::pair<u32, u32>>{{UI_MSG_PREF_ENUM_CHANGED, PREF_ENUM_UI_SCALE}}));

    // Values announce every call, changed or not.
    Advance(5000);
    DeleteLocalFile();
    PrefSetValue(PREF_VALUE_VOL_UI, PrefGetValue(PREF_VALUE_VOL_UI));
    EXPECT_EQ(messages(), (std::vector<std::pair<u32, u32>>{{UI_MSG_PREF_VALUE_CHANGED, PREF_VALUE_VOL_UI}}));
    Advance(5000);
    EXPECT_EQ(LocalFile(), u"");

    // Strings: the e-mail ignores case, the slot order does not; neither is announced.
    PrefSetString(PREF_STRING_EMAIL, u"Me@Example.com");
    Advance(5000);
    DeleteLocalFile();
    PrefSetString(PREF_STRING_EMAIL, u"me@example.COM");
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), u"Me@Example.com");
    PrefSetString(PREF_STRING_SLOT_ORDER, u"Ab");
    PrefSetString(PREF_STRING_SLOT_ORDER, u"ab");
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), u"ab");
    std::u16string longText(300, u'x');
    PrefSetString(PREF_STRING_SLOT_ORDER, longText.c_str());
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), longText.substr(0, 255));
    EXPECT_TRUE(messages().empty());
    // The slot order goes to the account: its three changes fall into one wait and make one store,
    // while the local file stays absent because the e-mail did not change.
    Advance(5000);
    EXPECT_EQ(LocalFile(), u"");
    EXPECT_EQ(AuthStores(), 1u);

    // Windows: the message carries the stored record itself.
    PrefWindow w = {PREF_WINDOW_VISIBLE | PREF_WINDOW_ANCHOR_LEFT, 10.2f, 20, 110, 220};
    EXPECT_FALSE(PrefSetWindow(3, &w));
    EXPECT_EQ(messages(), (std::vector<std::pair<u32, u32>>{{UI_MSG_PREF_WINDOW_CHANGED, 3}}));
    const PrefWindow *sent = s_lastWindow;
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->left, 10.2f);
    PrefWindow near = w;
    near.left = 9.8f;
    // 10.2 and 9.8 both round to 10. So near a placement gives TRUE, where the first one, which
    // changed the window, gave FALSE.
    EXPECT_TRUE(PrefSetWindow(3, &near));
    EXPECT_FALSE(PrefIsWindowDefault(3));
    PrefResetWindow(3);
    EXPECT_TRUE(PrefIsWindowDefault(3));
    EXPECT_TRUE(PrefGetWindowVisible(3));
    messages();

    // Placements: flags move between the two layouts, visibility stays with the window.
    FramePlacement placement;
    PrefWindowToPlacement(&w, &placement);
    EXPECT_EQ(placement.anchorFlags, (u32)FRAME_ANCHOR_LEFT);
    EXPECT_EQ(placement.top, 220.0f);
    placement.anchorFlags = FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP | FRAME_ANCHOR_FORM;
    PrefWindow back;
    // Window 3 was just reset, so the visible and default bits are in the result. Right and top
    // come over from the placement; the form bit leaves no trace.
    PrefWindowFromPlacement(3, &placement, &back);
    EXPECT_EQ(back.flags, PREF_WINDOW_VISIBLE | PREF_WINDOW_DEFAULT | PREF_WINDOW_ANCHOR_RIGHT | PREF_WINDOW_ANCHOR_TOP);
    EXPECT_EQ(back.right, 110.0f);

    // Chat filter.
    for (unsigned level = 0; level < 3; ++level) {
        PrefSetChatFilterLevel(level);
        EXPECT_EQ(PrefGetChatFilterLevel(), level);
    }
    // The loop left level 2 set, yet with territory 5 the getter answers 3.
    VcAuthAccount()->territory = 5;
    EXPECT_EQ(PrefGetChatFilterLevel(), 3u);
}

TEST_F(PrefTest, TheOnlineResetDropsUnwrittenChangesAndRestoresTheKeyMap) {
    PrefInitialize();
    u32 keys[PREF_KEYS];
    memcpy(keys, PrefGetKeyMap(), sizeof(keys));
    keys[5] ^= 1;
    PrefSetKeyMap(PREF_KEYS, keys);
    EXPECT_EQ(Remap()[5], keys[5]);
    PrefSetFlag(0, 1);
    PrefSetFlag(11, 0);
    PrefResetOnline();
    // A minute is far beyond the wait, so zero stores and zero character calls mean the changes
    // were dropped, not delayed.
    Advance(60000);
    EXPECT_EQ(AuthStores(), 0u);
    EXPECT_EQ(Log().charCalls, 0u);
    EXPECT_EQ(memcmp(PrefGetKeyMap(), ConstKeyGetDefaultRemap(), sizeof(keys)), 0);
    EXPECT_EQ(memcmp(Remap().data(), ConstKeyGetDefaultRemap(), sizeof(keys)), 0);
    EXPECT_EQ(PrefGetFlag(0), 0u);
    EXPECT_EQ(PrefGetFlag(11), 1u);

    // Saving still works after the reset: a new change goes out after the usual 3000 ms.
    PrefSetFlag(11, 0);
    Advance(3000);
    EXPECT_EQ(Log().charCalls, 1u);
}

TEST_F(PrefTest, ACheckedValueOutOfRangeIsFatal) {
    PrefInitialize();
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run; the
    // text is matched against the child's error output.
    EXPECT_EXIT(PrefSetValue(PREF_VALUE_VOL_UI, 101), ::testing::ExitedWithCode(1), "clampedValue == clientValue");
}
