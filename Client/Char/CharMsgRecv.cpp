// The dispatch of the character module's server messages: every record is checked against the
// bounds of CharLimits.h first; a refused one is dropped with a line and the connection stays.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharLimits.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharMsgInt.h"
#include "Client/Pref/Pref.h"
#include "Client/World/World.h"
#include "Client/World/WorldMsg.h"
#include "Net/Msg/MsgFormat.h"

namespace {

// Lists the exceptions to the rule that a dword field holds an agent id. A new message with a
// plain dword value needs a row there, or Check refuses values from AGENT_ID_LIMIT up.
bool IsValueDword(u32 id, unsigned field) {
    for (const CharLimitValueDword &v : CHAR_LIMIT_VALUE_DWORDS)
        if (v.msgId == id && v.field == field)
            return true;
    return false;
}

bool Finite(float f) {
    return std::isfinite(f);
}

// Null when the field keeps its bound, else the rule it breaks.
const char *CheckLimit(const CharMsgReader &r, unsigned field, CharLimitKind kind) {
    u32 v = r.U32(field);
    switch (kind) {
        case CHAR_LIMIT_AGENT:
            return v < AGENT_ID_LIMIT ? nullptr : "agent id out of range";
        case CHAR_LIMIT_PLAYER:
            return v < CHAR_PLAYER_ID_LIMIT ? nullptr : "player id out of range";
        case CHAR_LIMIT_CLASS_INDEX:
            return v < CHAR_CLASS_INDEX_LIMIT ? nullptr : "class index out of range";
        case CHAR_LIMIT_CLASS_ID:
            // The base bits are masked off first, so only the index part of the class id is
            // measured against the limit.
            return (v & ~CHAR_CLASS_BASE_MASK) < CHAR_CLASS_INDEX_LIMIT ? nullptr : "class index out of range";
        case CHAR_LIMIT_CHALLENGE_BIT:
            return v < CHAR_CHALLENGE_BIT_LIMIT ? nullptr : "challenge bit out of range";
        case CHAR_LIMIT_MARKER:
            return v < CHAR_MARKER_LIMIT ? nullptr : "marker out of range";
        case CHAR_LIMIT_TITLE:
            return v < CHAR_TITLE_LIMIT ? nullptr : "title out of range";
        case CHAR_LIMIT_TIER:
            return v < CHAR_TIER_LIMIT ? nullptr : "tier out of range";
        case CHAR_LIMIT_FINITE:
            return Finite(r.Float(field)) ? nullptr : "value not finite";
        case CHAR_LIMIT_MARKER_POINT: {
            float x = r.Float(field, 0), y = r.Float(field, 1);
            const float inf = INFINITY;
            // Only +infinity on both axes counts as unset. A point of +infinity and 5 is refused,
            // and so is one with -infinity.
            bool unset = x == inf && y == inf;
            return unset || (Finite(x) && Finite(y)) ? nullptr : "point not finite";
        }
        case CHAR_LIMIT_FILE:
            return WorldMsgFileIdOk(v) ? nullptr : "file id out of range";
    }
    return nullptr;
}

// A float2 or float3 field with a row in the table skips the general finite test in Check;
// otherwise a marker point at infinity could not pass.
bool HasLimit(u32 id, unsigned field) {
    for (const CharLimit &limit : CHAR_LIMITS)
        if (limit.msgId == id && limit.field == field)
            return true;
    return false;
}

// The list a message appends to, with the number of values it adds; false when it appends none.
bool AppendTarget(const CharMsgReader &r, const CharCliContext *c, unsigned *had, unsigned *adds) {
    // These ids and their lists must match the append cases in Route, or the length would be
    // checked against the wrong list.
    switch (r.Id()) {
        case 0x83:
        case 0xd6:
            *had = c->accumIntList[0].Count();
            *adds = r.Count(1);
            return true;
        case 0xd7:
        case 0xf8:
            *had = c->accumIntList[1].Count();
            *adds = r.Count(1);
            return true;
        // Field 1 picks the list, with 2 meaning list 1, so the array count is in field 2 here.
        // Route makes the same comparison.
        case 0xdf:
            *had = c->accumIntList[r.U32(1) == 2 ? 1 : 0].Count();
            *adds = r.Count(2);
            return true;
    }
    // had and adds are left unset here, so the caller must test the result before reading them.
    return false;
}

// Applies the rules in three steps: defaults by field type, then the table's rows for this id,
// then the length of the list the message would grow. The first broken rule is returned as text,
// and null means the record may be handled. Fields count from 1 because word 0 is the id.
const char *Check(const CharMsgReader &r) {
    u32 id = r.Id();
    for (unsigned field = 1; field < r.FieldCount(); ++field) {
        MsgField word = r.Word(field);
        unsigned type = MSG_FIELD_TYPE_GET(word);
        // A row in CHAR_LIMITS does not lift this test from a dword field; only
        // CHAR_LIMIT_VALUE_DWORDS does.
        if (type == MSG_FIELD_DWORD && !IsValueDword(id, field) && r.U32(field) >= AGENT_ID_LIMIT)
            return "agent id out of range";
        if ((type == MSG_FIELD_FLOAT2 || type == MSG_FIELD_FLOAT3) && !HasLimit(id, field)) {
            for (unsigned part = 0; part < (type == MSG_FIELD_FLOAT2 ? 2u : 3u); ++part)
                if (!Finite(r.Float(field, part)))
                    return "position not finite";
        }
    }
    for (const CharLimit &limit : CHAR_LIMITS) {
        if (limit.msgId != id)
            continue;
        // The loop goes on after a field passes, since one id can have several rows.
        if (const char *why = CheckLimit(r, limit.field, limit.kind))
            return why;
    }
    const CharCliContext *c = CharCliGetContext();
    unsigned had, adds;
    // The limit itself is allowed: a list of 4090 takes 6 more values, but 7 are refused. The test
    // is skipped while there is no character context.
    if (c && AppendTarget(r, c, &had, &adds) && had + adds > CHAR_LIST_LIMIT)
        return "list full";
    return nullptr;
}

// The array that follows countField, copied out (at most its format's maximum).
unsigned CopyArray(const CharMsgReader &r, unsigned countField, u32 *out) {
    // The count is taken from the record, so out must have room for the format's maximum.
    unsigned n = r.Count(countField);
    for (unsigned i = 0; i < n; ++i)
        out[i] = r.Element(countField, i);
    return n;
}

// Every field in format order as words; a float2 followed by its plane becomes the position
// record x, y, plane, 0.
void Generic(const CharMsgReader &r) {
    // The groups are asked in turn and the first that answers true ends the search. The word list
    // below is built only when none of them takes the id.
    if (CharCliRecvAgentMsg(r) || CharCliRecvEventMsg(r) || CharCliRecvMissionMsg(r) ||
        CharCliRecvTextMsg(r) || CharCliRecvMerchantMsg(r) || CharCliRecvForwardMsg(r))
        return;
    u32 words[64];
    unsigned n = 0;
    // One pass adds at most 4 words, for a float2 with its plane, so requiring 4 free places keeps
    // every write inside the array. Fields after that point are not passed on.
    for (unsigned field = 1; field < r.FieldCount() && n + 4 <= std::size(words); ++field) {
        unsigned type = MSG_FIELD_TYPE_GET(r.Word(field));
        if (type == MSG_FIELD_FLOAT2) {
            words[n++] = r.U32Part(field, 0);
            words[n++] = r.U32Part(field, 1);
            // A plane is recognised by its exact format word, and ++field consumes it so that it
            // is not written twice. The point 1.0, 2.0 on plane 3 becomes 0x3f800000, 0x40000000,
            // 3, 0.
            if (field + 1 < r.FieldCount() && r.Word(field + 1) == MsgFieldMake(MSG_FIELD_INT, 0, 2)) {
                words[n++] = r.U32(++field);
                words[n++] = 0;
            }
        } else if (type == MSG_FIELD_FLOAT3) {
            for (unsigned part = 0; part < 3; ++part)
                words[n++] = r.U32Part(field, part);
        } else if (type == MSG_FIELD_STRING || type == MSG_FIELD_ARRAY || type == MSG_FIELD_STRUCT_COUNT) {
            // Keeps one place for the field, so the words after it stay at fixed positions; its
            // contents are not passed on.
            words[n++] = 0;
        } else {
            words[n++] = r.U32(field);
        }
    }
    CharCliRecvFields(r.Id(), n, words);
}

void Hero(const CharMsgReader &r) {
    CharHeroRecord hero = {};
    u32 *slots = &hero.hero;
    // Fields 1 to 8 fill hero to disabled in declaration order, so reordering those members of
    // CharHeroRecord would mix up the values.
    for (unsigned field = 1; field <= 8; ++field)
        slots[field - 1] = r.U32(field);
    char16_t name[32];
    // Only 0x73 carries the look: parts in fields 10 to 14, colours in 15 to 19 and the name in
    // 20. For 0x72 these members stay 0 and the name is passed as null.
    if (r.Id() == 0x73) {
        hero.custom = r.U32(9);
        for (unsigned i = 0; i < 5; ++i) {
            hero.parts[i] = r.U32(10 + i);
            hero.colours[i] = r.U32(15 + i);
        }
        r.String(20, name, std::size(name));
    }
    CharCliRecvHero(&hero, r.Id() == 0x73 ? name : nullptr);
}

void Route(const CharMsgReader &r) {
    u32 values[128];
    switch (r.Id()) {
        case 0x9e:
            CharCliRecvAgentEvent(r.U32(1), r.U32(2), 0, r.U32(3));
            return;
        case 0x9f:
            CharCliRecvAgentEvent(r.U32(1), r.U32(2), r.U32(3), r.U32(4));
            return;
        case 0xa1:
            CharCliRecvAgentFloatEvent(r.U32(1), r.U32(2), 0, r.Float(3));
            return;
        case 0xa2:
            CharCliRecvAgentFloatEvent(r.U32(1), r.U32(2), r.U32(3), r.Float(4));
            return;
        case 0x3a: {
            // The array holds three columns one after another. With 12 values n is 4: ids at 0 to
            // 3, bases at 4 to 7 and values at 8 to 11.
            unsigned n = CopyArray(r, 2, values) / 3;
            CharCliRecvAttributes(r.U32(1), n, values, values + n, values + 2 * n);
            return;
        }
        case 0x56: {
            unsigned n = CopyArray(r, 2, values);
            CharCliRecvMonsterComposite(r.U32(1), n, values);
            return;
        }
        case 0x90: {
            CharKnot knots[16];
            unsigned n = std::min(r.Count(3), (unsigned)std::size(knots));
            for (unsigned i = 0; i < n; ++i) {
                u32 knot = r.Element(3, i);
                // Each element packs x in the low half and y in the high half. The int16_t cast
                // restores the sign: 0xfffe0005 gives x 5 and y -2.
                knots[i] = {(int)(int16_t)(knot & 0xffff), (int)(int16_t)(knot >> 16)};
            }
            CharCliRecvMinimapKnots(r.U32(1), r.U32(2), n, knots);
            return;
        }
        case 0x72:
        case 0x73:
            Hero(r);
            return;
        case 0x83:
        case 0xd6:
            CharCliRecvListAppend(0, CopyArray(r, 1, values), values);
            return;
        case 0xd7:
        case 0xf8:
            CharCliRecvListAppend(1, CopyArray(r, 1, values), values);
            return;
        case 0xdf: {
            unsigned n = CopyArray(r, 2, values);
            CharCliRecvMerchantItems(r.U32(1) == 2, n, values);
            return;
        }
        case 0xb4: {
            u8 bytes[256];
            unsigned n = r.Count(1);
            for (unsigned i = 0; i < n; ++i)
                bytes[i] = (u8)r.Element(1, i);
            // The bytes go straight to the preference code, not to a CharCliRecv handler.
            PrefLoadCharacter(n, bytes);
            return;
        }
        case 0xe1:
        case 0xe2:
            CharCliRecvSkillPendingRelease(r.U32(1), r.U32(2), r.U32(3));
            return;
    }
    // Every case above returns, so the group handlers in Generic never see those ids.
    Generic(r);
}

}  // namespace

int CharMsgDispatch(const void *msg, void *) {
    u32 id;
    // Copying the id out avoids relying on the alignment of the record.
    std::memcpy(&id, msg, 4);
    const MsgRecvEntry *entry = CharMsgFindRecv(id);
    ASSERT(entry);
    // The reader finds its fields through the same format row that the channel registered for this
    // id.
    CharMsgReader r(msg, entry->cmds, entry->count);
    if (const char *why = Check(r)) {
        // The check must come before Route, whose handlers use ids and counts without testing them
        // against these bounds again. A refused record also returns 1.
        WorldDrop(id, why);
        return 1;
    }
    Route(r);
    return 1;
}
