// The shell's stand-in screens and calls: every stand-in procedure through one table, then the
// preview models and logged calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <utility>

#include "Client/Char/CharSummary.h"
#include "Client/Ui/Game/GmServicesNotYet.h"
#include "Client/Ui/Seams/GmCtl.h"
#include "Client/Ui/Account/ActEdit.h"
#include "Client/Ui/Account/ActFrLogin.h"
#include "Client/Ui/Char/UiChSelect.h"
#include "Client/Ui/Store/Store.h"
#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "Client/Ui/UiScreen.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Tests/FrameTestHost.h"

namespace UiSeamsTestNs {

// A query sent to a stand-in: its id, its data, and the answer expected in a 16-byte result
// filled with 0xAB beforehand (an unanswered query leaves it so).
struct SeamQuery {
    u32 msgId;
    void *data;
    std::vector<u8> answer;   // empty: the result stays untouched
};

static std::vector<u8> Bytes(const void *data, size_t size) {
    const u8 *bytes = static_cast<const u8 *>(data);
    return {bytes, bytes + size};
}
template <typename T> static std::vector<u8> BytesOf(T value) {
    return Bytes(&value, sizeof(value));
}

struct SeamRow {
    const char *name;
    FrameProc proc;
    void *createParam;          // the parameter's real shape (null where the screen takes none)
    const char16_t *formName;   // the form whose DefSize it measures to (null: none)
    std::vector<SeamQuery> queries;
    std::vector<std::string> calls;   // stand-in call lines the queries cause
};

static const char16_t *const s_formNames[] = {u"Email", u"Options", u"UiPregame"};
static const int s_formSizes[][2] = {{640, 480}, {500, 400}, {1024, 768}};

static const int *FormSize(const char16_t *name) {
    for (int i = 0; i < 3; ++i)
        if (std::u16string_view(name) == s_formNames[i])
            return s_formSizes[i];
    return nullptr;
}

class UiSeamsTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        UiSeamResetForTest();
        m_parent = FrameCreate(FrameGetRoot(), 0, 1, FrameTestProc, nullptr, nullptr);
        // The stand-ins' forms, as the form file will hold them; a name registers once.
        for (int i = 0; i < 3; ++i) {
            const FrameId scratch = FrameCreate(m_parent, 0, 90 + i, FrameTestProc, nullptr, nullptr);
            const int control[][8] = {{999, 0, 0, 10, 10, FORM_ANCHOR_L | FORM_ANCHOR_T, 0, 0}};
            FrameRegisterForm(scratch, s_formNames[i], s_formSizes[i], 1, control);
            FrameDestroy(scratch);
        }
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY)
                m_notes.push_back(*static_cast<const FrameMsgNotify *>(data));
            return 0;
        };
        m_notes.clear();
    }
    void TearDown() override {
        UiSeamResetForTest();
        FrameTestHost::TearDown();
    }
    // The notifications the parent received since the last take.
    std::vector<FrameMsgNotify> ParentNotes() { return std::exchange(m_notes, {}); }

    FrameId m_parent = 0;
    std::vector<FrameMsgNotify> m_notes;
};

TEST_F(UiSeamsTest, EveryStandInKeepsItsParameterRecordsAnswersAndNotifiesNothing) {
    const u32 colors[] = {0xff0000ff, 0xff00ff00};
    GmCtlColorCreate color = {colors, {0, 0}, 2, 2, -1};
    GmCtlItemCreate item = {{2, 0, 0, 0}};
    u32 word = 7;
    u32 dollView[3] = {0, 0, 2};
    const std::vector<u8> none;

    const std::vector<SeamRow> rows = {
        {"GmCtlColorProc", GmCtlColorProc, &color, nullptr, {{71, &word, none}}, {}},
        {"GmCtlItemProc", GmCtlItemProc, &item, nullptr, {{75, dollView, none}}, {}},
    };
    u8 shortParam = 1;
    for (const SeamRow &row : rows) {
        SCOPED_TRACE(row.name);
        // Null, one byte and the real shape: the parameter is kept, never read.
        for (void *param : {(void *)nullptr, (void *)&shortParam, row.createParam}) {
            ParentNotes();
            const FrameId frame = FrameCreate(m_parent, 0, 10, row.proc, param, nullptr);
            ASSERT_NE(frame, 0u);
            const UiSeamRecord *record = UiSeamGetRecord(frame);
            ASSERT_NE(record, nullptr);
            EXPECT_STREQ(record->name, row.name);
            EXPECT_EQ(record->createParam, param);
            Tick(16);

            Coord2f measured;
            FrameMeasureUnbounded(&measured, frame);
            if (row.formName) {
                EXPECT_EQ(measured.x, float(FormSize(row.formName)[0]));
                EXPECT_EQ(measured.y, float(FormSize(row.formName)[1]));
            }

            std::vector<u32> sent;
            for (const SeamQuery &query : row.queries) {
                u8 result[16];
                memset(result, 0xAB, sizeof(result));
                FrameSendMsg(frame, query.msgId, query.data, result);
                sent.push_back(query.msgId);
                std::vector<u8> expected(sizeof(result), 0xAB);
                std::copy(query.answer.begin(), query.answer.end(), expected.begin());
                EXPECT_EQ(Bytes(result, sizeof(result)), expected) << "message " << query.msgId;
                // Every message with nothing attached is taken as well.
                FrameSendMsg(frame, query.msgId, nullptr, nullptr);
                sent.push_back(query.msgId);
            }
            const std::vector<std::string> calls = UiSeamTakeCalls();
            if (param == row.createParam) {
                EXPECT_EQ(calls, row.calls);
            }
            FrameDestroy(frame);
            Tick(16);

            ASSERT_TRUE(record->destroyed);
            ASSERT_GE(record->messages.size(), 2u);
            EXPECT_EQ(record->messages.front(), u32(FRAME_MSG_CREATE));
            EXPECT_EQ(record->messages.back(), u32(FRAME_MSG_DESTROY));
            std::vector<u32> seen;
            for (u32 id : record->messages)
                if (id >= FRAME_MSG_EX && id < 0x100)
                    seen.push_back(id);
            EXPECT_EQ(seen, sent);
            // Created, its destruction: nothing of the stand-in's own.
            for (const FrameMsgNotify &note : ParentNotes())
                EXPECT_LT(note.notifyId, u32(FRAME_NOTIFY_EX)) << "notification " << note.notifyId;
        }
    }
}

TEST_F(UiSeamsTest, TestsMakeAStandInNotify) {
    const FrameId frame = FrameCreate(m_parent, 0, 12, GmCtlItemProc, nullptr, nullptr);
    ParentNotes();
    u32 data = 42;
    UiSeamNotify(frame, 7, &data);
    const std::vector<FrameMsgNotify> notes = ParentNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].frameId, frame);
    EXPECT_EQ(notes[0].controlId, 12u);
    EXPECT_EQ(notes[0].notifyId, 7u);
    EXPECT_EQ(notes[0].notifyData, &data);
}

TEST(UiSeamCalls, LogTheirArguments) {
    UiSeamResetForTest();
    GmHelpGuideCreate();
    AtnContextCreate();
    GmHelpGuideGetMissionEntry(12, 3);
    EXPECT_EQ(UiSeamTakeCalls(), (std::vector<std::string>{"GmHelpGuideCreate()", "AtnContextCreate()",
                                                           "GmHelpGuideGetMissionEntry(12, 3)"}));
}

// Registration leaves no entry of the screen table empty: the table is entries only.
TEST(UiSeamRegister, FillsEveryEntryOfTheScreenTable) {
    static_assert(sizeof(UiScreenTable) % sizeof(void *) == 0);
    const UiScreenTable saved = *UiScreenTableGet();
    const UiScreenTable empty = {};
    UiScreenTableSet(&empty);
    UiSeamsRegister();
    void *entries[sizeof(UiScreenTable) / sizeof(void *)];
    memcpy(entries, UiScreenTableGet(), sizeof(entries));
    for (size_t i = 0; i < std::size(entries); ++i)
        EXPECT_NE(entries[i], nullptr) << "entry " << i;
    EXPECT_EQ(UiScreenTableGet()->actFrLogin, &ActFrLogin);
    EXPECT_EQ(UiScreenTableGet()->actFrLoginSubmit, &ActFrLoginSubmit);
    // The screens that have landed fill their own entries.
    EXPECT_EQ(UiScreenTableGet()->actRetryPageProc, &ActDlgAuthProc);
    EXPECT_EQ(UiScreenTableGet()->actEditProc, &ActEditProc);
    EXPECT_EQ(UiScreenTableGet()->uiChSelectProc, &UiChSelectProc);
    EXPECT_EQ(UiScreenTableGet()->storeFrameProc, &StoreFrameProc);
    UiScreenTableSet(&saved);
}

}  // namespace UiSeamsTestNs
