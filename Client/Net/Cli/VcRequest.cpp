#include "Client/Net/Cli/VcRequest.h"

#include <string.h>

#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcPortal.h"
#include "Client/Net/Cli/VcRequestReply.h"
#include "Client/Net/Cli/VcTrans.h"
#include "Net/GameLib/GmLib.h"
#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Services/KsmEncrypt/KsmEncrypt.h"

namespace {

const unsigned kNameChars = 20;
const unsigned kEmailChars = 64;
const unsigned kPasswordChars = 101;
const unsigned kChunkBytes = 512;

enum : u32 {
    KIND_CREATE_ACCOUNT   = 0x80000000,
    KIND_CHANGE_EMAIL     = 0x80000002,
    KIND_EMAIL_VALIDATION = 0x80000003,
    KIND_PASSWORD_RESET   = 0x80000004,
    KIND_CHANGE_PASSWORD  = 0x80000005,
    KIND_AUTH_DATA        = 0x80000007,
    KIND_DELETE_CHARACTER = 0x8000000c,
    KIND_PLAY_CHARACTER   = 0x80000011,
    KIND_CREATE_CHARACTER = 0x80000012,
    KIND_RENAME_CHARACTER = 0x80000013,
    KIND_FRIEND           = 0x80000016,
    KIND_FRIEND_RENAME    = 0x80000018,
    KIND_STORE_1C         = 0x8000001c,
    KIND_STORE_CATALOGUE  = 0x8000001d,
    KIND_STORE_1E         = 0x8000001e,
    KIND_STORE_1F         = 0x8000001f,
    KIND_STORE_CHECKOUT   = 0x80000020,
    KIND_STORE_21         = 0x80000021,
    KIND_STORE_22         = 0x80000022,
    KIND_STORE_23         = 0x80000023,
    KIND_STORE_24         = 0x80000024,
    KIND_REQUEST_25       = 0x80000025,
    KIND_REQUEST_26       = 0x80000026,
    KIND_DISTRICT_COUNTS  = 0xC000000e,
    KIND_MAP_TRANSFER     = 0xC000000f,
};

u32 At(const void *record, unsigned offset) {
    u32 v;
    memcpy(&v, (const u8 *)record + offset, 4);
    return v;
}

// Copies text into a field of chars units, cut to fit and terminated; NULL is empty.
void CopyField(char16_t *dst, const char16_t *src, unsigned chars) {
    StrCopy(dst, src ? src : u"", chars);
}

void CopyLower(char16_t *dst, const char16_t *src, unsigned chars) {
    StrCopyLower(dst, src ? src : u"", chars);
}

// A request whose result payload is kept as the client message it posts: replies write into it
// at the payload's offsets and completion fills in the error.
class Request : public VcTransaction {
public:
    Request(u32 kind, u32 msgId, unsigned bytes) : VcTransaction(kind, MSG_CHANNEL_AUTH), m_msgId(msgId), m_out(bytes) {}

    void Complete() override {
        if (m_error == VC_ERROR_NONE)
            OnSuccess();
        Put32(0, m_error);
        VcPostClientMessage(m_msgId, m_out.data(), (u32)m_out.size());
    }
    virtual void OnSuccess() {}

    void Put32(unsigned offset, u32 value) { PutBytes(offset, &value, 4); }
    u32 Get32(unsigned offset) const { return At(m_out.data(), offset); }
    void PutBytes(unsigned offset, const void *data, unsigned bytes) {
        ASSERT(offset + bytes <= m_out.size());
        memcpy(m_out.data() + offset, data, bytes);
    }
    // Text into chars units at offset, cut and terminated.
    void PutText(unsigned offset, const char16_t *text, unsigned chars) {
        ASSERT(offset + 2 * chars <= m_out.size());
        char16_t buffer[2048];
        ASSERT(chars <= arrsize(buffer));
        memset(buffer, 0, 2 * chars);
        CopyField(buffer, text, chars);
        memcpy(m_out.data() + offset, buffer, 2 * chars);
    }
    const char16_t *Text(unsigned offset) const { return (const char16_t *)(m_out.data() + offset); }

    static void Send(const MsgArg *args, unsigned count) {
        if (MsgConn *mc = VcAuthCurrentConn())
            MsgConnSendArgs(mc, args, count);
    }

    u32 m_msgId;
    std::vector<u8> m_out;
};

// A request that sends one message of fixed arguments: {id, trans, args...}.
class Simple : public Request {
public:
    Simple(u32 kind, u32 msgId, unsigned bytes, std::initializer_list<MsgArg> args)
        : Request(kind, msgId, bytes), m_args(args) {
        m_args.insert(m_args.begin() + 1, m_transId);
    }
    void Send() override { Request::Send(m_args.data(), (unsigned)m_args.size()); }
    std::vector<MsgArg> m_args;
};

void Pump() {
    VcTransPump();
}

}  // namespace

// ---- account -------------------------------------------------------------------------------------

void VcCancelRequests(u32 kind) {
    if (kind == 1)
        VcPortalCancelLogin();
    VcTransCancel(kind & 0xFFFF);
    Pump();
}

namespace {

// Proof of the current password: {client random, SHA-1(random, challenge, digest)}.
void Prove(const char16_t *email, const char16_t *password, u32 *random, u8 response[20]) {
    u8 digest[GM_DIGEST_BYTES];
    GmPasswordDigest(email, password, digest);
    *random = 0;
    GmRandomU32(random);
    GmSeedDigest(*random, VcAuthGetChallenge(), digest, response);
    explicit_bzero(digest, sizeof(digest));
}

class ChangeEmail : public Request {
public:
    ChangeEmail() : Request(KIND_CHANGE_EMAIL, VC_MSG_CHANGE_EMAIL, 260) {}
    ~ChangeEmail() override { explicit_bzero(m_password, sizeof(m_password)); }
    void Send() override {
        u32 random;
        u8 response[20], digest[20];
        Prove(Text(4), m_password, &random, response);
        GmPasswordDigest(Text(132), m_password, digest);
        explicit_bzero(m_password, sizeof(m_password));
        const char16_t *email = StrCmp(Text(4), Text(132)) ? Text(132) : u"";
        MsgArg args[] = {0x05, m_transId, random, (MsgArg)response, (MsgArg)digest, (MsgArg)email};
        Request::Send(args, arrsize(args));
        explicit_bzero(response, sizeof(response));
        explicit_bzero(digest, sizeof(digest));
    }
    void OnSuccess() override {
        if (m_statusWas == NET_MAIL_VALIDATION_RETURNED || m_statusWas == NET_MAIL_VALIDATION_REJECTED)
            StrCopy(VcAuthAccount()->email, Text(132), kEmailChars);
    }
    char16_t m_password[kPasswordChars] = {};
    u32 m_statusWas = 0;
};

class ChangePassword : public Request {
public:
    ChangePassword() : Request(KIND_CHANGE_PASSWORD, VC_MSG_CHANGE_PASSWORD, 132) {}
    ~ChangePassword() override { Wipe(); }
    void Wipe() {
        explicit_bzero(m_old, sizeof(m_old));
        explicit_bzero(m_new, sizeof(m_new));
    }
    void Send() override {
        u32 random;
        u8 response[20], digest[20];
        Prove(Text(4), m_old, &random, response);
        GmPasswordDigest(Text(4), m_new, digest);
        Wipe();
        MsgArg args[] = {0x19, m_transId, random, (MsgArg)response, (MsgArg)digest};
        Request::Send(args, arrsize(args));
        explicit_bzero(response, sizeof(response));
        explicit_bzero(digest, sizeof(digest));
    }
    char16_t m_old[kPasswordChars] = {};
    char16_t m_new[kPasswordChars] = {};
};

class AuthData : public Request {
public:
    AuthData(unsigned bytes, const void *data)
        : Request(KIND_AUTH_DATA, VC_MSG_AUTH_DATA, 4), m_data((const u8 *)data, (const u8 *)data + bytes) {}
    void Send() override {
        MsgArg header[] = {0x21, m_transId, (MsgArg)m_data.size()};
        Request::Send(header, arrsize(header));
        // At least one chunk, so an empty blob still ends.
        size_t at = 0;
        do {
            size_t n = m_data.size() - at < kChunkBytes ? m_data.size() - at : kChunkBytes;
            MsgArg chunk[] = {0x20, m_transId, (MsgArg)n, (MsgArg)(m_data.data() + at)};
            Request::Send(chunk, arrsize(chunk));
            at += n;
        } while (at < m_data.size());
    }
    void Complete() override {
        VcAuthAccount()->blobState = (int)m_error;
        Request::Complete();
    }
    std::vector<u8> m_data;
};

}  // namespace

namespace {

// Only the password's digest travels and is kept; the caller wipes its copy of the password.
class CreateAccount : public Request {
public:
    CreateAccount() : Request(KIND_CREATE_ACCOUNT, VC_MSG_CREATE_ACCOUNT, 4) {}
    ~CreateAccount() override { explicit_bzero(m_digest, sizeof(m_digest)); }
    void Send() override {
        MsgArg args[] = {0x39, m_transId, (MsgArg)m_email, (MsgArg)m_digest};
        Request::Send(args, arrsize(args));
    }
    char16_t m_email[kEmailChars] = {};
    u8 m_digest[GM_DIGEST_BYTES] = {};
};

}  // namespace

void VcCreateAccount(const char16_t *email, const char16_t *password) {
    CreateAccount *t = new CreateAccount;
    CopyLower(t->m_email, email, kEmailChars);
    GmPasswordDigest(t->m_email, password ? password : u"", t->m_digest);
    Pump();
}

void VcChangeEmail(const char16_t *newEmail, const char16_t *password) {
    ChangeEmail *t = new ChangeEmail;
    VcAccountState *a = VcAuthAccount();
    char16_t lowered[kEmailChars];
    CopyLower(lowered, a->email, kEmailChars);
    t->PutText(4, lowered, kEmailChars);
    CopyLower(lowered, newEmail, kEmailChars);
    t->PutText(132, lowered, kEmailChars);
    CopyField(t->m_password, password, kPasswordChars);
    t->m_statusWas = a->emailStatus;
    Pump();
}

void VcChangePassword(const char16_t *oldPassword, const char16_t *newPassword) {
    ChangePassword *t = new ChangePassword;
    t->PutText(4, VcAuthAccount()->email, kEmailChars);
    CopyField(t->m_old, oldPassword, kPasswordChars);
    CopyField(t->m_new, newPassword, kPasswordChars);
    Pump();
}

void VcRequestEmailValidation() {
    new Simple(KIND_EMAIL_VALIDATION, VC_MSG_EMAIL_VALIDATION, 4, {0x17});
    Pump();
}

void VcRequestPasswordReset(const char16_t *email) {
    Simple *t = new Simple(KIND_PASSWORD_RESET, VC_MSG_PASSWORD_RESET, 132, {0x18});
    char16_t lowered[kEmailChars];
    CopyLower(lowered, email, kEmailChars);
    t->PutText(4, lowered, kEmailChars);
    t->m_args.push_back((MsgArg)t->Text(4));
    Pump();
}

BOOL VcSetAuthData(unsigned bytes, const void *data) {
    VcAccountState *a = VcAuthAccount();
    if (a->blobState == NET_PENDING)
        return FALSE;
    if (a->blobState == 0 && bytes == a->blob.size() && (!bytes || !memcmp(a->blob.data(), data, bytes)))
        return TRUE;
    ASSERT(bytes <= VC_AUTH_DATA_BYTES && "bytes <= sizeof(trans->m_authData)");
    a->blob.assign((const u8 *)data, (const u8 *)data + bytes);
    new AuthData(bytes, data);
    Pump();
    return TRUE;
}

void VcGetAuthData(TArray<u8> *data) {
    ASSERT(data);
    const VcAccountState *a = VcAuthAccount();
    ASSERT(a->blobState != NET_PENDING && "s_authDataError != NET_PENDING");
    data->Assign(a->blob.data(), (unsigned)a->blob.size());
}

void VcSetAuthDataStateForTest(int state, unsigned bytes, const void *data) {
    VcAccountState *a = VcAuthAccount();
    a->blobState = state;
    a->blob.assign((const u8 *)data, (const u8 *)data + bytes);
}

// ---- characters ----------------------------------------------------------------------------------

namespace {

CharSummary *FindCharacter(const char16_t *name) {
    for (CharSummary &c : VcAuthAccount()->characters)
        if (!StrCmp(c.name, name))
            return &c;
    return nullptr;
}

class DeleteCharacter : public Request {
public:
    DeleteCharacter() : Request(KIND_DELETE_CHARACTER, VC_MSG_DELETE_CHARACTER, 44) {}
    void Send() override {
        MsgArg args[] = {0x07, m_transId, (MsgArg)Text(4)};
        Request::Send(args, arrsize(args));
    }
    void OnSuccess() override {
        if (CharSummary *c = FindCharacter(Text(4)))
            c->state = VC_CHARACTER_DELETED;
    }
};

class PlayCharacter : public Request {
public:
    PlayCharacter() : Request(KIND_PLAY_CHARACTER, VC_MSG_PLAY_CHARACTER, VC_PLAY_RESULT_BYTES) {}
    void Send() override {
        MsgArg args[] = {0x0a, m_transId, (MsgArg)Text(4)};
        Request::Send(args, arrsize(args));
    }
    void ReceiveAddress(const ExeAddr *addr, u32 value) override {
        PutBytes(60, addr, sizeof(*addr));
        Put32(84, value);
    }
    void OnSuccess() override {
        VcAccountState *a = VcAuthAccount();
        memcpy(a->characterId, m_out.data() + 44, 16);
        StrCopy(a->characterName, Text(4), kNameChars);
    }
};

class CreateCharacter : public Request {
public:
    CreateCharacter() : Request(KIND_CREATE_CHARACTER, VC_MSG_CREATE_CHARACTER, 112) {}
    void Send() override {
        MsgArg args[] = {0x09, m_transId, (MsgArg)Text(8), Get32(4), (MsgArg)(m_out.data() + 48)};
        Request::Send(args, arrsize(args));
    }
    void OnSuccess() override {
        CharSummary c = {};
        c.summaryBytes = Get32(4);
        memcpy(c.id, m_key, 16);
        memcpy(c.name, Text(8), sizeof(c.name));
        memcpy(c.summary, m_out.data() + 48, sizeof(c.summary));
        VcAuthAccount()->characters.push_back(c);
    }
    u8 m_key[16] = {};
};

class RenameCharacter : public Request {
public:
    RenameCharacter(u32 sendId, u32 msgId) : Request(KIND_RENAME_CHARACTER, msgId, 84), m_sendId(sendId) {}
    void Send() override {
        MsgArg args[] = {m_sendId, m_transId, (MsgArg)Text(44), (MsgArg)Text(4)};
        Request::Send(args, arrsize(args));
    }
    void OnSuccess() override {
        if (CharSummary *c = FindCharacter(Text(44))) {
            StrCopy(c->name, Text(4), kNameChars);
            c->serverValue = 0;
        }
    }
    u32 m_sendId;
};

void ClearCurrentCharacter() {
    VcAccountState *a = VcAuthAccount();
    a->characterName[0] = 0;
    memset(a->characterId, 0, sizeof(a->characterId));
}

void Rename(u32 sendId, u32 msgId, const char16_t *oldName, const char16_t *newName) {
    RenameCharacter *t = new RenameCharacter(sendId, msgId);
    t->PutText(4, newName, kNameChars);
    t->PutText(44, oldName, kNameChars);
    Pump();
}

}  // namespace

void VcDeleteCharacter(const char16_t *name) {
    DeleteCharacter *t = new DeleteCharacter;
    t->PutText(4, name, kNameChars);
    if (!StrCmp(VcAuthAccount()->characterName, t->Text(4)))
        ClearCurrentCharacter();
    Pump();
}

void VcPlayCharacter(const char16_t *name) {
    PlayCharacter *t = new PlayCharacter;
    t->PutText(4, name, kNameChars);
    ClearCurrentCharacter();
    Pump();
}

void VcCreateCharacter(const char16_t *name, const u8 key[16], unsigned summaryBytes, const void *summary) {
    ASSERT(summaryBytes <= NET_CHARACTER_SUMMARY_MAX && "charSummaryBytes <= sizeof(trans->m_event.inCharacterData)");
    CreateCharacter *t = new CreateCharacter;
    t->Put32(4, summaryBytes);
    t->PutText(8, name, kNameChars);
    if (summaryBytes)
        t->PutBytes(48, summary, summaryBytes);
    memcpy(t->m_key, key, 16);
    Pump();
}

void VcRenameCharacter(const char16_t *oldName, const char16_t *newName) {
    Rename(0x2a, VC_MSG_RENAME_CHARACTER, oldName, newName);
}

void VcRenameCharacterPaid(const char16_t *oldName, const char16_t *newName) {
    Rename(0x37, VC_MSG_RENAME_PAID, oldName, newName);
}

void VcAddPaidRenameUsed() {
    ++VcAuthAccount()->paidRenames;
}

// ---- friends -------------------------------------------------------------------------------------

namespace {

// Result 38 {error, category, entry id, own name, friend name} or 39 {error, entry id, name}; a
// non-empty text reply replaces the name.
class Friend : public Simple {
public:
    Friend(u32 kind, u32 msgId, unsigned bytes, unsigned nameAt, std::initializer_list<MsgArg> args)
        : Simple(kind, msgId, bytes, args), m_nameAt(nameAt) {}
    void ReceiveText(const char16_t *text) override {
        if (text[0])
            PutText(m_nameAt, text, kNameChars);
    }
    unsigned m_nameAt;
};

}  // namespace

void VcFriendAdd(const char16_t *ownName, const char16_t *friendName, u32 category) {
    Friend *t = new Friend(KIND_FRIEND, VC_MSG_FRIEND, 104, 64, {0x1a, category});
    t->Put32(4, category);
    t->PutText(24, ownName, kNameChars);
    t->PutText(64, friendName, kNameChars);
    t->m_args.push_back((MsgArg)t->Text(24));
    t->m_args.push_back((MsgArg)t->Text(64));
    Pump();
}

void VcFriendSetCategory(const u8 entryId[16], const char16_t *friendName, u32 category) {
    Friend *t = new Friend(KIND_FRIEND, VC_MSG_FRIEND, 104, 64, {0x0c, category});
    t->Put32(4, category);
    t->PutBytes(8, entryId, 16);
    t->PutText(64, friendName, kNameChars);
    t->m_args.push_back((MsgArg)(t->m_out.data() + 8));
    Pump();
}

void VcFriendRename(const u8 entryId[16], const char16_t *newName) {
    Friend *t = new Friend(KIND_FRIEND_RENAME, VC_MSG_FRIEND_RENAME, 60, 20, {0x1b});
    t->PutBytes(4, entryId, 16);
    t->PutText(20, newName, kNameChars);
    t->m_args.push_back((MsgArg)(t->m_out.data() + 4));
    t->m_args.push_back((MsgArg)t->Text(20));
    Pump();
}

// ---- districts and map transfers -----------------------------------------------------------------

void VcRequestDistrictCounts(u32 gameType, u32 map, u32 region) {
    Simple *t = new Simple(KIND_DISTRICT_COUNTS, VC_MSG_DISTRICT_COUNTS, 64, {0x0b, gameType, region, map});
    t->Put32(4, gameType);
    t->Put32(8, map);
    t->Put32(12, region);
    Pump();
}

namespace {

class MapTransfer : public Simple {
public:
    MapTransfer(std::initializer_list<MsgArg> args) : Simple(KIND_MAP_TRANSFER, VC_MSG_MAP_TRANSFER, 84, args) {}
    void ReceiveAddress(const ExeAddr *addr, u32 value) override {
        PutBytes(56, addr, sizeof(*addr));
        Put32(16, value);
    }
    void Complete() override {
        m_kind |= VC_KIND_LOGIN_STATE;
        Request::Complete();
    }
    void OnSuccess() override { VcAuthAccount()->currentTerritory = Get32(16); }
};

}  // namespace

void VcRequestMapTransfer(int gameType, u32 map, u32 district, int territory, const char16_t *characterName,
                          const u8 characterId[16], const u8 key[16], u32 value) {
    VcTransCancel(VC_CANCEL_GAME);
    VcAccountState *a = VcAuthAccount();
    CopyField(a->characterName, characterName, kNameChars);
    memcpy(a->characterId, characterId, 16);
    u32 t32 = territory == VC_TERRITORY_CURRENT ? a->currentTerritory : (u32)territory;
    BOOL withKey = gameType >= 0 && (gameType & 0x1f) == 2;
    MapTransfer *t = withKey ? new MapTransfer({0x25, (u32)gameType, map, district, t32})
                             : new MapTransfer({0x29, (u32)gameType, map, district, t32, value});
    t->Put32(4, (u32)gameType);
    t->Put32(8, map);
    t->Put32(12, district);
    t->Put32(16, t32);
    t->Put32(20, value);
    t->PutBytes(24, characterId, 16);
    t->PutBytes(40, key, 16);
    if (withKey)
        t->m_args.push_back((MsgArg)(t->m_out.data() + 40));
    Pump();
}

void VcRequestMapTransferDefault() {
    VcAccountState *a = VcAuthAccount();
    char16_t name[kNameChars];
    u8 id[16], key[16] = {};
    StrCopy(name, a->characterName, kNameChars);
    memcpy(id, a->characterId, 16);
    VcRequestMapTransfer(11, 0, 0, VC_TERRITORY_CURRENT, name, id, key, 0);
}

// ---- store ---------------------------------------------------------------------------------------

namespace {

const unsigned kCheckoutSizes[VC_CHECKOUT_FIELDS] = {32, 64, 64, 28, 4, 4, 12, 8, 32, 28, 64, 64, 10, 6};
const unsigned kRequest1ESizes[16] = {64, 16, 256, 32, 28, 28, 32, 32, 28, 4, 32, 4, 28, 12, 20, 64};

// Keeps copies of strings cut to their fields, for a message's arguments.
struct Strings {
    std::vector<std::u16string> text;
    const char16_t *Add(const char16_t *s, unsigned chars) {
        std::u16string t(chars, u'\0');
        CopyField(t.data(), s, chars);
        t.resize(StrLen(t.c_str()));
        text.push_back(std::move(t));
        return text.back().c_str();
    }
};

// Results 55, 59, 60, 190, 193, 201 and the catalogue 56: the replies fill the payload.
class Store : public Simple {
public:
    Store(u32 kind, u32 msgId, unsigned bytes, std::initializer_list<MsgArg> args) : Simple(kind, msgId, bytes, args) {
        m_strings.text.reserve(32);
    }
    // The strings hold passwords, security answers and bank fields.
    ~Store() override {
        for (std::u16string &text : m_strings.text)
            explicit_bzero(text.data(), text.size() * sizeof(char16_t));
    }
    Strings m_strings;
    std::vector<u32> m_arrays;
    BOOL m_valueLast = FALSE;  // 0x1c arrived after 0x1e
    u32 m_value1c = 0;
    unsigned m_items = 0;
};

class Checkout : public Store {
public:
    Checkout() : Store(KIND_STORE_CHECKOUT, VC_MSG_STORE_CHECKOUT, 36, {0x36}) {}
    ~Checkout() override { explicit_bzero(m_cipher, sizeof(m_cipher)); }
    void Send() override {
        Simple::Send();
        explicit_bzero(m_cipher, sizeof(m_cipher));
    }
    void Complete() override {
        if (m_valueLast)
            Put32(4, m_value1c);
        Request::Complete();
    }
    u8 m_cipher[KSM_OUT_BYTES] = {};
};

// The phone purchase: the code the player got by telephone is wiped once sent.
class PhonePurchase : public Store {
public:
    PhonePurchase(u32 a, u32 b, u32 c) : Store(KIND_STORE_21, VC_MSG_STORE_21, 36, {0x33, a, b, c}) {}
    ~PhonePurchase() override { Wipe(); }
    void Send() override {
        Simple::Send();
        Wipe();
    }
    void Wipe() {
        for (std::u16string &text : m_strings.text)
            explicit_bzero(text.data(), text.size() * sizeof(char16_t));
    }
};

}  // namespace

void VcStoreCheckout(unsigned itemCount, const u32 *items, const u32 *second, const u32 values[5],
                     const VcCheckoutForm *form) {
    ASSERT(form && values);
    ASSERT(itemCount <= VC_STORE_MAX_ITEMS);
    Checkout *t = new Checkout;
    for (unsigned i = 0; i < 5; ++i)
        t->m_args.push_back(values[i]);

    char16_t card[32], code[6], expiry[8];
    CopyField(card, form->field[VC_CHECKOUT_CARD], arrsize(card));
    CopyField(code, form->field[VC_CHECKOUT_CODE], arrsize(code));
    if (!KsmEncrypt(sizeof(t->m_cipher), t->m_cipher, card, code)) {
        LogMsg(LOG_TYPE_ERROR, "Store: checkout refused, the card cannot be encrypted");
        t->m_error = VC_ERROR_STORE_KEY;
    }
    t->m_args.push_back((MsgArg)t->m_cipher);
    unsigned cardChars = StrLen(card);
    t->m_args.push_back((MsgArg)t->m_strings.Add(card + (cardChars > 2 ? cardChars - 2 : 0), 32));
    explicit_bzero(card, sizeof(card));
    explicit_bzero(code, sizeof(code));

    for (unsigned f = VC_CHECKOUT_CARD + 1; f < VC_CHECKOUT_CODE; ++f) {
        const char16_t *text = form->field[f];
        if (f == VC_CHECKOUT_EXPIRY && text && text[0] && text[1] == u'/') {
            StrPrintf(expiry, arrsize(expiry), u"0%s", text);
            text = expiry;
        }
        t->m_args.push_back((MsgArg)t->m_strings.Add(text, kCheckoutSizes[f]));
    }
    t->m_arrays.assign(items, items + itemCount);
    t->m_arrays.insert(t->m_arrays.end(), second, second + itemCount);
    t->m_args.push_back(itemCount);
    t->m_args.push_back((MsgArg)t->m_arrays.data());
    t->m_args.push_back(itemCount);
    t->m_args.push_back((MsgArg)(t->m_arrays.data() + itemCount));
    Pump();
}

void VcRequest1C(u32 value) {
    new Store(KIND_STORE_1C, VC_MSG_STORE_VALUE, 4, {0x1d, value});
    Pump();
}

void VcRequest1D() {
    new Store(KIND_STORE_CATALOGUE, VC_MSG_STORE_CATALOGUE, VC_STORE_CATALOGUE_BYTES, {0x27});
    Pump();
}

void VcRequest1DAlt() {
    new Store(KIND_STORE_CATALOGUE, VC_MSG_STORE_CATALOGUE, VC_STORE_CATALOGUE_BYTES, {0x30});
    Pump();
}

void VcRequest1E(const u32 values[5], const char16_t *const strings[16]) {
    Store *t = new Store(KIND_STORE_1E, VC_MSG_STORE_VALUE, 8, {0x1f});
    for (unsigned i = 0; i < 5; ++i)
        t->m_args.push_back(values[i]);
    for (unsigned i = 0; i < 16; ++i)
        t->m_args.push_back((MsgArg)t->m_strings.Add(strings ? strings[i] : nullptr, kRequest1ESizes[i]));
    Pump();
}

void VcRequest1F(const char16_t *first, const char16_t *second) {
    Store *t = new Store(KIND_STORE_1F, VC_MSG_STORE_VALUE, 8, {0x24});
    t->m_args.push_back((MsgArg)t->m_strings.Add(first, 64));
    t->m_args.push_back((MsgArg)t->m_strings.Add(second, 16));
    Pump();
}

void VcRequest21(u32 a, u32 b, u32 c, const char16_t *text) {
    PhonePurchase *t = new PhonePurchase(a, b, c);
    t->m_args.push_back((MsgArg)t->m_strings.Add(text, 18));
    Pump();
}

void VcRequest22(u32 a, u32 b) {
    new Store(KIND_STORE_22, VC_MSG_STORE_22, 92, {0x34, a, b});
    Pump();
}

void VcRequest23(unsigned count, const u32 *first, const u32 *second) {
    ASSERT(count <= VC_STORE_MAX_ITEMS);
    Store *t = new Store(KIND_STORE_23, VC_MSG_STORE_OPTIONS, 168, {0x2b});
    t->m_arrays.assign(first, first + count);
    t->m_arrays.insert(t->m_arrays.end(), second, second + count);
    t->m_args.push_back(count);
    t->m_args.push_back((MsgArg)t->m_arrays.data());
    t->m_args.push_back(count);
    t->m_args.push_back((MsgArg)(t->m_arrays.data() + count));
    Pump();
}

void VcRequest24() {
    new Store(KIND_STORE_24, VC_MSG_STORE_24, 4, {0x2d});
    Pump();
}

void VcRequest25() {
    new Store(KIND_REQUEST_25, VC_MSG_REQUEST_25, 8, {0x35});
    Pump();
}

void VcRequest26(const char16_t *code) {
    Store *t = new Store(KIND_REQUEST_26, VC_MSG_REQUEST_26, 4, {0x32});
    t->m_args.push_back((MsgArg)t->m_strings.Add(code, 10));
    Pump();
}

// ---- replies -------------------------------------------------------------------------------------

namespace {

template <class T>
T *Awaiting(const void *msg, u32 kind) {
    return static_cast<T *>(VcTransFind(At(msg, 4), kind));
}

// 0x1e: three values and five floats, the third float negated.
void StoreValues(Store *t, const void *msg, BOOL keepSecond) {
    t->Put32(4, At(msg, 8));
    t->Put32(8, At(msg, 16));
    if (keepSecond)
        t->Put32(12, At(msg, 12));
    for (unsigned k = 0; k < 5; ++k)
        t->Put32(16 + 4 * k, At(msg, 20 + 4 * k) ^ (k == 2 ? 0x80000000u : 0));
    t->m_valueLast = FALSE;
}

}  // namespace

int VcRequestOnReply(u32 msgId, const void *msg) {
    const u8 *m = (const u8 *)msg;
    switch (msgId) {
        case 0x09:
            if (Request *t = Awaiting<Request>(msg, KIND_MAP_TRANSFER)) {
                t->Put32(4, At(msg, 8));
                t->Put32(8, At(msg, 12));
                t->PutBytes(56, m + 16, 24);
                t->Put32(80, At(msg, 40));
                VcTransComplete(t->m_transId, VC_ERROR_NONE);
            }
            return 1;
        case 0x0a:
            if (VcTransFind(At(msg, 4), KIND_FRIEND)) {
                u8 out[104] = {};
                memcpy(out + 4, m + 8, 4);
                memcpy(out + 8, m + 12, 16);
                memcpy(out + 64, m + 28, 40);
                VcPostClientMessage(VC_MSG_FRIEND, out, sizeof(out));
            }
            return 1;
        case 0x11:
            if (Request *t = Awaiting<Request>(msg, KIND_PLAY_CHARACTER))
                t->PutBytes(44, m + 48, 16);
            return 1;
        case 0x1a:
            if (Request *t = Awaiting<Request>(msg, KIND_DISTRICT_COUNTS)) {
                u32 n = At(msg, 8), total = 0;
                for (u32 i = 0; i < n && i < 11; ++i) {
                    u32 index = At(msg, 12 + 8 * i), count = At(msg, 16 + 8 * i);
                    if (index < 11)
                        t->Put32(20 + 4 * index, count);
                    else
                        LogMsg(LOG_TYPE_ERROR, "District count for language %u ignored: not a district", index);
                    total += count;
                }
                t->Put32(16, total);
                VcTransComplete(t->m_transId, VC_ERROR_NONE);
            }
            return 1;
        case 0x1c: {
            Store *t = Awaiting<Store>(msg, KIND_STORE_1E);
            if (!t)
                t = Awaiting<Store>(msg, KIND_STORE_1F);
            if (t) {
                t->Put32(4, At(msg, 8));
            } else if ((t = Awaiting<Store>(msg, KIND_STORE_CHECKOUT))) {
                t->m_value1c = At(msg, 8);
                t->m_valueLast = TRUE;
            }
            return 1;
        }
        case 0x1d:
            if (Store *t = Awaiting<Store>(msg, KIND_STORE_CATALOGUE)) {
                t->Put32(4, At(msg, 12));
                t->Put32(8, At(msg, 8));
                VcTransComplete(t->m_transId, VC_ERROR_NONE);
            }
            return 1;
        case 0x1e:
            if (Store *t = Awaiting<Store>(msg, KIND_STORE_CHECKOUT))
                StoreValues(t, msg, TRUE);
            else if ((t = Awaiting<Store>(msg, KIND_STORE_21)))
                StoreValues(t, msg, TRUE);
            else if ((t = Awaiting<Store>(msg, KIND_STORE_23)))
                StoreValues(t, msg, FALSE);
            return 1;
        case 0x1f: {
            // The two option arrays must be of one length.
            u32 count = At(msg, 8);
            if (count != At(msg, 8 + 4 + 64))
                return 0;
            if (Store *t = Awaiting<Store>(msg, KIND_STORE_23)) {
                t->Put32(36, count);
                t->PutBytes(40, m + 80, 64);
                t->PutBytes(104, m + 12, 64);
            }
            return 1;
        }
        case 0x23:
            if (Store *t = Awaiting<Store>(msg, KIND_STORE_CATALOGUE)) {
                unsigned i = t->m_items;
                if (i >= VC_STORE_MAX_ITEMS) {
                    t->m_state = VC_STATE_REPLIED;
                    t->m_error = VC_ERROR_TOO_MANY_ITEMS;
                    return 1;
                }
                t->m_items = i + 1;
                t->Put32(12, t->m_items);
                t->Put32(16 + 4 * i, At(msg, 8));
                for (unsigned f = 0; f < 3; ++f)
                    for (unsigned k = 0; k < 4; ++k)
                        t->Put32(528 + 2048 * f + 512 * k + 4 * i, At(msg, 12 + 16 * f + 4 * k));
                t->PutBytes(6672 + 32 * i, m + 60, 32);
            }
            return 1;
        case 0x24:
            if (Store *t = Awaiting<Store>(msg, KIND_STORE_22)) {
                t->PutBytes(4, m + 8, 8);
                t->PutBytes(12, m + 16, 8);
                t->PutBytes(20, m + 24, 40);
                t->PutBytes(60, m + 64, 32);
            }
            return 1;
        case 0x26:
            if (Store *t = Awaiting<Store>(msg, KIND_REQUEST_25))
                t->Put32(4, At(msg, 8));
            return 1;
        default:
            return 1;
    }
}

// ---- messages without a request ------------------------------------------------------------------

static void SendNow(const MsgArg *args, unsigned count) {
    if (MsgConn *mc = VcAuthCurrentConn())
        MsgConnSendArgs(mc, args, count);
}

void VcSetLanguage(u32 language) {
    VcAccountState *a = VcAuthAccount();
    if (language > VC_LANGUAGE_MAX || language == a->language)
        return;
    a->language = language;
    MsgArg args[] = {0x16, language};
    SendNow(args, arrsize(args));
}

void VcSetPlayerStatus(u32 status) {
    MsgArg args[] = {0x0e, status};
    SendNow(args, arrsize(args));
}

void VcResendText(const char16_t *text) {
    char16_t cut[256];
    CopyField(cut, text, arrsize(cut));
    MsgArg args[] = {0x11, (MsgArg)cut};
    SendNow(args, arrsize(args));
}

void VcSendAuthByte(u8 value) {
    MsgArg args[] = {0x26, value};
    SendNow(args, arrsize(args));
}

// ---- getters and setters -------------------------------------------------------------------------

static float s_serverCpu;
static int s_serverTickRate;

int VcAuthPoll() {
    u32 id;
    return VcAuthGetConnection(&id);
}

BOOL VcGetCharacter(unsigned index, CharSummary *out) {
    ASSERT(out);
    const std::vector<CharSummary> &list = VcAuthAccount()->characters;
    if (index >= list.size()) {
        memset(out, 0, sizeof(*out));
        return FALSE;
    }
    *out = list[index];
    return TRUE;
}

BOOL VcFindCharacter(const char16_t *name, CharSummary *out) {
    ASSERT(out);
    const CharSummary *c = FindCharacter(name ? name : VcAuthAccount()->characterName);
    if (!c) {
        memset(out, 0, sizeof(*out));
        return FALSE;
    }
    *out = *c;
    return TRUE;
}

int VcGetAccountTerritory() {
    return (int)VcAuthAccount()->territory;
}

int VcGetCurrentTerritory() {
    return (int)VcAuthAccount()->currentTerritory;
}

void VcSetCurrentTerritory(int territory) {
    if (territory != VC_TERRITORY_CURRENT)
        VcAuthAccount()->currentTerritory = (u32)territory;
}

u32 VcGetPaidRenamesUsed() {
    return VcAuthAccount()->paidRenames;
}

void VcGetAccountEmail(char16_t *buffer, unsigned chars) {
    ASSERT(buffer);
    StrCopy(buffer, VcAuthAccount()->email, chars);
}

void VcGetAccountGuid(u8 guid[16]) {
    ASSERT(guid);
    memcpy(guid, VcAuthInstallationId(), 16);
}

void VcGetServerPerf(float *cpu, int *tickRate) {
    *cpu = s_serverCpu;
    *tickRate = s_serverTickRate;
}

void VcSetServerPerf(float cpu, int tickRate) {
    s_serverCpu = cpu;
    s_serverTickRate = tickRate;
}

int VcGetAuthWelcome(int *value) {
    u32 id;
    int status = VcAuthGetConnection(&id);
    *value = status ? -1 : (int)VcAuthLastWelcomeValue();
    return status;
}

int VcGetStoredFileState() {
    return VcAuthStoredFileReceived() ? 0 : -1;
}
