// Error texts against the independent model's digests, the cases that matter spelled out, and
// the boxes' notifications.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Base/Services/Url.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace {

// Every box in these tests is created under this control id, and the hook set in SetUp records
// notifications for this id alone.
constexpr u32 kErrBox = 9;
constexpr u32 kKeyEscape = 9, kKeyEnter = 20;

// The octets are packed in host order, first one highest, and then swapped as a whole, so
// ErrAddr(10, 9, 8, 7, 6112) lies in memory as the bytes 10, 9, 8, 7. Clearing the struct first
// leaves no indeterminate bytes where the address is later copied or compared as raw memory.
ExeAddr ErrAddr(unsigned a, unsigned b, unsigned c, unsigned d, unsigned port) {
    ExeAddr addr = {};
    addr.in.sin_family = AF_INET;
    addr.in.sin_port = htons(u16(port));
    addr.in.sin_addr.s_addr = htonl(a << 24 | b << 16 | c << 8 | d);
    return addr;
}

// One address serves both the reconnect key and a third of the sweep's records, so the sweep also
// covers a record whose own server equals the reconnect server.
const ExeAddr &ErrReconnectAddr() {
    static const ExeAddr addr = ErrAddr(10, 9, 8, 7, 6112);
    return addr;
}
// Copies sizeof(*key) bytes out of an ExeAddr, so the key type must not be larger than that type.
void ErrReconnectKey(MissionCliTransferKey *key) {
    memcpy(key, &ErrReconnectAddr(), sizeof(*key));
}
// An all-zero key stands for having no reconnect server: under it a code 7 record without an
// address gets the general text alone.
void ErrNoReconnectKey(MissionCliTransferKey *key) {
    *key = {};
}
int ErrAccountTerritory() {
    return 3;
}

// The model's sweep record for a sub-code (Tools/ref/uierror.py, record()).
ErrorRecord ErrSweepRecord(u32 code, u32 sub) {
    // The remainder of the sub-code by 3 picks the name and also the kind of address below, so the
    // two vary together. Sub-code 1000 leaves 1 and takes the name with brackets and a backslash
    // plus the reconnect address; 1002 leaves 0 and has no address.
    static const char16_t *const names[] = {u"Ayla Storm", u"Tor[n] \\Edge", u"Q"};
    // Values on both sides of each rounding step: 59 and 60 seconds make one minute, 61 makes two,
    // 525540 makes 8759 and 525541 makes 8760. Adding 59 to round up still fits 32 bits for
    // 0xFFFFFFC4 but wraps to 0 for 0xFFFFFFC5.
    static const u32 durations[] = {0, 1, 59, 60, 61, 3600, 3601, 525540, 525541, 0xFFFFFFFF, 0xFFFFFFC4,
                                    0xFFFFFFC5, 0x80000000, 86400};
    static const i16 detail0[] = {0, 1, -1, 32767, -32768};
    ErrorRecord r = {};
    r.code = code;
    r.subCode = sub;
    StrCopy(r.name, names[sub % 3], UI_ERROR_NAME_CHARS);
    if (sub % 3 == 1)
        r.addr = ErrReconnectAddr();
    else if (sub % 3 == 2)
        r.addr = ErrAddr(10, 0, sub % 256, sub / 256, 6112 + sub % 5);
    // Runs from -2 to 7, the negative ones becoming huge unsigned values. Sub-code 1005 gives 3,
    // the same as ErrAccountTerritory returns.
    r.territory = u32(int(sub % 10) - 2);
    r.banDuration = durations[sub % arrsize(durations)];
    // A type is kept for seven sub-codes in a row. From 1000 to 1350 the quotient goes from 142 to
    // 192, which is enough to reach all 32 types.
    r.banType = (sub / 7) % 32;
    r.detail0 = detail0[sub % arrsize(detail0)];
    // Sub-code 1000 gives 37000 here and 64535 in detail2, both above 32767, so printing these two
    // as signed numbers would change the digest.
    r.detail1 = u16(sub * 37);
    r.detail2 = u16(65535 - sub);
    r.detail3 = i16(sub % 2 ? -int(sub) : int(sub));
    r.flags = sub & 1;
    return r;
}

// One FNV-1a step for each byte of a 16-bit word, low byte first. The high part is not masked, so
// the word must be below 65536; a 32-bit value has to be passed as two halves.
u32 ErrFnv(u32 h, u32 word) {
    for (u32 b : {word & 0xFF, word >> 8})
        h = (h ^ b) * 0x01000193u;
    return h;
}

class UiErrorTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        UiSeamsRegister();
        UiErrorSetSourcesForTest(ErrAccountTerritory, ErrNoReconnectKey);
        // Only notifications from FRAME_NOTIFY_EX upwards are kept, which leaves the boxes'
        // answers such as 6 and 7. The data pointer is cast before the message is known but read
        // only after the id check, so the order of the conditions matters.
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            const auto *n = static_cast<const FrameMsgNotify *>(data);
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->controlId == kErrBox && n->notifyId >= FRAME_NOTIFY_EX)
                m_notes.push_back(n->notifyId);
            return 0;
        };
    }
    // The sources are set outside the fixture object, so they must be taken back here or this
    // test's functions would stay in use after it.
    void TearDown() override {
        UiErrorSetSourcesForTest(nullptr, nullptr);
        CtlTestHost::TearDown();
    }
    // The coded text the box's message box shows.
    static std::u16string Shown(FrameId box) {
        // Goes from the box to its message box (child 0), to that one's text view and to the
        // view's page, which hands out the coded text. An empty array gives an empty string
        // instead of a string built from its pointer.
        const FrameId view = FrameGetChild(FrameGetChild(box, 0), DLG_MSG_CHILD_TEXT);
        TArray<char16_t> text;
        FrameSendMsg(CtlViewGetPageFrame(view), CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    // The text is copied before the buffers are released. Pointers from earlier TextEncode calls
    // must not be used after a call to this, which is why the tests keep such texts as
    // std::u16string.
    static std::u16string Build(u32 kind, const ErrorRecord &r, int *code) {
        const std::u16string text = UiErrorBuildText(kind, &r, code);
        TextReleaseBuffers();
        return text;
    }
    // Empties the list as it returns it, so a check sees just what came since the previous one,
    // and a doubled notification fails it.
    std::vector<u32> TakeNotes() { return std::exchange(m_notes, {}); }

    std::vector<u32> m_notes;
};

// Every kind x codes 0-300 x the sweep's records (sub-codes 1000-1350) against the model.
TEST_F(UiErrorTest, TextsAndReportedCodesMatchTheIndependentModel) {
    // Replaces the empty key from SetUp, since the reference digests are made with a reconnect
    // server present.
    UiErrorSetSourcesForTest(ErrAccountTerritory, ErrReconnectKey);
    // VY_TEST_DATA must be set, as a std::string cannot be built from a null pointer.
    std::ifstream file(std::string(getenv("VY_TEST_DATA")) + "/Ui/uierror-ref.txt");
    ASSERT_TRUE(file.good());
    std::string line;
    unsigned lines = 0, mismatches = 0;
    while (std::getline(file, line)) {
        unsigned kind = 0, code = 0;
        char want[16] = {};
        ASSERT_EQ(sscanf(line.c_str(), "%u %u %15s", &kind, &code, want), 3) << line;
        // One digest runs through all 351 sub-codes of a kind and code, so a mismatch names the
        // pair but not the sub-code.
        u32 h = 0x811C9DC5u;
        for (u32 sub = 1000; sub <= 1350; ++sub) {
            const ErrorRecord r = ErrSweepRecord(code, sub);
            int reported = 0;
            const char16_t *text = UiErrorBuildText(kind, &r, &reported);
            // The code goes in as two halves, low one first: 1791001 is 0x001B5419 and is hashed
            // as 0x5419, then 0x001B.
            h = ErrFnv(ErrFnv(h, u32(reported) & 0xFFFF), u32(reported) >> 16);
            // The terminator is hashed too, which marks where one text ends, so characters moving
            // from one text to the next change the digest.
            for (const char16_t *w = text;; ++w) {
                h = ErrFnv(h, *w);
                if (!*w)
                    break;
            }
            TextReleaseBuffers();
        }
        char got[16];
        snprintf(got, sizeof(got), "%08x", h);
        // The counter goes up only on a mismatch, because && skips it otherwise. The first ten are
        // reported, yet the rest still count for the check at the end.
        if (strcmp(got, want) && ++mismatches <= 10)
            ADD_FAILURE() << "kind " << kind << " code " << code << ": see uierror.py --case " << kind << " "
                          << code << " SUB";
        ++lines;
    }
    // A short or empty reference file would otherwise pass, since the loop checks only the lines
    // it finds.
    EXPECT_EQ(lines, 15u * 301u);
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(UiErrorTest, BanAndStoreTextsAtTheirEdges) {
    struct Case {
        u32 kind, code, sub, duration, type;
        // Owns a copy, because Build releases the text buffers after each case while the later
        // cases still wait for comparison.
        std::u16string want;
        int reported;
    };
    // Ban minutes are rounded up: 3600 seconds show 60 and 3601 show 61. Where a store request has
    // a provider text, the reported code is code * 10000 + sub-code, so 179 with 1001 gives
    // 1791001; without one it stays the plain code.
    const Case cases[] = {
        {14, 45, 0, 3600, 1, TextEncode(1319, TEXT_PARAM_NUM_1, 60, 0), 45},
        {14, 45, 0, 3601, 1, TextEncode(1319, TEXT_PARAM_NUM_1, 61, 0), 45},
        {14, 45, 0, 1, 25, TextEncode(79423, TEXT_PARAM_CODED_1, TextEncodeId(81877), TEXT_PARAM_NUM_1, 1, 0), 45},
        {14, 45, 0, 525541, 4, TextEncodeId(1315), 45},                       // 8,760 minutes: permanent
        {14, 45, 0, 525540, 4, TextEncode(1322, TEXT_PARAM_NUM_1, 8759, 0), 45},
        {14, 45, 0, 0, 4, TextEncodeId(1271), 45},
        // Near 2^32 seconds the minutes must not wrap round to one.
        {14, 45, 0, 0xFFFFFFFF, 1, TextEncodeId(1310), 45},
        {14, 45, 0, 0xFFFFFFC5, 7, TextEncodeId(1307), 45},
        {59, 175, 1050, 0, 0, TextEncodeId(1272), 175},                       // no provider text
        {59, 179, 1001, 0, 0, TextEncodeId(39379), 1791001},
        {55, 175, 1346, 0, 0, TextEncodeId(81472), 1751346},
        {60, 175, 1347, 0, 0, TextEncodeId(1272), 175},
        {0, 175, 1001, 0, 0, TextEncodeId(1272), 175},                        // not a store request
    };
    for (const Case &c : cases) {
        ErrorRecord r = {};
        r.code = c.code, r.subCode = c.sub, r.banDuration = c.duration, r.banType = c.type;
        // Starts at a value that no case expects, so an output left unwritten is noticed.
        int reported = -1;
        EXPECT_EQ(Build(c.kind, r, &reported), c.want) << c.kind << "/" << c.code << "/" << c.duration;
        EXPECT_EQ(reported, c.reported) << c.kind << "/" << c.code;
    }
}

TEST_F(UiErrorTest, ConnectErrorsAppendTheDetailLineOnlyWithAFirstWord) {
    ErrorRecord r = {};
    r.code = 18;
    // Three details are set but the first is still zero, so no line may appear. The limits also
    // show the signs: detail2 must print as 65535 and detail3 as -4.
    r.detail1 = 7, r.detail2 = 65535, r.detail3 = -4;
    int code = 0;
    EXPECT_EQ(Build(14, r, &code), std::u16string(TextEncodeId(1280)));
    r.detail0 = -32768;
    const std::u16string line = TextConcat(TextEncodeId(1280), 8, TEXT_PARAM_LITERAL_1, u"\n\n[-32768:7:65535:-4]", 0);
    EXPECT_EQ(Build(14, r, &code), line);
}

TEST_F(UiErrorTest, AddressesFollowTheGeneralTextAndCodeSevenAddsTheReconnectServer) {
    const auto addr = [](const char16_t *s) { return std::u16string(TextEncode(8, TEXT_PARAM_LITERAL_1, s, 0)); };
    // Kept as a string of its own, since it is used again after Build has released the encoder's
    // buffers.
    const std::u16string general7 = TextEncodeId(1257);
    ErrorRecord r = {};
    r.code = 7;
    int code = 0;
    EXPECT_EQ(Build(22, r, &code), general7);   // no address anywhere
    r.addr = ErrAddr(192, 168, 1, 2, 80);
    EXPECT_EQ(Build(22, r, &code), std::u16string(TextEncode(1241, TEXT_PARAM_CODED_1, general7.c_str(),
                                                             TEXT_PARAM_CODED_2, addr(u"192.168.1.2:80").c_str(), 0)));
    // From here on both servers are known: the record's own comes first in the text and the
    // reconnect server second.
    UiErrorSetSourcesForTest(ErrAccountTerritory, ErrReconnectKey);
    EXPECT_EQ(Build(30, r, &code),
              std::u16string(TextEncode(38864, TEXT_PARAM_CODED_1, general7.c_str(), TEXT_PARAM_CODED_2,
                                        addr(u"192.168.1.2:80").c_str(), TEXT_PARAM_CODED_3,
                                        addr(u"10.9.8.7:6112").c_str(), 0)));
    // The same server twice is told once; a fixed text takes no address.
    r.addr = ErrReconnectAddr();
    EXPECT_EQ(Build(22, r, &code), std::u16string(TextEncode(1241, TEXT_PARAM_CODED_1, general7.c_str(),
                                                             TEXT_PARAM_CODED_2, addr(u"10.9.8.7:6112").c_str(), 0)));
    // The record still holds an address and the reconnect key is still set, so the bare text shows
    // that both are left out.
    r.code = 33;
    EXPECT_EQ(Build(29, r, &code), std::u16string(TextEncodeId(1291)));
}

TEST_F(UiErrorTest, RecordsComeFromTheRequestReplies) {
    u8 play[VC_PLAY_RESULT_BYTES] = {};
    // The reply has the code in little-endian order at offset 0, the name at 4 and the server at
    // 60. The ten bytes copied next are four UTF-16 characters and their terminator.
    StoreU32Le(play, 8);
    memcpy(play + 4, u"Ayla", 10);
    const ExeAddr server = ErrAddr(127, 0, 0, 1, 6112);
    memcpy(play + 60, &server, sizeof(server));
    ErrorRecord r;
    ASSERT_TRUE(UiErrorRecordFromReply(VC_MSG_PLAY_CHARACTER, play, sizeof(play), &r));
    EXPECT_EQ(r.code, 8u);
    EXPECT_EQ(std::u16string(r.name), u"Ayla");
    EXPECT_EQ(memcmp(&r.addr, &server, sizeof(server)), 0);

    // A name without terminator is cut; a reply too short for a field leaves it empty.
    u8 rename[84];
    // Fills the name up to the end of the reply with no zero in it. The code must be stored
    // afterwards, as the fill covers its four bytes too.
    memset(rename, 'A', sizeof(rename));
    StoreU32Le(rename, 25);
    ASSERT_TRUE(UiErrorRecordFromReply(VC_MSG_RENAME_CHARACTER, rename, sizeof(rename), &r));
    EXPECT_EQ(std::u16string(r.name).size(), UI_ERROR_NAME_CHARS - 1);
    // With 40 bytes the code is complete but the name field is not. The record still holds the
    // name from the rename reply, so an empty name proves that it was cleared.
    ASSERT_TRUE(UiErrorRecordFromReply(VC_MSG_PLAY_CHARACTER, play, 40, &r));
    EXPECT_EQ(r.name[0], 0);
    // Three bytes cannot hold the four-byte code: the call fails and the code is reset from 8 to
    // 0.
    EXPECT_FALSE(UiErrorRecordFromReply(VC_MSG_PLAY_CHARACTER, play, 3, &r));
    EXPECT_EQ(r.code, 0u);
}

TEST_F(UiErrorTest, ErrorBoxChromeFollowsLinkAndModalStyles) {
    const struct {
        BOOL link, modal;
        u32 chrome;
    } cases[] = {{FALSE, FALSE, 0x188000}, {TRUE, FALSE, 0x108000}, {FALSE, TRUE, 0x588000}, {TRUE, TRUE, 0x508000}};
    // The link style takes 0x080000 out of the base 0x188000 and the modal style adds 0x400000;
    // with both the result is 0x508000.
    for (const auto &c : cases) {
        const FrameId box = UiErrorDlgCreate(m_parent, kErrBox, TextEncodeId(1262), c.link, c.modal);
        ASSERT_TRUE(box);
        const FrameId chrome = FrameGetChild(box, 0);
        EXPECT_EQ(FrameTestStyles(chrome, 0xFFF000), c.chrome) << c.link << c.modal;
        EXPECT_TRUE(FrameHasClass(chrome, UiCtlMsgBoxProc));
        EXPECT_EQ(Shown(box), std::u16string(TextEncodeId(1262)));
        FrameDestroy(box);
    }
}

TEST_F(UiErrorTest, BoxesPassTheirButtonsOnAndGo) {
    // Error box: OK gives 6.
    FrameId box = UiErrorShowGeneric(m_parent, kErrBox, 5);
    Tick(16);
    Type(kKeyEnter);
    EXPECT_EQ(TakeNotes(), std::vector<u32>{6});
    EXPECT_FALSE(FrameIsValid(box));

    // Yes/no box: the first button gives 7, the other 6.
    box = UiErrorShowGeneric(m_parent, kErrBox, 104);
    ASSERT_TRUE(FrameHasClass(box, UiErrorYesNoDlgProc));
    EXPECT_EQ(Shown(box), std::u16string(TextEncodeId(1246)));
    Tick(16);
    Type(kKeyEnter);
    EXPECT_EQ(TakeNotes(), std::vector<u32>{7});
    EXPECT_FALSE(FrameIsValid(box));
    box = UiErrorShowGeneric(m_parent, kErrBox, 104);
    Tick(16);
    Type(kKeyEscape);
    EXPECT_EQ(TakeNotes(), std::vector<u32>{6});
    EXPECT_FALSE(FrameIsValid(box));

    // Retry box over the retry page (a recording one: the re-login dialog has tests of its own):
    // the page's 6 and 7 come out swapped.
    const UiScreenTable screens = *UiScreenTableGet();
    UiScreenTable recording = screens;
    recording.actRetryPageProc = FrameTestProc;
    UiScreenTableSet(&recording);
    // First the number the page sends, then the one the box must pass on.
    for (const auto &[page, box_] : {std::pair<u32, u32>{6, 7}, {7, 6}}) {
        box = UiErrorShowGeneric(m_parent, kErrBox, 14);
        ASSERT_TRUE(FrameHasClass(box, UiErrorRetryDlgProc));
        const FrameId child = FrameGetChild(box, 0);
        ASSERT_TRUE(FrameHasClass(child, UiScreenTableGet()->actRetryPageProc));
        EXPECT_EQ(FrameTestStyles(child, 0xFFFF), 48u);
        FrameNotify(child, page, nullptr, nullptr);
        EXPECT_EQ(TakeNotes(), std::vector<u32>{box_});
        EXPECT_FALSE(FrameIsValid(box));
    }
    UiScreenTableSet(&screens);
}

TEST_F(UiErrorTest, BoxesTellTheCodeAndQuoteNames) {
    // The code is padded to three digits, so 7 is shown as 007, while the seven digits of a store
    // code further down appear in full.
    FrameId box = UiErrorShowGeneric(m_parent, kErrBox, 7);
    EXPECT_EQ(Shown(box), std::u16string(TextEncode(1240, TEXT_PARAM_CODED_1, TextEncodeId(1257),
                                                    TEXT_PARAM_LITERAL_2, u"007", 0)));
    EXPECT_EQ(FrameTestStyles(box, 0xFFFF), 0xA0u);
    FrameDestroy(box);
    box = UiErrorShowGeneric(m_parent, kErrBox, 227);
    EXPECT_EQ(FrameTestStyles(box, 0xFFFF), 0x20A0u);
    FrameDestroy(box);

    ErrorRecord r = {};
    r.code = 179, r.subCode = 1001;
    box = UiErrorShowCode(m_parent, kErrBox, 59, &r);
    EXPECT_EQ(Shown(box), std::u16string(TextEncode(1240, TEXT_PARAM_CODED_1, TextEncodeId(39379),
                                                    TEXT_PARAM_LITERAL_2, u"1791001", 0)));
    FrameDestroy(box);

    // The brackets must reach the text as part of a literal. This box has style 0x80 without the
    // 0x20 of the generic one.
    box = UiErrorShowName(m_parent, kErrBox, 29, u"Tor[n]");
    EXPECT_EQ(FrameTestStyles(box, 0xFFFF), 128u);
    EXPECT_EQ(Shown(box), std::u16string(TextEncode(1240, TEXT_PARAM_CODED_1,
                                                    TextEncode(1274, TEXT_PARAM_LITERAL_1, u"Tor[n]", 0),
                                                    TEXT_PARAM_LITERAL_2, u"029", 0)));
    FrameDestroy(box);
    box = UiErrorShowName(m_parent, kErrBox, 104, nullptr);
    EXPECT_TRUE(FrameHasClass(box, UiErrorYesNoDlgProc));
    FrameDestroy(box);
}

// Links 1 to 9 of the text open their support pages; other links open nothing. The address goes
// to the desktop (the sink in tests) or, once the root frame opens addresses, as its message.
TEST_F(UiErrorTest, TextLinksOpenTheirSupportPages) {
    CTestDir dir;
    const std::string sink = dir.File("opened.txt");
    setenv("VY_URL_SINK", sink.c_str(), 1);
    UrlSetLanguage(0);
    std::string opened;
    // Registers the parent for the message, so an address can arrive by this route as well as
    // through the sink file. Both routes are gathered in one string.
    FrameRegisterMsg(m_parent, UI_MSG_OPEN_URL);
    // Takes the place of the hook from SetUp, so m_notes records nothing in this test.
    FrameTestReact() = [&opened](const FrameMsgHdr *hdr, void *data, void *) {
        if (hdr->msgId == UI_MSG_OPEN_URL)
            opened += std::string(static_cast<const UiUrlMsg *>(data)->url) + "\n";
        return 0;
    };
    const FrameId box = UiErrorDlgCreate(m_parent, kErrBox, TextEncodeId(1262), TRUE, FALSE);
    // 1 and 9 are the ends of the valid range, and 0 and 10 lie just outside it. The number itself
    // travels in the data pointer.
    for (uintptr_t link : {uintptr_t(1), uintptr_t(9), uintptr_t(0), uintptr_t(10)})
        FrameNotify(FrameGetChild(box, 0), 6, reinterpret_cast<void *>(link), nullptr);
    EXPECT_TRUE(FrameIsValid(box));
    unsetenv("VY_URL_SINK");
    opened += TestReadFile(sink);
    std::string want;
    // The pages expected for links 1 and 9, in the order they were sent; an extra line from 0 or
    // 10 would break the comparison.
    for (unsigned id : {17u, 12u}) {
        char address[256];
        UrlGet(id, "", sizeof(address), address);
        want += std::string(address) + "\n";
    }
    EXPECT_EQ(opened, want);
}

// A coded text from outside that does not check out never reaches the encoder or the box.
TEST_F(UiErrorTest, InvalidServerTextShowsTheGeneralError) {
    const char16_t broken[] = {u16(256 + 1262), 256 + 10, 0};   // a coded parameter with no text
    // The cases below mean something only if the validator really rejects this text.
    ASSERT_FALSE(TextValidateCoded(broken));
    FrameId box = UiErrorDlgCreateForCode(m_parent, kErrBox, broken, 5);
    EXPECT_EQ(Shown(box), std::u16string(TextEncode(1240, TEXT_PARAM_CODED_1, TextEncodeId(1272),
                                                    TEXT_PARAM_LITERAL_2, u"005", 0)));
    FrameDestroy(box);
    // Without a code the general text stands alone, while the box above still told 005.
    box = UiErrorDlgCreate(m_parent, kErrBox, broken, FALSE, FALSE);
    EXPECT_EQ(Shown(box), std::u16string(TextEncodeId(1272)));
    FrameDestroy(box);
    box = UiErrorDlgCreateForCode(m_parent, kErrBox, nullptr, 104);
    EXPECT_EQ(Shown(box), std::u16string(TextEncodeId(1272)));
    FrameDestroy(box);
}

TEST_F(UiErrorTest, BuildTextAssertsItsCodeOutput) {
    ErrorRecord r = {};
    // The exit happens in a child process of the death test, so the test program itself goes on.
    EXPECT_EXIT(UiErrorBuildText(0, &r, nullptr), testing::ExitedWithCode(1), "errorCode");
}

}  // namespace
