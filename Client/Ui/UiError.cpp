// Error texts and the boxes that show them.
#include "Client/Ui/UiError.h"

#include <algorithm>
#include <cstring>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextCoded.h"

namespace {

// ---- text tables ---------------------------------------------------------------------------------

struct CodeText {
    // The key that Find and the search in UiErrorGetText compare; the second field is a text id,
    // not a string.
    u32 code;
    u32 text;
};

constexpr u32 TEXT_LITERAL = 8;          // a string that is its first literal parameter
constexpr u32 TEXT_UNKNOWN = 1272;
constexpr u32 TEXT_WITH_CODE = 1240;
constexpr u32 TEXT_WITH_ADDRESS = 1241;
constexpr u32 TEXT_WITH_TWO_ADDRESSES = 38864;
constexpr u32 TEXT_BTN_OK = 23;
constexpr u32 TEXT_BTN_CANCEL = 24;

// Sorted by code.
constexpr CodeText s_general[] = {
    {3, 1262},    {4, 1262},    {5, 1258},    {6, 1255},    {7, 1257},    {9, 1283},    {10, 1262},
    {11, 1265},   {12, 1256},   {13, 1262},   {15, 1262},   {16, 1262},   {17, 1279},   {19, 1262},
    {20, 1262},   {24, 1262},   {26, 1264},   {34, 1302},   {35, 1282},   {40, 1262},   {41, 1266},
    {42, 1262},   {43, 1267},   {44, 1268},   {45, 1271},   {46, 1262},   {47, 1281},   {48, 1262},
    {49, 1263},   {50, 1262},   {56, 1262},   {57, 1262},   {58, 1253},   {72, 1262},   {93, 1284},
    {94, 1299},   {95, 1300},   {102, 1244},  {103, 1243},  {104, 1246},  {105, 1247},  {107, 1254},
    {109, 1262},  {116, 1288},  {119, 1250},  {120, 1248},  {121, 1249},  {122, 1251},  {125, 1297},
    {126, 1298},  {127, 1262},  {133, 1245},  {140, 1306},  {141, 1305},  {164, 1259},  {165, 1260},
    {180, 61773}, {181, 41983}, {186, 47358}, {207, 59815}, {223, 81475}, {241, 1262},  {247, 99707},
};

// UiErrorGetText searches this table by halves, so a row out of order could make existing codes
// look unknown. Equal codes would pass this check, and the search would then use the first of
// them.
static_assert(std::is_sorted(std::begin(s_general), std::end(s_general),
                             [](const CodeText &a, const CodeText &b) { return a.code < b.code; }));

// Codes whose text nests a second one.
struct CodeTwoTexts {
    u32 code;
    u32 text;
    u32 inner;
};
// The inner text becomes coded parameter 1 of the outer one: code 128 gives text 81872 with text
// 81862 inside it. UiErrorGetText looks here before it searches s_general.
constexpr CodeTwoTexts s_generalNested[] = {{128, 81872, 81862}, {167, 31413, 31412}};

// Game-server connect errors (kind 14) with a fixed text.
constexpr CodeText s_connectFixed[] = {
    {18, 1280}, {32, 1261}, {224, 81871}, {226, 82873}, {227, 89055}, {249, 1272},
};
// Code 128 has the same texts as in s_generalNested, but a match here keeps UiErrorBuildText from
// adding addresses, which it does for general texts of this kind.
constexpr CodeTwoTexts s_connectNested[] = {{128, 81872, 81862}, {225, 81873, 81864}};
// Kind 14 codes that quote the record's name.
constexpr CodeText s_connectQuoted[] = {{21, 1277}, {244, 99708}};

// Name errors (renames and UiErrorShowName) that quote the name, and those of paid renames.
constexpr CodeText s_nameQuoted[] = {{25, 1273}, {29, 1274}, {31, 1275}};
// Consulted only for VC_MSG_RENAME_PAID and only after s_nameQuoted has no match; an ordinary
// rename with code 232 gets the general text instead.
constexpr CodeText s_paidRenameQuoted[] = {{232, 88054}, {235, 87738}};

// Ban texts by type: permanent ones, and timed ones with the minutes.
constexpr CodeText s_banPermanent[] = {
    {4, 1315},   {5, 1309},   {6, 1308},   {7, 1307},   {16, 1311},  {17, 1312},  {18, 1313},
    {19, 1314},  {20, 81870}, {26, 81875}, {27, 81874}, {29, 88053}, {30, 88053},
};
constexpr CodeText s_banTimed[] = {
    {1, 1319},   {2, 1321},   {4, 1322},   {5, 1318},   {6, 1317},   {7, 1316},   {10, 1320},
    {12, 1324},  {13, 1325},  {14, 1326},  {15, 1327},  {16, 1328},  {17, 1329},  {18, 1330},
    {19, 1331},  {21, 1333},  {22, 1334},  {28, 85985}, {29, 88053}, {30, 88053},
};
// Handled apart from s_banTimed because its text takes a nested text besides the minutes. A
// permanent ban of this type has no row of its own and gets TEXT_BAN_PERMANENT.
constexpr u32 BAN_TYPE_NESTED = 25;
constexpr u32 TEXT_BAN_NONE = 1271;
constexpr u32 TEXT_BAN_PERMANENT = 1310;
constexpr u32 TEXT_BAN_TIMED = 1323;
constexpr u64 BAN_PERMANENT_MINUTES = 8760;   // a year

// Provider sub-codes of store errors: runs of consecutive sub-codes with consecutive texts.
struct SubCodeRun {
    // Both ends are inclusive, and text belongs to first; later sub-codes count up from it.
    u32 first, last, text;
};
constexpr SubCodeRun s_provider[] = {
    {1001, 1008, 39379}, {1009, 1021, 39388}, {1022, 1022, 38529}, {1023, 1032, 39401}, {1036, 1049, 39411},
    {1051, 1071, 39425}, {1072, 1072, 40463}, {1073, 1078, 39446}, {1079, 1080, 38534}, {1081, 1082, 39452},
    {1083, 1087, 39372}, {1088, 1089, 39454}, {1090, 1090, 39377}, {1091, 1092, 39456}, {1093, 1093, 39378},
    {1094, 1110, 39458}, {1111, 1111, 39387}, {1112, 1125, 39475}, {1126, 1126, 40833}, {1129, 1129, 78168},
    {1131, 1131, 38529}, {1132, 1132, 77601}, {1133, 1133, 77643}, {1175, 1175, 58887}, {1187, 1187, 68153},
    {1188, 1188, 77602}, {1189, 1189, 81086}, {1190, 1203, 81326}, {1204, 1204, 81088}, {1205, 1238, 81340},
    {1239, 1240, 81089}, {1241, 1252, 81374}, {1253, 1253, 81091}, {1254, 1255, 81386}, {1256, 1257, 81092},
    {1258, 1288, 81388}, {1289, 1289, 81094}, {1290, 1296, 81419}, {1297, 1297, 81095}, {1298, 1322, 81426},
    {1323, 1323, 81096}, {1324, 1338, 81451}, {1339, 1339, 81087}, {1340, 1346, 81466},
};
// Puts the store code in front of four digits of sub-code: 175 with 1010 becomes 1751010. The
// sub-codes in s_provider all stay below 10000, so the two parts never overlap.
constexpr u32 STORE_SUB_CODE_SCALE = 10000;

// Support pages of the error box's links 1 to 9.
constexpr unsigned s_linkUrls[] = {17, 8, 37, 13, 14, 16, 18, 11, 12};

// Request kinds are the client messages of their replies (VC_MSG_*); these have none there.
enum : u32 {
    KIND_13 = 13,
    KIND_GAME_CONNECT = 14,   // with the ban and detail fields
    KIND_22 = 22,
    KIND_30 = 30,
};

// While null, the real VcGetAccountTerritory is called. The choice is made at each use, so a
// change takes effect with the next text built.
int (*s_accountTerritory)() = nullptr;
void (*s_reconnectKey)(MissionCliTransferKey *key) = nullptr;

// Scans from the front and returns the first match, or null when no row has the code. The tables
// need no order for this, and the result points into the table itself.
template <class T, size_t N>
const T *Find(const T (&table)[N], u32 code) {
    for (const T &e : table)
        if (e.code == code)
            return &e;
    return nullptr;
}

// The inner id is encoded first because the outer text takes coded text, not an id, as its
// parameter.
const char16_t *Nested(const CodeTwoTexts &e) {
    return TextEncode(e.text, TEXT_PARAM_CODED_1, TextEncodeId(e.inner), 0);
}

const char16_t *Quote(u32 textId, const ErrorRecord *record) {
    char16_t name[UI_ERROR_NAME_CHARS];
    StrCopy(name, record->name, UI_ERROR_NAME_CHARS);   // terminated whatever the record holds
    return TextEncode(textId, TEXT_PARAM_LITERAL_1, name, 0);
}

// Compares all the bytes, so an address counts as set as soon as any one of them is not zero.
bool AddrIsSet(const ExeAddr *addr) {
    static const ExeAddr zero = {};
    return memcmp(addr, &zero, sizeof(zero)) != 0;
}

// Wraps the plain address string as coded text, so that callers can hand it on as a coded
// parameter like any other text.
const char16_t *AddrText(const ExeAddr *addr) {
    char16_t text[32];
    ExeAddrToString(addr, text, arrsize(text), EXE_ADDR_FORMAT_HOST_PORT);
    return TextEncode(TEXT_LITERAL, TEXT_PARAM_LITERAL_1, text, 0);
}

// The two texts number their parameters differently: text 17 is the third when an address stands
// between it and the territory name, and the second when there is none. Changing one id means
// checking its parameter order.
const char16_t *TerritoryText(int territory, const ExeAddr *addr) {
    const char16_t *name = TextEncodeId(UiTerritoryGetNameText(territory));
    if (AddrIsSet(addr))
        return TextEncode(1296, TEXT_PARAM_CODED_1, name, TEXT_PARAM_CODED_2, AddrText(addr), TEXT_PARAM_CODED_3,
                          TextEncodeId(17), 0);
    return TextEncode(1295, TEXT_PARAM_CODED_1, name, TEXT_PARAM_CODED_2, TextEncodeId(17), 0);
}

// Picks a ban text by length first and type second. A zero duration has its own text whatever the
// type, and a type without a row falls back to the general permanent or timed text. Type 4, for
// example, has both a permanent text (1315) and a timed one (1322), while type 1 has only a timed
// one.
const char16_t *BanText(u32 duration, u32 type) {
    if (!duration)
        return TextEncodeId(TEXT_BAN_NONE);
    // Minutes rounded up, in 64 bits: a duration near 2^32 must not wrap to a minute.
    const u64 minutes = std::max<u64>((u64(duration) + 59) / 60, 1);
    if (minutes >= BAN_PERMANENT_MINUTES) {
        const CodeText *e = Find(s_banPermanent, type);
        return TextEncodeId(e ? e->text : TEXT_BAN_PERMANENT);
    }
    // The narrowing loses nothing, because the branch above has already returned for every value
    // from BAN_PERMANENT_MINUTES up.
    const u32 n = u32(minutes);
    if (type == BAN_TYPE_NESTED)
        return TextEncode(79423, TEXT_PARAM_CODED_1, TextEncodeId(81877), TEXT_PARAM_NUM_1, n, 0);
    const CodeText *e = Find(s_banTimed, type);
    return TextEncode(e ? e->text : TEXT_BAN_TIMED, TEXT_PARAM_NUM_1, n, 0);
}

// Adds the offset within the run to the run's first text: 1010 lies in 1009 to 1021, so it gives
// 39388 + 1 = 39389. Sub-codes in a gap, such as 1034, give 0, which callers must treat as no
// text.
u32 ProviderText(u32 subCode) {
    for (const SubCodeRun &run : s_provider)
        if (subCode >= run.first && subCode <= run.last)
            return run.text + (subCode - run.first);
    return 0;
}

const char16_t *DetailLine(const char16_t *text, const ErrorRecord *record) {
    // The longest line is 49 characters: two line breaks, five punctuation marks, two signed
    // numbers of 11 and two unsigned ones of 10. A further field has to fit in what is left, with
    // the terminator.
    char16_t line[64];
    StrPrintf(line, arrsize(line), u"\n\n[%d:%u:%u:%d]", int(record->detail0), unsigned(record->detail1),
              unsigned(record->detail2), int(record->detail3));
    return TextConcat(text, TEXT_LITERAL, TEXT_PARAM_LITERAL_1, line, 0);
}

// The message with the record's address and, for code 7, the reconnect record's.
const char16_t *WithAddresses(const char16_t *message, u32 code, const ExeAddr *addr) {
    // Filled from the front, so the record's address comes first when both are set, and the
    // reconnect address takes the first place when the record has none.
    const ExeAddr *addrs[2];
    unsigned count = 0;
    if (AddrIsSet(addr))
        addrs[count++] = addr;
    ExeAddr reconnect = {};
    if (code == 7) {
        // Starts zeroed, so a source that writes nothing leaves an address that AddrIsSet reports
        // as unset.
        MissionCliTransferKey key = {};
        (s_reconnectKey ? s_reconnectKey : MissionCliGetReconnectKey)(&key);
        static_assert(sizeof(key) == sizeof(reconnect));
        memcpy(&reconnect, &key, sizeof(reconnect));
        // Skips a reconnect address equal to the record's, so that the same address is not told
        // twice.
        if (AddrIsSet(&reconnect) && memcmp(&reconnect, addr, sizeof(reconnect)))
            addrs[count++] = &reconnect;
    }
    if (count == 2)
        return TextEncode(TEXT_WITH_TWO_ADDRESSES, TEXT_PARAM_CODED_1, message, TEXT_PARAM_CODED_2,
                          AddrText(addrs[0]), TEXT_PARAM_CODED_3, AddrText(addrs[1]), 0);
    if (count == 1)
        return TextEncode(TEXT_WITH_ADDRESS, TEXT_PARAM_CODED_1, message, TEXT_PARAM_CODED_2, AddrText(addrs[0]), 0);
    return message;
}

// The text a box shows: outside coded text is checked before anything reads it.
const char16_t *ShownText(const char16_t *text) {
    // Null and malformed text end the same way, with the general error, so callers can pass the
    // result on without a null check.
    if (text && TextValidateCoded(text))
        return text;
    LogMsg(LOG_TYPE_ERROR, "UiError: the box's text is not valid coded text; showing the general error");
    return TextEncodeId(TEXT_UNKNOWN);
}

// Pads the number to at least three digits, so 7 shows as 007, while a longer one such as 1751010
// is kept whole. The message is checked by ShownText before it is nested, so callers need not do
// it.
const char16_t *WithCode(const char16_t *text, int code) {
    char16_t digits[16];
    StrPrintf(digits, arrsize(digits), u"%03d", code);
    return TextEncode(TEXT_WITH_CODE, TEXT_PARAM_CODED_1, ShownText(text), TEXT_PARAM_LITERAL_2, digits, 0);
}

// ---- boxes ---------------------------------------------------------------------------------------

constexpr u32 CHILD_CHROME = 0;

enum : u32 {
    CHROME_STYLES = DLG_MSG_STYLE_KEEP_OPEN | DLG_MSG_STYLE_IMAGE_0 | DLG_MSG_STYLE_BTN_OK,   // 0x188000
    CHROME_STYLES_LINK = DLG_MSG_STYLE_KEEP_OPEN | DLG_MSG_STYLE_BTN_OK,                      // 0x108000
    CHROME_STYLE_MODAL = DLG_MSG_STYLE_WIDE,
    CHROME_STYLES_YES_NO = DLG_MSG_STYLE_IMAGE_1 | DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_BTN_CANCEL,  // 0x49000
    RETRY_PAGE_STYLES = 48,
};

// The create message points to the creation parameter, which is itself the text pointer, hence the
// two steps. The text is checked again here because the box procedures can also be given to
// FrameCreate directly, without the functions below.
const char16_t *CreateText(void *msgData) {
    return ShownText(static_cast<const char16_t *>(*static_cast<void **>(msgData)));
}

// The chrome takes the child id that ChromeNotify later looks for. It returns 0 when creation
// failed, so callers test it before they send button texts.
FrameId CreateChrome(FrameId box, u32 styles, const char16_t *text) {
    const FrameId chrome = FrameCreate(box, styles, CHILD_CHROME, UiCtlMsgBoxProc, const_cast<char16_t *>(text),
                                       nullptr);
    if (chrome)
        FrameAddClass(chrome, UiCtlDlgProc, 0);
    return chrome;
}

// Passes a child's notification on as code to the parent, then ends the box unless the parent
// already did.
void NotifyAndClose(FrameId box, u32 code) {
    FrameNotify(box, code, nullptr, nullptr);
    // The notification runs the parent's code, which may destroy the box, so both checks come
    // after it. The box must not be used once this function returns.
    if (FrameIsValid(box) && !FrameIsDestroying(box))
        FrameDestroy(box);
}

// Returns null for any other message and for notifications from other children, which lets the box
// procedures test message and sender in one condition.
const FrameMsgNotify *ChromeNotify(const FrameMsgHdr *hdr, void *msgData) {
    if (hdr->msgId != FRAME_MSG_NOTIFY)
        return nullptr;
    const FrameMsgNotify *n = static_cast<const FrameMsgNotify *>(msgData);
    return n->controlId == CHILD_CHROME ? n : nullptr;
}

// The text travels as the creation parameter, and the box procedure reads it back through
// CreateText. The cast only meets FrameCreate's parameter type.
FrameId CreateBox(FrameId parentFrame, u32 styles, u32 childId, FrameProc proc, const char16_t *text) {
    return FrameCreate(parentFrame, styles, childId, proc, const_cast<char16_t *>(text), nullptr);
}

}  // namespace

// ---- records ---------------------------------------------------------------------------------------

BOOL UiErrorRecordFromReply(u32 msgId, const void *payload, unsigned bytes, ErrorRecord *record) {
    // The record is cleared before the payload is checked, so a FALSE result leaves it all zero
    // rather than holding an earlier error.
    ASSERT(record);
    *record = {};
    if (!payload || bytes < 4) {
        LogMsg(LOG_TYPE_ERROR, "UiError: reply %u of %u bytes has no error code", msgId, bytes);
        return FALSE;
    }
    const u8 *p = static_cast<const u8 *>(payload);
    record->code = LoadU32Le(p);
    // Where each reply keeps the name and the server address (VcRequest.cpp's layouts).
    unsigned nameAt = 0, addrAt = 0;
    switch (msgId) {
    case VC_MSG_DELETE_CHARACTER: nameAt = 4; break;
    case VC_MSG_PLAY_CHARACTER: nameAt = 4, addrAt = 60; break;
    case VC_MSG_CREATE_CHARACTER: nameAt = 8; break;
    case VC_MSG_RENAME_CHARACTER:
    case VC_MSG_RENAME_PAID: nameAt = 4; break;
    case VC_MSG_FRIEND: nameAt = 64; break;
    case VC_MSG_MAP_TRANSFER: addrAt = 56; break;
    default: break;
    }
    // A reply too short for its name or address still succeeds: the field stays zero and the code
    // remains usable. The offset plus the whole field size must fit, so a partly received name is
    // not copied.
    if (nameAt && bytes >= nameAt + sizeof(record->name)) {
        memcpy(record->name, p + nameAt, sizeof(record->name));
        // The payload need not end its name with a zero, so the last unit is forced to one, even
        // if that cuts a character.
        record->name[UI_ERROR_NAME_CHARS - 1] = 0;
    }
    if (addrAt && bytes >= addrAt + sizeof(record->addr))
        memcpy(&record->addr, p + addrAt, sizeof(record->addr));
    return TRUE;
}

// ---- texts ---------------------------------------------------------------------------------------

const char16_t *UiErrorGetText(u32 code) {
    if (const CodeTwoTexts *e = Find(s_generalNested, code))
        return Nested(*e);
    // Finds the first row whose code is not below the wanted one, so the code still has to be
    // compared. Code 8 lands on the row of 9 and gives TEXT_UNKNOWN; a code above 247 lands on the
    // end, which must not be read.
    const CodeText *e = std::lower_bound(std::begin(s_general), std::end(s_general), code,
                                         [](const CodeText &a, u32 c) { return a.code < c; });
    return TextEncodeId(e != std::end(s_general) && e->code == code ? e->text : TEXT_UNKNOWN);
}

// Each kind either sets a text of its own, asks for addresses through withAddr, or does neither. A
// text still null after the switch is filled from UiErrorGetText. errorCode receives the number to
// show, which differs from the record's code only for store errors with a known sub-code.
const char16_t *UiErrorBuildText(u32 kind, const ErrorRecord *record, int *errorCode) {
    ASSERT(errorCode && "errorCode");
    ASSERT(record && "record");
    const u32 code = record->code;
    *errorCode = int(code);
    const char16_t *text = nullptr;
    bool withAddr = false;   // the general text, told with the record's address

    switch (kind) {
    case KIND_13:
        if (code == 22)
            text = Quote(1270, record);
        else
            withAddr = true;
        break;
    case KIND_GAME_CONNECT:
        // Tests the codes needing extra record fields first, then the tables. Only the general
        // text at the end gets addresses added; code 8 already works the address into its own
        // text.
        if (code == 8)
            text = TerritoryText(int(record->territory), &record->addr);
        else if (code == 45)
            text = BanText(record->banDuration, record->banType);
        else if (const CodeText *e = Find(s_connectFixed, code))
            text = TextEncodeId(e->text);
        else if (const CodeText *q = Find(s_connectQuoted, code))
            text = Quote(q->text, record);
        else if (const CodeTwoTexts *n = Find(s_connectNested, code))
            text = Nested(*n);
        else
            text = UiErrorGetText(code), withAddr = true;
        // Every branch above has set text, which is why the general text is fetched there and not
        // left to the end of the function. A zero detail0 drops the whole line, even if the other
        // details are set.
        if (record->detail0)
            text = DetailLine(text, record);
        break;
    case VC_MSG_CHANGE_EMAIL:
        if (code == 22)
            text = Quote(1270, record);
        else if (code == 70)
            text = TextEncodeId(1252);
        break;
    case VC_MSG_PASSWORD_RESET:
        if (code == 21)
            text = Quote(1277, record);
        else if (code == 67)
            text = Quote(1278, record);
        else if (code == 68)
            text = TextEncodeId(1269);
        break;
    case KIND_22:
    case KIND_30:
        // These kinds have no texts of their own: they use the general one and add the address
        // when it is set.
        withAddr = true;
        break;
    case VC_MSG_MAP_TRANSFER:
        if (code == 19)
            text = TextEncodeId(record->flags ? 1290 : 1289);
        else if (code == 33)
            text = TextEncodeId(1291);
        else
            withAddr = true;
        break;
    case VC_MSG_PLAY_CHARACTER:
        // Uses the account's territory, unlike the connect kind, which takes the one stored in the
        // record.
        if (code == 8)
            text = TerritoryText((s_accountTerritory ? s_accountTerritory : VcGetAccountTerritory)(), &record->addr);
        else
            withAddr = true;
        break;
    case VC_MSG_RENAME_CHARACTER:
    case VC_MSG_RENAME_PAID:
        // Both kinds of rename share these rows, so code 25 gives text 1273 for either. The
        // condition below leaves its pointer null for an ordinary rename, which keeps the paid
        // texts out.
        if (const CodeText *q = Find(s_nameQuoted, code))
            text = Quote(q->text, record);
        else if (const CodeText *p = kind == VC_MSG_RENAME_PAID ? Find(s_paidRenameQuoted, code) : nullptr)
            text = Quote(p->text, record);
        break;
    case VC_MSG_STORE_VALUE:
    case VC_MSG_STORE_CHECKOUT:
    case VC_MSG_STORE_OPTIONS:
        if (code == 173) {
            text = TextEncodeId(40825);
        } else if (code == 174) {
            text = TextEncodeId(41252);
        } else if (code == 175 || code == 179) {
            // With code 175 and sub-code 1010 the text is 39389 and the shown number 1751010. A
            // sub-code without a text leaves both alone: the number stays 175 and the text becomes
            // TEXT_UNKNOWN, as s_general has no row for 175 or 179.
            if (const u32 textId = ProviderText(record->subCode)) {
                text = TextEncodeId(textId);
                *errorCode = int(code * STORE_SUB_CODE_SCALE + record->subCode);
            }
        }
        break;
    default:
        break;
    }
    if (!text)
        text = UiErrorGetText(code);
    // Addresses go on last, around the finished message, so they follow a detail line that was
    // added earlier.
    return withAddr ? WithAddresses(text, code, &record->addr) : text;
}

// ---- boxes ---------------------------------------------------------------------------------------

int UiErrorDlgProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId box = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The creating functions pass their choices as styles of the box, and this is where they
        // are turned into chrome styles. Changing them on the box after creation has no effect on
        // the chrome.
        u32 styles = FrameTestStyles(box, UI_ERROR_STYLE_SUPPORT_LINK) ? CHROME_STYLES_LINK : CHROME_STYLES;
        if (FrameTestStyles(box, UI_ERROR_STYLE_MODAL))
            styles |= CHROME_STYLE_MODAL;
        if (const FrameId chrome = CreateChrome(box, styles, CreateText(msgData)))
            FrameSendMsg(chrome, DLG_MSG_MSG_SET_BTN_OK_TEXT, const_cast<char16_t *>(TextEncodeId(TEXT_BTN_OK)),
                         nullptr);
        break;
    }
    case FRAME_MSG_ACTIVATE:
        // Only on activation: passing the front to the chrome deactivates the box.
        if (const FrameId chrome = msgData ? FrameGetChild(box, CHILD_CHROME) : 0)
            FrameActivate(chrome);
        break;
    default:
        if (const FrameMsgNotify *n = ChromeNotify(hdr, msgData)) {
            if (n->notifyId == DLG_MSG_NOTIFY_OK) {
                NotifyAndClose(box, UI_ERROR_NOTIFY_OK);
                // Returns without FrameDefProc because the box may be gone by now.
                return 0;
            }
            if (n->notifyId == DLG_MSG_NOTIFY_LINK) {
                // Links count from 1 and the table from 0, so link 3 opens page 37. Zero and
                // numbers past the table are logged and opened as nothing, but still count as
                // handled.
                const uintptr_t link = uintptr_t(n->notifyData);
                if (link >= 1 && link <= arrsize(s_linkUrls))
                    UiOpenUrl(s_linkUrls[link - 1]);
                else
                    LogMsg(LOG_TYPE_ERROR, "UiError: no support page for link %zu", size_t(link));
                return 0;
            }
        }
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int UiErrorYesNoDlgProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId box = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        if (const FrameId chrome = CreateChrome(box, CHROME_STYLES_YES_NO, CreateText(msgData))) {
            FrameSendMsg(chrome, DLG_MSG_MSG_SET_BTN_OK_TEXT, const_cast<char16_t *>(TextEncodeId(TEXT_BTN_OK)),
                         nullptr);
            FrameSendMsg(chrome, DLG_MSG_MSG_SET_BTN_CANCEL_TEXT,
                         const_cast<char16_t *>(TextEncodeId(TEXT_BTN_CANCEL)), nullptr);
        }
    } else if (const FrameMsgNotify *n = ChromeNotify(hdr, msgData)) {
        if (n->notifyId == DLG_MSG_NOTIFY_OK) {
            // The parent hears UI_ERROR_NOTIFY_OTHER for the OK button, while Cancel below sends
            // UI_ERROR_NOTIFY_OK, the same code as closing a plain error box. A parent must not
            // read the latter as a yes.
            NotifyAndClose(box, UI_ERROR_NOTIFY_OTHER);
            return 0;
        }
        if (n->notifyId == DLG_MSG_NOTIFY_CANCEL) {
            NotifyAndClose(box, UI_ERROR_NOTIFY_OK);
            return 0;
        }
    }
    return FrameDefProc(hdr, msgData, result);
}

int UiErrorRetryDlgProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId box = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // The page comes from the screen table and may be null, so it is tested before it is used
        // as a frame procedure.
        const FrameProc page = UiScreenTableGet()->actRetryPageProc;
        if (page)
            FrameCreate(box, RETRY_PAGE_STYLES, CHILD_CHROME, page, nullptr, nullptr);
        else
            LogMsg(LOG_TYPE_ERROR, "UiError: no retry page to show");
    } else if (const FrameMsgNotify *n = ChromeNotify(hdr, msgData)) {
        // The page's notifications follow the yes/no box's pattern: 6 reaches the parent as
        // UI_ERROR_NOTIFY_OTHER and 7 as UI_ERROR_NOTIFY_OK, and either one ends the box.
        if (n->notifyId == 6) {
            NotifyAndClose(box, UI_ERROR_NOTIFY_OTHER);
            return 0;
        }
        if (n->notifyId == 7) {
            NotifyAndClose(box, UI_ERROR_NOTIFY_OK);
            return 0;
        }
    }
    return FrameDefProc(hdr, msgData, result);
}

// Shows the text as given, without the error number that UiErrorDlgCreateForCode adds. The styles
// must be complete before the box is created, since its create message already reads them.
FrameId UiErrorDlgCreate(FrameId parentFrame, u32 childId, const char16_t *text, BOOL supportLink, BOOL modal) {
    u32 styles = supportLink ? UI_ERROR_STYLES | UI_ERROR_STYLE_SUPPORT_LINK : UI_ERROR_STYLES;
    if (modal)
        styles |= UI_ERROR_STYLE_MODAL;
    return CreateBox(parentFrame, styles, childId, UiErrorDlgProc, ShownText(text));
}

FrameId UiErrorDlgCreateSized(FrameId parentFrame, u32 childId, const char16_t *text, BOOL modal,
                              const Coord2f *size) {
    ASSERT(size);
    // A box that fills its parent takes the parent's size whatever it is given.
    u32 styles = UI_ERROR_STYLES & ~u32(FRAME_STYLE_FILL_PARENT);
    if (modal)
        styles |= UI_ERROR_STYLE_MODAL;
    const FrameId box = CreateBox(parentFrame, styles, childId, UiErrorDlgProc, ShownText(text));
    // The size can be set only once the box exists; if creation failed, 0 is returned and the size
    // is ignored.
    if (box)
        FrameSetSize(box, size);
    return box;
}

// Passes on the number from UiErrorBuildText, not the record's code, so a store error shows its
// combined number and the special codes are compared with that as well.
FrameId UiErrorShowCode(FrameId parentFrame, u32 childId, u32 kind, const ErrorRecord *record) {
    int code = 0;
    const char16_t *text = UiErrorBuildText(kind, record, &code);
    return UiErrorDlgCreateForCode(parentFrame, childId, text, u32(code));
}

// Three codes change the box. The retry code ignores the text and shows a page instead, the
// question code gets two buttons and no number, and the modal code only adds a style. All but the
// first two show the number with the text.
FrameId UiErrorDlgCreateForCode(FrameId parentFrame, u32 childId, const char16_t *text, u32 code) {
    if (code == UI_ERROR_CODE_RETRY)
        return UiErrorShowRetry(parentFrame, childId);
    if (code == UI_ERROR_CODE_QUESTION)
        return CreateBox(parentFrame, UI_ERROR_STYLES, childId, UiErrorYesNoDlgProc, ShownText(text));
    const u32 styles = code == UI_ERROR_CODE_MODAL ? UI_ERROR_STYLES | UI_ERROR_STYLE_MODAL : UI_ERROR_STYLES;
    return CreateBox(parentFrame, styles, childId, UiErrorDlgProc, WithCode(text, int(code)));
}

// Builds its text from s_nameQuoted or the general table alone, without a request kind. Unlike
// UiErrorDlgCreateForCode, it does not turn the retry code into a retry page, and it shows the
// number in the yes/no box too.
FrameId UiErrorShowName(FrameId parentFrame, u32 childId, u32 code, const char16_t *name) {
    ErrorRecord record = {};
    record.code = code;
    // A null name leaves the record's name empty, so a quoting text is still built, just with
    // nothing in the quotes' place.
    if (name)
        StrCopy(record.name, name, UI_ERROR_NAME_CHARS);
    const CodeText *q = Find(s_nameQuoted, code);
    const char16_t *text = q ? Quote(q->text, &record) : UiErrorGetText(code);
    const FrameProc proc = code == UI_ERROR_CODE_QUESTION ? UiErrorYesNoDlgProc : UiErrorDlgProc;
    return CreateBox(parentFrame, UI_ERROR_STYLES_RETRY, childId, proc, WithCode(text, int(code)));
}

// For errors known only by their code: no name, address or sub-code can appear, but the special
// codes still choose their boxes.
FrameId UiErrorShowGeneric(FrameId parentFrame, u32 childId, u32 code) {
    return UiErrorDlgCreateForCode(parentFrame, childId, UiErrorGetText(code), code);
}

FrameId UiErrorShowRetry(FrameId parentFrame, u32 childId) {
    return FrameCreate(parentFrame, UI_ERROR_STYLES_RETRY, childId, UiErrorRetryDlgProc, nullptr, nullptr);
}

// Each argument works on its own, and null brings the real call back for that one.
void UiErrorSetSourcesForTest(int (*accountTerritory)(), void (*reconnectKey)(MissionCliTransferKey *key)) {
    s_accountTerritory = accountTerritory;
    s_reconnectKey = reconnectKey;
}
