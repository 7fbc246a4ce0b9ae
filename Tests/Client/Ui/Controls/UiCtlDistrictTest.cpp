// The district picker's region table, district names and drop list entry values.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Base/Lang/LangApi.h"
#include "Client/Const/Const.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcTrans.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefTable.h"
#include "Client/Ui/Controls/UiCtlDistrict.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace {

// Reads the value behind the selected row of a given list. The dialog tests use it for the
// dialog's own lists; the fixture's Selected() covers the picker's list.
u32 SelectedValue(FrameId list) {
    return CtlDropListGetItemValue(list, CtlDropListGetSelection(list));
}

// An "any district" entry has number 0 and kind bits 0, so Any(-2, 0) is 0xFE000000.
u32 Any(i32 territory, i32 language) {
    return UiDistrictEntryEncode({UI_DISTRICT_ENTRY_ANY, territory, language, 0});
}
// Numbered entries carry kind bits 3 above a 12-bit number: Num(0, 0, 7) is 0x00003007.
u32 Num(i32 territory, i32 language, u32 number) {
    return UiDistrictEntryEncode({UI_DISTRICT_ENTRY_NUMBER, territory, language, number});
}

// The first map of the table whose kind is (or is not) 19.
u32 MapOfKind19(bool kind19) {
    for (u32 m = 0; m < UI_MISSION_NONE; ++m) {
        if ((ConstMissionGetClientData(m)->mapType == 19) == kind19)
            return m;
    }
    // No map matched. A caller that needs the map must check for this value, as the kind 19 test
    // does before it builds a picker.
    return UI_MISSION_NONE;
}

// Drops the post and reports TRUE, so a count request changes nothing but the request counter the
// tests read.
BOOL SwallowPost(u32, const void *, u32) {
    return TRUE;
}

// A picker under the recording parent, with the preferences started, an empty archive for the
// art, an account of territory 0 and no district counts.
class UiCtlDistrictTest : public CtlTestHost {
protected:
    // The steps build on each other: the archive is opened and made the default before the
    // preferences start, and the parent is registered for messages before a picker exists.
    void SetUp() override {
        CtlTestHost::SetUp();
        m_archivePath = TestU16(m_dir.File("local.dat"));
        m_archive = FileOpenArchive(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // The default archive is set under the null property context, and the test's own context
        // is put back at once. TearDown closes the archive under the null context too.
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
        PrefResetForTest();
        // The flag has to be up before PrefInitialize runs. TearDown lowers it again so that it
        // does not reach later tests.
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        PrefInitialize();
        // Count requests go nowhere.
        VcSetPostProcForTest(SwallowPost);
        UiDistrictCountsCreate();
        VcAuthAccount()->territory = 0;
        VcAuthAccount()->currentTerritory = 0;
        m_map = MapOfKind19(false);
        FrameRegisterMsg(m_parent, UI_MSG_TRAVEL_TO_DISTRICT);
        // Records what the picker sends to its parent. The districts are copied out of the message
        // data, so the tests can compare them after the sender has returned.
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->msgId == UI_MSG_TRAVEL_TO_DISTRICT)
                m_travels.push_back(*static_cast<const UiDistrict *>(data));
            if (hdr->msgId == FRAME_MSG_NOTIFY) {
                const auto *n = static_cast<const FrameMsgNotify *>(data);
                if (n->notifyId == UI_CTL_DISTRICT_NOTIFY_SELECT)
                    m_picks.push_back(*static_cast<const UiDistrict *>(n->notifyData));
            }
            return 0;
        };
    }
    void TearDown() override {
        // The handler captures this fixture, so it is removed before the frames shut down and can
        // no longer write to the recording vectors.
        FrameTestReact() = nullptr;
        FrameShutdown();  // lets go of the art before its archive
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 0);
        UiDistrictCountsDestroy();
        VcTransDestroyAll();
        VcSetPostProcForTest(nullptr);
        TextReleaseBuffers();
        PropContextSet(nullptr);
        HandleClose(m_archive);
        PropContextSet(Context());
        // The archive file lies in the base class's directory, so the wait for its closing comes
        // before the base class tears down.
        ExeFileWaitClosedForTest(m_archivePath.c_str());
        CtlTestHost::TearDown();
    }

    // Creates the picker and then gives it its district by message, the same message the tests
    // later use to change it. m_picker is overwritten, so a test that builds several pickers
    // destroys each one before the next.
    FrameId Picker(u32 styles, UiDistrict current) {
        m_picker = FrameCreate(m_parent, styles, 5, UiCtlDistrictProc, nullptr, u"District");
        FrameSendMsg(m_picker, UI_CTL_DISTRICT_MSG_SET_CURRENT, &current, nullptr);
        return m_picker;
    }
    // The picker's children are found by code: 0 is the drop list, 1 the selection dialog and 2
    // the travel confirmation box.
    FrameId List() const { return FrameGetChild(m_picker, 0); }
    // The entry values in list order, so a comparison checks the order and the absence of extra
    // entries as well as the content.
    std::vector<u32> Values() const {
        std::vector<u32> out;
        for (u32 i = 0; i < CtlDropListGetCount(List()); ++i)
            out.push_back(CtlDropListGetItemValue(List(), i));
        return out;
    }
    u32 Selected() const { return CtlDropListGetItemValue(List(), CtlDropListGetSelection(List())); }
    // The player picks the entry with that value.
    void Pick(u32 value) {
        const std::vector<u32> values = Values();
        for (u32 i = 0; i < values.size(); ++i) {
            if (values[i] == value) {
                // The notification carries the entry's index in the pointer itself, not an
                // address. The list's own selection is not moved here, so a later Selected() shows
                // what the picker did with the pick.
                FrameNotify(List(), CTL_DROPLIST_NOTIFY_SELECT, reinterpret_cast<void *>(uintptr_t(i)), nullptr);
                return;
            }
        }
        // A missing value marks the test as failed but does not stop it, and no notification is
        // sent.
        ADD_FAILURE() << "no entry " << std::hex << value;
    }
    void Open() { FrameNotify(List(), CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr); }
    // Stores fresh counts with just the first language slot filled; the other slots are zero. No
    // message goes out, so an existing picker hears nothing of it until CountsArrive or another
    // rebuild.
    static void SetCounts(u32 mission, i32 territory, u32 english) {
        u32 counts[UI_DISTRICT_COUNT_LANGUAGES] = {};
        counts[0] = english;
        UiDistrictCountsSet(mission, territory, UI_DISTRICT_COUNTS_FRESH, counts);
    }
    // Announces counts for one map and territory without storing them. The message holds no
    // numbers, so SetCounts has to come first if the rebuilt list is to show new districts.
    static void CountsArrive(u32 mission, i32 territory) {
        u32 words[2] = {mission, u32(territory)};
        FrameBroadcastMsg(UI_MSG_DISTRICT_COUNTS, words, nullptr);
    }

    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
    // A map that is not of kind 19, because a kind 19 map drops the international and "more"
    // entries that most expectations include.
    u32 m_map = 0;
    FrameId m_picker = 0;
    // Filled by pickers with the travel style once the player confirms; m_picks is filled by
    // pickers without that style.
    std::vector<UiDistrict> m_travels;
    std::vector<UiDistrict> m_picks;
};

// Decoding an encoded entry has to give the same entry back, including negative territories and
// languages and the largest number, 4095.
TEST_F(UiCtlDistrictTest, EntryValuesRoundTripEveryKind) {
    static const UiDistrictEntry kEntries[] = {
        {UI_DISTRICT_ENTRY_ANY, 0, 0, 0},
        {UI_DISTRICT_ENTRY_ANY, -2, 17, 0},
        {UI_DISTRICT_ENTRY_NUMBER, -2, 0, 1},
        {UI_DISTRICT_ENTRY_NUMBER, 6, 7, 4095},
        {UI_DISTRICT_ENTRY_NUMBER, 1, 1, 12},
        {UI_DISTRICT_ENTRY_MORE, 7, 18, 0},
        {UI_DISTRICT_ENTRY_ANY, 7, -1, 0},
    };
    for (const UiDistrictEntry &e : kEntries) {
        const u32 value = UiDistrictEntryEncode(e);
        EXPECT_EQ(UiDistrictEntryDecode(value), e) << std::hex << value;
    }
    // Fixed values: the "more" entry, and the international territory as a signed byte.
    EXPECT_EQ(UiDistrictEntryEncode({UI_DISTRICT_ENTRY_MORE, 7, 18, 0}), UI_DISTRICT_ENTRY_MORE_VALUE);
    // From the top: 0xFE is territory -2, 05 the language, 3 the kind and 003 the number.
    EXPECT_EQ(UiDistrictEntryEncode({UI_DISTRICT_ENTRY_NUMBER, -2, 5, 3}), 0xFE053003u);
    // The language byte is signed as well: 0xFF decodes to -1, not 255.
    EXPECT_EQ(UiDistrictEntryDecode(0xFEFF0000u), (UiDistrictEntry{UI_DISTRICT_ENTRY_ANY, -2, -1, 0}));
    // Numbers keep 12 bits: nothing above spills into the kind.
    EXPECT_EQ(UiDistrictEntryEncode({UI_DISTRICT_ENTRY_NUMBER, 0, 0, 0x1001}), 0x00003001u);
}

TEST_F(UiCtlDistrictTest, RegionsAndNames) {
    struct Case {
        i32 territory;
        unsigned region;
    };
    // Regions do not follow territory order, and territories 1, 3 and 4 share region 3. Region 6
    // is the result for a territory that belongs to no region, such as 7, -1 or 127.
    static const Case kCases[] = {{0, 0}, {1, 3}, {2, 4}, {3, 3}, {4, 3}, {5, 2}, {6, 1}, {-2, 5},
                                  {7, 6}, {-1, 6}, {-3, 6}, {127, 6}};
    for (const Case &c : kCases)
        EXPECT_EQ(UiDistrictGetRegion(c.territory), c.region) << c.territory;

    auto name = [](i32 territory, i32 language) { return std::u16string(UiDistrictGetNameText(territory, language)); };
    // Builds the expected name the way the text system nests it: text 68160 is the pattern, with
    // the coded region name and the coded language name as its two parameters.
    auto expected = [](u32 region, i32 language) {
        const char16_t *regionName = TextEncodeId(region);
        const char16_t *languageName = TextEncodeId(LangGetNameText(LANGUAGE(language)));
        return std::u16string(TextEncode(68160, TEXT_PARAM_CODED_1, regionName, TEXT_PARAM_CODED_2, languageName, 0));
    };
    // The district's own language, or the one its territory names.
    EXPECT_EQ(name(0, 2), expected(68161, 2));
    EXPECT_EQ(name(2, 4), expected(68163, 4));
    // With language 0, territories 1 and 3 to 6 supply their own language. They all use region
    // text 68162 although they fall into regions 3, 2 and 1, so the text cannot be derived from
    // the region number alone.
    EXPECT_EQ(name(1, 0), expected(68162, LANGUAGE_KOREAN));
    EXPECT_EQ(name(3, 0), expected(68162, LANGUAGE_CHT));
    EXPECT_EQ(name(4, 0), expected(68162, LANGUAGE_JPN));
    EXPECT_EQ(name(5, 0), expected(68162, LANGUAGE_CHS));
    EXPECT_EQ(name(6, 0), expected(68162, LANGUAGE_CHS));
    // International: the region alone; an unknown language names no language.
    EXPECT_EQ(name(-2, 0), std::u16string(TextEncodeId(68164)));
    // 18 is past the known languages and -5 below them; both leave the region name without the
    // pattern around it.
    EXPECT_EQ(name(0, 18), std::u16string(TextEncodeId(68161)));
    EXPECT_EQ(name(0, -5), std::u16string(TextEncodeId(68161)));
    // A territory of no region from the server is named by nothing.
    EXPECT_EQ(name(7, 0), u"");
    EXPECT_EQ(name(99, 0), u"");
}

TEST_F(UiCtlDistrictTest, WithoutCountsListsDistrictOneAndTheCurrentNumber) {
    const u32 more = UI_DISTRICT_ENTRY_MORE_VALUE;
    // The fields are map, territory, language and number; number 0 stands for any district.
    Picker(0, {m_map, 0, 0, 0});
    // Any district, district 1, then the international district and "more" for the other choices.
    EXPECT_EQ(Values(), (std::vector<u32>{Any(0, 0), Num(0, 0, 1), Any(-2, 0), more}));
    EXPECT_EQ(Selected(), Any(0, 0));

    // Without counts just district 1 is assumed, so the current number 7 is added on its own and 2
    // to 6 are left out.
    UiDistrict inSeven = {m_map, 0, 0, 7};
    FrameSendMsg(m_picker, UI_CTL_DISTRICT_MSG_SET_CURRENT, &inSeven, nullptr);
    EXPECT_EQ(Values(), (std::vector<u32>{Any(0, 0), Num(0, 0, 1), Num(0, 0, 7), Any(-2, 0), more}));
    EXPECT_EQ(Selected(), Num(0, 0, 7));

    // Counted districts come first; a larger current number still follows them.
    SetCounts(m_map, 0, 3);
    // Setting the same district again returns early even though the counts are now 3. A rebuild
    // would have given seven entries: any, 1, 2, 3, 7, international and "more".
    FrameSendMsg(m_picker, UI_CTL_DISTRICT_MSG_SET_CURRENT, &inSeven, nullptr);   // unchanged: nothing
    EXPECT_EQ(Values().size(), 5u);
    // A different district forces the rebuild: 1 to 3 come from the counts, and 5 is appended
    // because it lies beyond them.
    UiDistrict inFive = {m_map, 0, 0, 5};
    FrameSendMsg(m_picker, UI_CTL_DISTRICT_MSG_SET_CURRENT, &inFive, nullptr);
    EXPECT_EQ(Values(), (std::vector<u32>{Any(0, 0), Num(0, 0, 1), Num(0, 0, 2), Num(0, 0, 3), Num(0, 0, 5),
                                          Any(-2, 0), more}));
}

TEST_F(UiCtlDistrictTest, OtherChoicesFollowMapAndAccount) {
    const u32 more = UI_DISTRICT_ENTRY_MORE_VALUE;
    // A map of kind 19 with an account that may use international districts: no other choices.
    const u32 kind19 = MapOfKind19(true);
    ASSERT_LT(kind19, UI_MISSION_NONE);
    Picker(0, {kind19, 0, 0, 0});
    EXPECT_EQ(Values(), (std::vector<u32>{Any(0, 0), Num(0, 0, 1)}));
    FrameDestroy(m_picker);

    // Territories 5 and 6 share districts with nobody: no international entry.
    for (i32 account : {5, 6}) {
        // Set before the picker is built, since the entries offered depend on the account's
        // territory.
        VcAuthAccount()->territory = u32(account);
        Picker(0, {m_map, account, LANGUAGE_CHS, 0});
        // In place of the international entry comes the account's own territory with language 0,
        // and "more" still closes the list.
        EXPECT_EQ(Values(), (std::vector<u32>{Any(account, LANGUAGE_CHS), Num(account, LANGUAGE_CHS, 1),
                                              Any(account, 0), more}))
            << account;
        FrameDestroy(m_picker);
    }
}

TEST_F(UiCtlDistrictTest, InternationalOffersTheLastDistrictFromThePreferences) {
    const u32 more = UI_DISTRICT_ENTRY_MORE_VALUE;
    struct Case {
        u32 territory, language;
        u32 entry;
    };
    // Each row is a remembered territory and language with the third entry it should give. A
    // remembered pair that fails the check is replaced by Any(0, 0) rather than left out.
    const Case cases[] = {
        {2, LANGUAGE_FRENCH, Any(2, LANGUAGE_FRENCH)},   // valid
        {0, LANGUAGE_FRENCH, Any(0, 0)},                 // not a language of that territory's districts
        {5, 0, Any(0, 0)},                               // not compatible with the account
    };
    for (const Case &c : cases) {
        // The two preferences work as a pair: the one ending in LANGUAGE_2 holds the territory,
        // the other the language.
        PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE_2, c.territory);
        PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE, c.language);
        Picker(0, {m_map, -2, 0, 0});
        EXPECT_EQ(Values(), (std::vector<u32>{Any(-2, 0), Num(-2, 0, 1), c.entry, more})) << c.territory;
        FrameDestroy(m_picker);
    }
}

TEST_F(UiCtlDistrictTest, SelectionModeSendsTheCountedNumber) {
    SetCounts(m_map, 0, 0);   // counts known: no English district open
    Picker(0, {m_map, 0, 0, 0});
    // District 1 is listed even when the count is zero, so the list has a numbered entry to pick.
    EXPECT_EQ(Values()[1], Num(0, 0, 1));
    Pick(Num(0, 0, 1));
    Pick(Any(-2, 0));
    ASSERT_EQ(m_picks.size(), 2u);
    // The picked number 1 is above the known count of 0, so the parent receives number 0, any
    // district. In the travel test no counts are known and the same pick keeps its 1.
    EXPECT_EQ(m_picks[0], (UiDistrict{m_map, 0, 0, 0}));
    EXPECT_EQ(m_picks[1], (UiDistrict{m_map, -2, 0, 0}));
    // Without the travel style a pick goes straight to the parent as a notification, with no box
    // and no travel message.
    EXPECT_TRUE(m_travels.empty());
    EXPECT_EQ(Selected(), Any(-2, 0));   // the list shows the pick
}

TEST_F(UiCtlDistrictTest, CountWaitDisablesTheListUntilItsCountsArrive) {
    Picker(0, {m_map, 0, 0, 0});
    EXPECT_TRUE(FrameIsEnabled(List()));
    Open();
    // Opening without counts sends one request and locks the list until the answer for this map
    // and territory is announced.
    EXPECT_EQ(UiDistrictCountsRequests(), 1u);
    EXPECT_FALSE(FrameIsEnabled(List()));
    SetCounts(m_map, 0, 2);
    CountsArrive(m_map, 2);   // another territory
    // Neither the stored counts nor an announcement for territory 2 ends the wait; map and
    // territory both have to match.
    EXPECT_FALSE(FrameIsEnabled(List()));
    CountsArrive(m_map, 0);
    EXPECT_TRUE(FrameIsEnabled(List()));
    // The wait interrupted the player's opening of the list, so the list is opened again for them.
    // Index 2 is now district 2, after "any" and district 1.
    EXPECT_TRUE(CtlDropListIsOpen(List()));
    EXPECT_EQ(Values()[2], Num(0, 0, 2));
    // Fresh counts: opening rebuilds without asking again.
    Open();
    EXPECT_EQ(UiDistrictCountsRequests(), 1u);
    EXPECT_TRUE(FrameIsEnabled(List()));
}

TEST_F(UiCtlDistrictTest, TravelIsConfirmedThenWaitsForItsAnswer) {
    Picker(UI_CTL_DISTRICT_STYLE_TRAVEL, {m_map, 0, 0, 0});
    Pick(Num(0, 0, 1));
    // The box is created by the pick, and child 2 is 0 while there is none.
    const FrameId box = FrameGetChild(m_picker, 2);
    ASSERT_NE(box, 0u);
    EXPECT_FALSE(FrameIsEnabled(List()));
    EXPECT_TRUE(m_travels.empty());
    FrameNotify(box, DLG_MSG_NOTIFY_YES, nullptr, nullptr);
    ASSERT_EQ(m_travels.size(), 1u);
    // Travel goes out only after Yes, with the picked number kept.
    EXPECT_EQ(m_travels[0], (UiDistrict{m_map, 0, 0, 1}));
    EXPECT_FALSE(FrameIsEnabled(List()));   // now the travel wait

    // Each answer ends the wait and shows the current district again.
    const u32 notReady = 1, ready = 0;
    // The ready-state message ends the wait only when its value is 0; a value of 1 leaves the list
    // locked.
    FrameBroadcastMsg(UI_MSG_PARTY_READY_STATE, const_cast<u32 *>(&notReady), nullptr);
    EXPECT_FALSE(FrameIsEnabled(List()));
    FrameBroadcastMsg(UI_MSG_PARTY_READY_STATE, const_cast<u32 *>(&ready), nullptr);
    EXPECT_TRUE(FrameIsEnabled(List()));
    // The selection falls back to the current district, not the one picked, because the picker's
    // district has not been changed by a new SET_CURRENT.
    EXPECT_EQ(Selected(), Any(0, 0));
    // These two messages end the wait whatever they carry; they are sent here with no data at all.
    for (u32 answer : {(u32)UI_MSG_PARTY_INVITE_ERROR, UI_MSG_PREGAME_RESULT}) {
        Pick(Num(0, 0, 1));
        FrameNotify(FrameGetChild(m_picker, 2), DLG_MSG_NOTIFY_YES, nullptr, nullptr);
        EXPECT_FALSE(FrameIsEnabled(List()));
        FrameBroadcastMsg(answer, nullptr, nullptr);
        EXPECT_TRUE(FrameIsEnabled(List())) << std::hex << answer;
        EXPECT_EQ(Selected(), Any(0, 0));
    }

    // No: nothing is sent and the list goes back.
    m_travels.clear();
    Pick(Num(0, 0, 1));
    FrameNotify(FrameGetChild(m_picker, 2), DLG_MSG_NOTIFY_NO, nullptr, nullptr);
    EXPECT_TRUE(m_travels.empty());
    EXPECT_TRUE(FrameIsEnabled(List()));
    EXPECT_EQ(Selected(), Any(0, 0));
}

TEST_F(UiCtlDistrictTest, PickingWhereThePlayerIsOpensNoBox) {
    // Where the player is: no map, territory 0, no language, no number.
    Picker(UI_CTL_DISTRICT_STYLE_TRAVEL, {UI_MISSION_NONE, 0, UI_LANGUAGE_NONE, 1});
    // The picker shows number 1, but this entry stands for number 0 and so equals the player's own
    // place. The picker compares the pick with where the player is, not with the district it was
    // showing.
    Pick(Any(0, UI_LANGUAGE_NONE));
    EXPECT_EQ(FrameGetChild(m_picker, 2), 0u);
    EXPECT_TRUE(m_travels.empty());
    EXPECT_TRUE(FrameIsEnabled(List()));
}

TEST_F(UiCtlDistrictTest, HostileDistrictsAreListedSafely) {
    u32 counts[UI_DISTRICT_COUNT_LANGUAGES] = {};
    // 5000 is more than the 12-bit number field can hold, so the list has to stop at 4095.
    // Territory 1 gets the same counts, which shows that the short list for language 40 comes from
    // the language.
    counts[0] = 5000;
    UiDistrictCountsSet(m_map, 0, UI_DISTRICT_COUNTS_FRESH, counts);
    UiDistrictCountsSet(m_map, 1, UI_DISTRICT_COUNTS_FRESH, counts);
    struct Case {
        UiDistrict current;
        u32 selected;
        size_t listed;   // entries before the other choices
        u32 last;        // the last of them
    };
    // 4096 is 0x1000, the first value past 12 bits. Its list has "any" plus 1 to 4095, so the last
    // entry checked is at index 4095. The rows with three entries hold "any", district 1 and the
    // current number.
    const Case cases[] = {
        // A number past 12 bits is any district; no more than 4,095 districts are listed.
        {{m_map, 0, 0, 4096}, Any(0, 0), 1 + 4095, Num(0, 0, 4095)},
        // A territory of no region, and a language the counts do not keep (one district).
        {{m_map, 9, 0, 3}, Num(9, 0, 3), 3, Num(9, 0, 3)},
        {{m_map, 1, 40, 2}, Num(1, 40, 2), 3, Num(1, 40, 2)},
        // No such map: no kind asked.
        {{900, 0, 0, 0}, Any(0, 0), 2, Num(0, 0, 1)},
    };
    for (const Case &c : cases) {
        Picker(0, c.current);
        const std::vector<u32> values = Values();
        // The list may go on with international and "more" entries, so only a lower limit is
        // checked. It must stop the test, because the index below relies on it.
        ASSERT_GE(values.size(), c.listed);
        EXPECT_EQ(Selected(), c.selected) << c.current.territory << " " << c.current.instance;
        EXPECT_EQ(values[c.listed - 1], c.last);
        FrameDestroy(m_picker);
    }
}

std::vector<u32> ListValues(FrameId list) {
    std::vector<u32> out;
    for (u32 i = 0; i < CtlDropListGetCount(list); ++i)
        out.push_back(CtlDropListGetItemValue(list, i));
    return out;
}

// Moves the list's selection first and notifies second, so a handler that reads the selection back
// from the list already finds the new entry. Pick only notifies.
void Choose(FrameId list, u32 value) {
    const std::vector<u32> values = ListValues(list);
    for (u32 i = 0; i < values.size(); ++i) {
        if (values[i] == value) {
            CtlDropListSetSelection(list, i);
            FrameNotify(list, CTL_DROPLIST_NOTIFY_SELECT, reinterpret_cast<void *>(uintptr_t(i)), nullptr);
            return;
        }
    }
    ADD_FAILURE() << "no entry " << value;
}

TEST_F(UiCtlDistrictTest, SelectionDialogOffersTheAccountsRegions) {
    SetCounts(m_map, 0, 2);
    Picker(0, {m_map, 0, 0, 2});
    Pick(UI_DISTRICT_ENTRY_MORE_VALUE);
    const FrameId dlg = FrameGetChild(m_picker, 1);
    ASSERT_NE(dlg, 0u);
    EXPECT_FALSE(FrameIsEnabled(List()));
    // The dialog's children have fixed codes: 0 is OK, 1 Cancel, 2 the numbers, 3 the languages
    // and 4 the regions.
    const FrameId regions = FrameGetChild(dlg, 4), languages = FrameGetChild(dlg, 3), numbers = FrameGetChild(dlg, 2);
    // Region numbers as UiDistrictGetRegion gives them. Regions 1 and 2, those of territories 6
    // and 5, are not offered to an account of territory 0.
    EXPECT_EQ(ListValues(regions), (std::vector<u32>{0, 4, 3, 5}));
    EXPECT_EQ(SelectedValue(regions), 0u);
    EXPECT_EQ(ListValues(languages), (std::vector<u32>{0}));
    // Value 0 is any district; 1 and 2 come from the count of 2.
    EXPECT_EQ(ListValues(numbers), (std::vector<u32>{0, 1, 2}));
    EXPECT_EQ(SelectedValue(numbers), 0u);   // the picked "more" entry stands for any district
    EXPECT_FALSE(FrameIsEnabled(languages));  // one entry only

    // Region 3: the languages its territories name; the list mirrors the dialog.
    Choose(regions, 3);
    // Region 3 spans territories 1, 3 and 4, which stand for Korean, CHT and Japanese in that
    // order.
    EXPECT_EQ(ListValues(languages), (std::vector<u32>{LANGUAGE_KOREAN, LANGUAGE_CHT, LANGUAGE_JPN}));
    Choose(languages, LANGUAGE_JPN);
    // Choosing Japanese selects territory 4, and the entry keeps language 0 because the territory
    // already names the language.
    EXPECT_EQ(Selected(), Any(4, 0));

    // International: the language list hides and holds one entry.
    Choose(regions, 5);
    EXPECT_FALSE(FrameIsShown(languages));
    EXPECT_EQ(ListValues(languages).size(), 1u);
    EXPECT_EQ(Selected(), Any(-2, 0));
    // OK closes the dialog, unlocks the picker's list and reports the mirrored choice as a pick.
    // Until then m_picks stays empty.
    FrameNotify(FrameGetChild(dlg, 0), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    EXPECT_EQ(FrameGetChild(m_picker, 1), 0u);
    ASSERT_EQ(m_picks.size(), 1u);
    EXPECT_EQ(m_picks[0], (UiDistrict{m_map, -2, 0, 0}));
    EXPECT_TRUE(FrameIsEnabled(List()));
}

TEST_F(UiCtlDistrictTest, SelectionDialogCancelRestoresTheList) {
    VcAuthAccount()->territory = 5;
    VcAuthAccount()->currentTerritory = 5;
    Picker(UI_CTL_DISTRICT_STYLE_TRAVEL, {m_map, 5, LANGUAGE_CHS, 0});
    Pick(UI_DISTRICT_ENTRY_MORE_VALUE);
    const FrameId dlg = FrameGetChild(m_picker, 1);
    ASSERT_NE(dlg, 0u);
    // Territory 5 belongs to region 2, and its account gets no other region and no international
    // one.
    EXPECT_EQ(ListValues(FrameGetChild(dlg, 4)), (std::vector<u32>{2}));   // its own region only
    FrameNotify(FrameGetChild(dlg, 1), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    EXPECT_EQ(FrameGetChild(m_picker, 1), 0u);
    EXPECT_TRUE(m_travels.empty());
    EXPECT_TRUE(FrameIsEnabled(List()));
    // The list leaves the "more" entry and returns to the district the picker was given.
    EXPECT_EQ(Selected(), Any(5, LANGUAGE_CHS));
}

TEST_F(UiCtlDistrictTest, SelectionDialogWaitsForItsCounts) {
    Picker(0, {m_map, 0, 0, 0});
    Pick(UI_DISTRICT_ENTRY_MORE_VALUE);
    const FrameId dlg = FrameGetChild(m_picker, 1);
    ASSERT_NE(dlg, 0u);
    const FrameId regions = FrameGetChild(dlg, 4), numbers = FrameGetChild(dlg, 2);
    // Opening the number list asks for the counts of the territory selected in the dialog.
    FrameNotify(numbers, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
    EXPECT_EQ(UiDistrictCountsRequests(), 1u);
    // The wait locks the region list too, so the player cannot switch territory while the answer
    // is on its way.
    EXPECT_FALSE(FrameIsEnabled(regions));
    SetCounts(m_map, 0, 3);
    CountsArrive(m_map, 2);   // not the selected territory
    EXPECT_FALSE(FrameIsEnabled(regions));
    CountsArrive(m_map, 0);
    EXPECT_TRUE(FrameIsEnabled(regions));
    EXPECT_TRUE(FrameIsEnabled(numbers));
    // As in the picker, the list the player tried to open is opened once the counts are in, now
    // with 1 to 3 after the "any" value 0.
    EXPECT_TRUE(CtlDropListIsOpen(numbers));
    EXPECT_EQ(ListValues(numbers), (std::vector<u32>{0, 1, 2, 3}));
}

Rect2f ScreenRect(FrameId frame) {
    Rect2f r;
    FrameGetScreenRect(frame, &r);
    return r;
}

TEST_F(UiCtlDistrictTest, ControlStretchesItsListOnlyWhenFocusable) {
    for (u32 styles : {0u, u32(FRAME_STYLE_FOCUSABLE)}) {
        Picker(styles, {m_map, 0, 0, 0});
        Place(m_picker, 10, 10, 600, 40);
        // Lets a frame pass so that the new size is laid out before the rectangles are read.
        Tick(16);
        Coord2f measured;
        const Coord2f bound = {600, 0};
        FrameMeasure(&measured, List(), &bound);
        ASSERT_LT(measured.x, 600);   // a list narrower than the control shows the difference
        const Rect2f list = ScreenRect(List()), control = ScreenRect(m_picker);
        EXPECT_FLOAT_EQ(list.x0, control.x0) << styles;
        EXPECT_FLOAT_EQ(list.y0, control.y0) << styles;
        // The list keeps its measured height instead of filling the control's 40, and its
        // lower-left corner stays on the control's.
        EXPECT_FLOAT_EQ(list.y1 - list.y0, measured.y) << styles;
        EXPECT_FLOAT_EQ(list.x1 - list.x0, styles ? 600 : measured.x) << styles;
        // The control measures as wide as offered and as high as its list.
        Coord2f size = {};
        // The measure message carries the offered size and a pointer for the answer. The width
        // given back is the full 250 with either style, even though the unfocusable control does
        // not stretch its list.
        FrameMsgMeasure m = {{250, 0}, &size};
        FrameForwardMsg(m_picker, FRAME_MSG_MEASURE, &m, nullptr);
        EXPECT_EQ(size.x, 250) << styles;
        EXPECT_FLOAT_EQ(size.y, measured.y) << styles;
        FrameDestroy(m_picker);
    }
}

TEST_F(UiCtlDistrictTest, SelectionDialogPutsButtonsUnderColumnsOfLists) {
    SetCounts(m_map, 0, 2);
    Picker(0, {m_map, 0, 0, 2});
    Pick(UI_DISTRICT_ENTRY_MORE_VALUE);
    const FrameId dlg = FrameGetChild(m_picker, 1);
    ASSERT_NE(dlg, 0u);
    const FrameId ok = FrameGetChild(dlg, 0), cancel = FrameGetChild(dlg, 1), numbers = FrameGetChild(dlg, 2),
                  languages = FrameGetChild(dlg, 3), regions = FrameGetChild(dlg, 4);
    Choose(regions, 3);   // three languages: the language list shows
    Place(dlg, 50, 50, 700, 300);
    Tick(16);
    Rect2f client;
    FrameGetClientRect(dlg, &client);
    const Rect2f rOk = ScreenRect(ok), rCancel = ScreenRect(cancel), rNumbers = ScreenRect(numbers),
                 rLanguages = ScreenRect(languages), rRegions = ScreenRect(regions);
    // Cancel in the lower-right corner, OK to its left, at least 100 wide.
    EXPECT_FLOAT_EQ(rCancel.x1, client.x1);
    EXPECT_FLOAT_EQ(rCancel.y0, client.y0);
    EXPECT_FLOAT_EQ(rOk.x1, rCancel.x0);
    EXPECT_FLOAT_EQ(rOk.y0, client.y0);
    EXPECT_GE(rOk.x1 - rOk.x0, 100);
    EXPECT_GE(rCancel.x1 - rCancel.x0, 100);
    // Along the top from the right: numbers, languages, then the regions in what remains.
    const float strip = std::max(rOk.y1 - rOk.y0, rCancel.y1 - rCancel.y0);
    for (const Rect2f &r : {rNumbers, rLanguages, rRegions}) {
        EXPECT_FLOAT_EQ(r.y1, client.y1);
        EXPECT_GE(r.y0, client.y0 + strip - 0.01f);
    }
    EXPECT_FLOAT_EQ(rNumbers.x1, client.x1);
    EXPECT_FLOAT_EQ(rLanguages.x1, rNumbers.x0);
    EXPECT_FLOAT_EQ(rRegions.x0, client.x0);
    // Numbers and languages keep their places on the right, and the regions absorb the rest of the
    // width.
    EXPECT_FLOAT_EQ(rRegions.x1, rLanguages.x0);

    // Measure: the wider of the two buttons and the three columns, lists over buttons.
    Coord2f okSize, cancelSize, widths[3];
    FrameMeasureUnbounded(&okSize, ok);
    FrameMeasureUnbounded(&cancelSize, cancel);
    float columns = 0, listHeight = 0;
    // Codes 2 to 4 land in widths[0] to widths[2]. Widths add up because the lists stand side by
    // side; for the height only the tallest counts.
    for (u32 code = 2; code <= 4; ++code) {
        FrameMeasureUnbounded(&widths[code - 2], FrameGetChild(dlg, code));
        columns += widths[code - 2].x;
        listHeight = std::max(listHeight, widths[code - 2].y);
    }
    Coord2f size = {};
    // An offer of 0 by 0 does not limit the dialog: the expected size is built from unbounded
    // measures of its children.
    FrameMsgMeasure m = {{0, 0}, &size};
    FrameForwardMsg(dlg, FRAME_MSG_MEASURE, &m, nullptr);
    EXPECT_FLOAT_EQ(size.x, std::max(okSize.x + cancelSize.x, columns));
    EXPECT_FLOAT_EQ(size.y, listHeight + std::max(okSize.y, cancelSize.y));

    // International: the language list hides, the regions reach the numbers, and the hidden list
    // still counts in the measure.
    Choose(regions, 5);
    // The regions reach into the hidden column only after another layout pass.
    Tick(16);
    EXPECT_FALSE(FrameIsShown(languages));
    EXPECT_FLOAT_EQ(ScreenRect(regions).x1, ScreenRect(numbers).x0);
    Coord2f again = {};
    // The same message is sent again with its answer going elsewhere, so the first size stays
    // available for comparison.
    m.size = &again;
    FrameForwardMsg(dlg, FRAME_MSG_MEASURE, &m, nullptr);
    EXPECT_GE(again.x, size.x);
}

}  // namespace
