// The player's guild commands: the rank each needs is judged here, so a refused command costs no
// round trip; the server still has the last word on everything it accepts.
#include <cstring>
#include <string>

#include "Base/Rtl/Log.h"
#include "Client/Guild/GuildCli.h"
#include "Client/Guild/GuildMembers.h"
#include "Client/Guild/GuildMsg.h"
#include "Client/Guild/GuildProtoInt.h"
#include "Client/World/World.h"
#include "Client/World/WorldMsg.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"

namespace {

// Turns the player's guild actions into records for the server. The public functions pick a
// message id, a minimum rank and the field values, and the helpers above them check the rank and
// build a Command, which writes the fields and sends. A command refused here goes back to the
// interface as a UI_MSG_GUILD_ERROR carrying the caller's token, the form the server's own errors
// take too. Nothing is stored here, and the guild tables change only when the server's messages
// arrive.
constexpr u32 RANK_LEADER = 5;
constexpr u32 RANK_OFFICER = 4;

void Refuse(u32 token, u32 code) {
    const WorldGuildError error = {token, code};
    WorldUiPost(UI_MSG_GUILD_ERROR, &error);
}

// FALSE, with the refusal posted, when the player's rank is below min.
BOOL RankAtLeast(u32 min, u32 token) {
    // The rank is a minimum: with min 4, ranks 4 and 5 pass and 3 is refused.
    if (GuildCliGetRank() >= min)
        return TRUE;
    Refuse(token, GUILD_ERROR_RANK);
    return FALSE;
}

// A command record: the token first, then the fields in order; a text is cut to its field.
class Command {
public:
    Command(u32 id, u32 token) : m_entry(GuildMsgSendEntry(id)), m_w(m_entry) {
        m_w.Set(1, token);
    }
    // Field numbers count from the message id at 0 and the token at 1, so a command's own fields
    // start at 2. Returning the object lets the calls chain up to Send.
    Command &U(unsigned field, u32 value) {
        m_w.Set(field, value);
        return *this;
    }
    Command &S(unsigned field, const char16_t *text) {
        // The field's count includes the terminator, so a 20-unit field takes 19 units of text. A
        // null text is sent as an empty one.
        const unsigned max = MSG_FIELD_COUNT_GET(m_entry->cmds[field]);
        std::u16string cut = text ? text : u"";
        if (cut.size() > max - 1)
            cut.resize(max - 1);
        m_w.SetString(field, cut.c_str());
        return *this;
    }
    // Only the pointer is kept, so the key must stay alive until Send, which copies it.
    Command &Key(unsigned field, const GuildKey *key) {
        m_key = key;
        m_keyField = field;
        return *this;
    }
    void Send() {
        if (!m_key) {
            WorldSend(m_w.Record(), m_w.Bytes());
            return;
        }
        // The writer has no blob setter: the key goes into a copy of its record.
        u8 record[WORLD_MSG_MAX_SEND_BYTES];
        // The copy comes first and the key is then laid over its own place in it. The buffer is
        // large enough because GuildCliRegisterFormats asserts that limit for every send format.
        std::memcpy(record, m_w.Record(), m_w.Bytes());
        WorldMsgFieldPlace place;
        ASSERT(WorldMsgFieldLocate(m_entry->cmds, m_entry->count, m_keyField, 0, &place));
        std::memcpy(record + place.offset, m_key->words, sizeof(m_key->words));
        WorldSend(record, m_w.Bytes());
    }

private:
    // Must stay declared before m_w: members are initialised in this order and the writer is built
    // from the entry.
    const MsgSendEntry *m_entry;
    WorldMsgWriter m_w;
    const GuildKey *m_key = nullptr;
    unsigned m_keyField = 0;
};

// Field 2 can be any text, not just a name: GuildCliSetAnnouncement sends the announcement this
// way.
void NameCommand(u32 id, u32 minRank, const char16_t *name, u32 token) {
    if (RankAtLeast(minRank, token))
        Command(id, token).S(2, name).Send();
}

void B4(u32 kind, u32 minRank, const char16_t *name, u32 token) {
    if (RankAtLeast(minRank, token))
        Command(0xb4, token).S(2, name).U(3, kind).Send();
}

// Here the kind is field 2 and the name field 3, the reverse of B4.
void BE(u32 kind, const char16_t *name, u32 token) {
    if (RankAtLeast(RANK_OFFICER, token))
        Command(0xbe, token).U(2, kind).S(3, name).Send();
}

// An answer needs no rank. The index is a local slot number, so the record names the invitation by
// its key and kind instead. The invitation stays in the table until a server message removes it.
void InviteAnswer(u32 id, u32 inviteIndex, u32 token) {
    const GuildInvitation *invite = GuildCliGetInvite(inviteIndex);
    if (!invite) {
        Refuse(token, GUILD_ERROR_NO_INVITE);
        return;
    }
    Command(id, token).Key(2, &invite->key).U(3, invite->kind).Send();
}

}  // namespace

void GuildCliRequestB2(const char16_t *name, u32 token) {
    NameCommand(0xb2, RANK_LEADER, name, token);
}

void GuildCliRequestB3(const char16_t *name, u32 token) {
    NameCommand(0xb3, RANK_LEADER, name, token);
}

void GuildCliRequestB4Kind0(const char16_t *name, u32 token) {
    B4(0, RANK_LEADER, name, token);
}

void GuildCliRequestB4Kind1(const char16_t *name, u32 token) {
    B4(1, RANK_OFFICER, name, token);
}

void GuildCliRequestB4Kind2(const char16_t *name, u32 token) {
    B4(2, RANK_OFFICER, name, token);
}

void GuildCliRequestB5(u32 inviteIndex, u32 token) {
    InviteAnswer(0xb5, inviteIndex, token);
}

void GuildCliRequestB6(u32 inviteIndex, u32 token) {
    InviteAnswer(0xb6, inviteIndex, token);
}

void GuildCliRequestB7(const char16_t *name, u32 token) {
    NameCommand(0xb7, RANK_OFFICER, name, token);
}

void GuildCliRequestB8(u32 value, u32 token) {
    // Only the low 16 bits go out: 0x12345 is sent as 0x2345.
    if (RankAtLeast(RANK_LEADER, token))
        Command(0xb8, token).U(2, value & 0xffff).Send();
}

void GuildCliRequestB9(const char16_t *name, u32 token) {
    NameCommand(0xb9, RANK_OFFICER, name, token);
}

void GuildCliRequestBA(u32 token) {
    Command(0xba, token).Send();
}

void GuildCliRequestBB(u32 token) {
    // With no guild and no alliance both are 0: nothing to leave either.
    if (GuildCliGetAllianceLeader() == GuildCliGetGuildId()) {
        // Unlike a rank refusal, this posts no error to the interface.
        LogMsg(LOG_TYPE_DEBUG, "GuildCliRequestBB: the own guild leads the alliance, nothing sent");
        return;
    }
    Command(0xbb, token).Send();
}

void GuildCliRequestBC(const char16_t *name, u32 token) {
    NameCommand(0xbc, RANK_OFFICER, name, token);
}

void GuildCliSetAnnouncement(const char16_t *text, u32 token) {
    NameCommand(0xbd, RANK_OFFICER, text, token);
}

void GuildCliRequestBEKind0(const char16_t *name, u32 token) {
    BE(0, name, token);
}

void GuildCliRequestBEKind2(const char16_t *name, u32 token) {
    BE(2, name, token);
}
