/*
 * Declares the wire formats of the authentication channel and routes what the server sends. Each
 * format is an array that starts with the message number and goes on with its fields; kSend
 * gathers the outgoing ones, and kRecv pairs the incoming ones with a handler. A handler gets a
 * decoded record, picks values out by byte offset and passes them to the authentication client,
 * the transaction layer or the request layer. The offsets are written out by hand, so a format and
 * its handler must change together. Nothing takes effect until VcAuthTableRegister hands both
 * tables to the channel.
 */
#include "Client/Net/Cli/VcAuthTable.h"

#include <string.h>

#include "Client/Net/Cli/VcRequestReply.h"
#include "Client/Net/Cli/VcTrans.h"
#include "Net/Msg/MsgChannel.h"

#define F(type, index, count) MsgFieldMake(type, index, count)
#define DW F(MSG_FIELD_DWORD, 0, 0)
// The count is in bytes: BLOB(24) in r08 fills offsets 12 to 35 of the record.
#define BLOB(n) F(MSG_FIELD_BLOB, 0, n)
// The count is in UTF-16 units, so STR(2048) takes 4096 bytes in the record that OnText reads.
#define STR(n) F(MSG_FIELD_STRING, 1, n)
#define INT(n) F(MSG_FIELD_INT, 0, n)
// Expands to two entries, the count and then the data, so an array adds 2 to the field count of
// its format.
#define ARR(index, n) F(MSG_FIELD_ARRAY_COUNT, index, n), F(MSG_FIELD_ARRAY, 0, 0)
#define REP(n) F(MSG_FIELD_STRUCT_COUNT, 0, n)
#define TR DW  // the transaction id

namespace {

// ---- client to server (and the formats registered but never sent) --------------------------------
const MsgField s00[] = {0x00, DW};
const MsgField s01[] = {0x01, STR(32), STR(32)};
const MsgField s02[] = {0x02, DW, BLOB(16)};
const MsgField s05[] = {0x05, TR, DW, BLOB(20), BLOB(20), STR(64)};
const MsgField s06[] = {0x06, DW, DW};
const MsgField s07[] = {0x07, TR, STR(20)};
const MsgField s08[] = {0x08, DW, STR(20)};
const MsgField s09[] = {0x09, TR, STR(20), ARR(0, 64)};
const MsgField s0a[] = {0x0a, TR, STR(20)};
const MsgField s0b[] = {0x0b, TR, DW, DW, DW};
const MsgField s0c[] = {0x0c, TR, DW, BLOB(16)};
const MsgField s0d[] = {0x0d, DW};
const MsgField s0e[] = {0x0e, DW};
const MsgField s10[] = {0x10, DW};
const MsgField s11[] = {0x11, STR(256)};
const MsgField s14[] = {0x14, DW, DW, STR(64), STR(64), STR(256)};
const MsgField s16[] = {0x16, DW};
const MsgField s17[] = {0x17, TR};
const MsgField s18[] = {0x18, TR, STR(64)};
const MsgField s19[] = {0x19, TR, DW, BLOB(20), BLOB(20)};
const MsgField s1a[] = {0x1a, TR, DW, STR(20), STR(20)};
const MsgField s1b[] = {0x1b, TR, BLOB(16), STR(20)};
const MsgField s1d[] = {0x1d, TR, DW};
const MsgField s1f[] = {0x1f, TR, DW, DW, DW, DW, DW, STR(64), STR(16), STR(256), STR(32), STR(28), STR(28),
                        STR(32), STR(32), STR(28), STR(4), STR(32), STR(4), STR(28), STR(12), STR(20), STR(64)};
const MsgField s20[] = {0x20, TR, ARR(0, 512)};
const MsgField s21[] = {0x21, TR, DW};
const MsgField s22[] = {0x22, DW};
const MsgField s23[] = {0x23, DW};
const MsgField s24[] = {0x24, TR, STR(64), STR(16)};
const MsgField s25[] = {0x25, TR, DW, DW, DW, DW, BLOB(16)};
const MsgField s26[] = {0x26, INT(1)};
const MsgField s27[] = {0x27, TR};
const MsgField s28[] = {0x28, DW, STR(28), STR(28), STR(32), STR(32), STR(12), STR(28), STR(28)};
const MsgField s29[] = {0x29, TR, DW, DW, DW, DW, DW};
const MsgField s2a[] = {0x2a, TR, STR(20), STR(20)};
const MsgField s2b[] = {0x2b, TR, ARR(2, 128), ARR(2, 128)};
const MsgField s2c[] = {0x2c, DW, DW, DW, DW, DW, DW, STR(32), STR(64), STR(64), STR(28), STR(4), STR(4), STR(12),
                        STR(8), STR(32), STR(28), STR(64), STR(64), STR(10), STR(6), ARR(2, 128), ARR(2, 128)};
const MsgField s2d[] = {0x2d, TR};
const MsgField s2e[] = {0x2e};
const MsgField s30[] = {0x30, TR};
const MsgField s31[] = {0x31, DW};
const MsgField s32[] = {0x32, TR, STR(10)};
const MsgField s33[] = {0x33, TR, DW, DW, DW, STR(18)};
const MsgField s34[] = {0x34, TR, DW, DW};
const MsgField s35[] = {0x35, TR};
const MsgField s36[] = {0x36, TR, DW, DW, DW, DW, DW, BLOB(256), STR(32), STR(64), STR(64), STR(28), STR(4), STR(4),
                        STR(12), STR(8), STR(32), STR(28), STR(64), STR(64), STR(10), ARR(2, 128), ARR(2, 128)};
const MsgField s37[] = {0x37, TR, STR(20), STR(20)};
const MsgField s38[] = {0x38, TR, BLOB(16), BLOB(16), STR(20)};
const MsgField s39[] = {0x39, TR, STR(64), BLOB(20)};

// The entry count includes the message number and both halves of an ARR. For s09 it is 5: number,
// transaction id, string, array count, array.
#define SE(a) {a, (unsigned)(sizeof(a) / sizeof(a[0]))}
// A format left out of this list is not registered, even if its array exists above.
const MsgSendEntry kSend[] = {
    SE(s00), SE(s01), SE(s02), SE(s05), SE(s06), SE(s07), SE(s08), SE(s09), SE(s0a), SE(s0b), SE(s0c), SE(s0d),
    SE(s0e), SE(s10), SE(s11), SE(s14), SE(s16), SE(s17), SE(s18), SE(s19), SE(s1a), SE(s1b), SE(s1d), SE(s1f),
    SE(s20), SE(s21), SE(s22), SE(s23), SE(s24), SE(s25), SE(s26), SE(s27), SE(s28), SE(s29), SE(s2a), SE(s2b),
    SE(s2c), SE(s2d), SE(s2e), SE(s30), SE(s31), SE(s32), SE(s33), SE(s34), SE(s35), SE(s36), SE(s37), SE(s38),
    SE(s39),
};

// ---- server to client ----------------------------------------------------------------------------
const MsgField r00[] = {0x00, DW};
const MsgField r01[] = {0x01, DW, DW};
const MsgField r02[] = {0x02, TR, DW};
const MsgField r03[] = {0x03, TR, DW};
// The transaction id lies at offset 4 and the text at offset 8, which is where OnText reads them.
const MsgField r04[] = {0x04, TR, STR(2048)};
const MsgField r07[] = {0x07, TR, BLOB(16), DW, STR(20), ARR(0, 64)};
// Record offsets: number 0, transaction id 4, dword 8, address 12, dword 36. OnAddress depends on
// them, and on ExeAddr filling the 24 bytes of the blob.
const MsgField r08[] = {0x08, TR, DW, BLOB(24), DW};
const MsgField r09[] = {0x09, TR, DW, DW, BLOB(24), DW};
const MsgField r0a[] = {0x0a, TR, DW, BLOB(16), STR(20)};
const MsgField r0b[] = {0x0b, DW, BLOB(16), STR(20), STR(20)};
const MsgField r0c[] = {0x0c, DW, STR(20), STR(256)};
const MsgField r0d[] = {0x0d, DW, DW, STR(256), STR(256)};
const MsgField r10[] = {0x10, DW, DW, BLOB(16), STR(20), STR(20), STR(256)};
const MsgField r11[] = {0x11, TR, DW, DW, BLOB(8), BLOB(8), BLOB(16), BLOB(16), DW, ARR(0, 200), INT(1), DW};
const MsgField r12[] = {0x12, DW, DW, BLOB(16), STR(20), STR(20), STR(256)};
const MsgField r13[] = {0x13, DW};
const MsgField r14[] = {0x14, TR, DW};
const MsgField r16[] = {0x16, TR, ARR(0, 2048)};
// The array count lies at offset 4 and the data starts at 8; OnStoredChunk passes the count on as
// the number of bytes.
const MsgField r17[] = {0x17, ARR(0, 4096)};
const MsgField r18[] = {0x18, DW, BLOB(8), BLOB(8), ARR(0, 200)};
const MsgField r1a[] = {0x1a, TR, REP(11), INT(1), INT(1)};
const MsgField r1b[] = {0x1b, TR, DW, DW, DW};
const MsgField r1c[] = {0x1c, TR, DW};
const MsgField r1d[] = {0x1d, TR, DW, DW};
const MsgField r1e[] = {0x1e, TR, DW, DW, DW, DW, DW, DW, DW, DW};
const MsgField r1f[] = {0x1f, TR, ARR(2, 16), ARR(2, 16)};
const MsgField r20[] = {0x20, DW, INT(2), INT(1), INT(1), STR(20)};
const MsgField r21[] = {0x21, DW, INT(2), INT(1), INT(1), STR(20)};
const MsgField r22[] = {0x22, TR, BLOB(12)};
const MsgField r23[] = {0x23, TR, DW, BLOB(16), BLOB(16), BLOB(16), STR(16)};
const MsgField r24[] = {0x24, TR, DW, DW, STR(4), STR(20), STR(16)};
const MsgField r26[] = {0x26, TR, DW};

// Copies the bytes instead of casting the pointer, so the offset needs no alignment. The caller
// must know that offset + 4 lies inside the record.
u32 U32At(const void *record, unsigned offset) {
    u32 v;
    memcpy(&v, (const u8 *)record + offset, 4);
    return v;
}

// Takes a message that needs no action here, so that its number still has an entry in kRecv.
int Accept(const void *, void *) {
    return 1;
}

// One of the two handlers that pass param on; the welcome belongs to a particular session, not
// just to the account state.
int OnWelcome(const void *msg, void *param) {
    VcAuthOnWelcome(param, U32At(msg, 4), U32At(msg, 8));
    return 1;
}

// A bare result ends the transaction whose id is at offset 4, with the code at offset 8.
int OnResult(const void *msg, void *) {
    VcTransComplete(U32At(msg, 4), U32At(msg, 8));
    return 1;
}

int OnText(const void *msg, void *) {
    // The whole 4096-byte field is copied whatever the length of the text, which relies on r04
    // reserving all 2048 units.
    char16_t text[2048];
    memcpy(text, (const u8 *)msg + 8, sizeof(text));
    // Forces an end on a text that fills the field; such a text loses its last unit.
    text[2047] = 0;
    VcTransReceiveText(U32At(msg, 4), text);
    return 1;
}

int OnAddress(const void *msg, void *) {
    ExeAddr addr;
    memcpy(&addr, (const u8 *)msg + 12, sizeof(addr));
    // The authentication client sees the record before the transaction gets its address, so
    // anything it keeps from the reply is in place when the transaction goes on.
    VcAuthOnSignInReply(0x08, msg);
    VcTransReceiveAddress(U32At(msg, 4), U32At(msg, 8), &addr, U32At(msg, 36));
    return 1;
}

// Serves several message numbers, so it reads the number from offset 0 of the record. The
// authentication client takes the record first, then the request layer, whose answer becomes the
// handler's result.
int OnSignInReply(const void *msg, void *) {
    VcAuthOnSignInReply(U32At(msg, 0), msg);
    return VcRequestOnReply(U32At(msg, 0), msg);
}

// Replies to the account, character, friend, district, map-transfer and store requests.
int OnRequestReply(const void *msg, void *) {
    return VcRequestOnReply(U32At(msg, 0), msg);
}

// Unasked messages carry no transaction id, so nothing is completed here; the whole record goes on
// with its number.
int OnNotice(const void *msg, void *) {
    VcAuthOnNotice(U32At(msg, 0), msg);
    return 1;
}

int OnStoredChunk(const void *msg, void *param) {
    VcAuthOnStoredChunk(param, U32At(msg, 4), (const u8 *)msg + 8);
    return 1;
}

// Counts entries as SE does and adds the handler, which keeps a format and the code that reads it
// side by side.
#define RE(a, fn) {a, (unsigned)(sizeof(a) / sizeof(a[0])), fn}
const MsgRecvEntry kRecv[] = {
    RE(r00, Accept),        RE(r01, OnWelcome),     RE(r02, Accept),        RE(r03, OnResult),
    RE(r04, OnText),        RE(r07, OnSignInReply), RE(r08, OnAddress),     RE(r09, OnRequestReply),
    RE(r0a, OnRequestReply), RE(r0b, OnNotice),     RE(r0c, OnNotice),      RE(r0d, OnNotice),
    RE(r10, OnNotice),      RE(r11, OnSignInReply), RE(r12, OnNotice),      RE(r13, OnNotice),
    RE(r14, OnSignInReply), RE(r16, OnSignInReply), RE(r17, OnStoredChunk), RE(r18, OnNotice),
    RE(r1a, OnRequestReply), RE(r1b, OnSignInReply), RE(r1c, OnRequestReply), RE(r1d, OnRequestReply),
    RE(r1e, OnRequestReply), RE(r1f, OnRequestReply), RE(r20, OnNotice),    RE(r21, OnNotice),
    RE(r22, OnSignInReply), RE(r23, OnRequestReply), RE(r24, OnRequestReply), RE(r26, OnRequestReply),
};

}  // namespace

// The tables are constants that last for the whole run, so the channel may go on pointing at them.
void VcAuthTableRegister() {
    MsgChannelRegister(MSG_CHANNEL_AUTH, nullptr, kSend, arrsize(kSend), kRecv, arrsize(kRecv));
}
