// The texts of party result and status codes, and the one way out of the party client's records.
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Party/PartyCliInt.h"
#include "Client/World/WorldMsg.h"
#include "Engine/Text/TextCoded.h"

// Turns result and status codes into text ids and encoded texts, and builds and sends the module's
// outgoing records. N marks a code without a text of its own; the lookups replace it, like any
// code past a table, with the fallback text. Sending relies on the party formats being registered
// on the game channel first.
constexpr u32 N = PARTY_TEXT_NONE;

// Indexed by result code, ten to a row, with the row's first code at its end: code 47 is the
// eighth entry of row 40, text 2601.
const u32 PartyResultText[PARTY_RESULT_CODES] = {
    59896, 63117, N,     2582,  2583,  2584,  N,     62668, 55090, 55091,  // 0
    2585,  2587,  2588,  2589,  62670, 2590,  2591,  59836, 59837, 61676,  // 10
    59897, 64065, 64066, 64067, 61677, 59898, 59838, 59899, 61678, 59900,  // 20
    64903, 68607, 80958, 2592,  N,     2593,  2594,  2595,  2596,  2597,   // 30
    2598,  N,     N,     2599,  2600,  75274, 77637, 2601,  2602,  2603,   // 40
    2604,  2605,  2606,  2607,  2608,  2609,  2610,  2611,  2612,  2613,   // 50
    2614,  2615,  57807, 57808, 2616,  51802, 2617,  51803, 2618,  57809,  // 60
    2619,  82876, 83575, 83576, 85987, 88098, 88099, 89153, 89154, 89155,  // 70
    89156,                                                                 // 80
};

const u32 PartyStatusText[PARTY_STATUS_CODES] = {33746, 2620, 2621, 2622, 2623, 2624, 2625, 51804};

u32 PartyCliResultTextId(u32 code) {
    u32 id = code < PARTY_RESULT_CODES ? PartyResultText[code] : N;
    return id == N ? PARTY_TEXT_FALLBACK : id;
}

u32 PartyCliStatusTextId(u32 status) {
    u32 id = status < PARTY_STATUS_CODES ? PartyStatusText[status] : N;
    return id == N ? PARTY_TEXT_FALLBACK : id;
}

const char16_t *PartyCliResultText(u32 code, const char16_t *serverText) {
    // This code has no table text; the caller's own text is returned as it came, null included.
    if (code == PARTY_RESULT_ALLOWED)
        return serverText;
    u32 id = PartyCliResultTextId(code);
    u32 mission = MissionCliGetMission();
    // Outside a mission there is no map data, and the numbers below become 0.
    const MissionClientData *data = mission < MISSION_NONE ? ConstMissionGetClientData(mission) : nullptr;
    switch (code) {
    case 47:
    case 48:
        // The map's 13th and 14th words.
        return TextEncode(id, TEXT_PARAM_NUM_1, data ? data->value4 : 0u, TEXT_PARAM_NUM_2, data ? data->value5 : 0u, 0);
    case 69:
        // The map's 8th word less its 9th.
        return TextEncode(id, TEXT_PARAM_NUM_1, data ? data->largestParty - data->value2 : 0u, 0);
    case 71:
        return TextEncode(id, TEXT_PARAM_ID_1, 82779u, 0);
    default:
        return TextEncodeId(id);
    }
}

void PartyCliSend(u32 msgId, std::initializer_list<u32> values, const char16_t *text) {
    const MsgChannel *channel = MsgChannelFind(MSG_CHANNEL_GAME, nullptr);
    const MsgSendEntry *entry =
        channel && msgId < channel->m_sendMsgs.Count() ? &channel->m_sendMsgs[msgId] : nullptr;
    // An entry without fields counts as unregistered; the message is logged and dropped.
    if (!entry || !entry->count) {
        LogMsg(LOG_TYPE_ERROR, "Party message 0x%x not sent: its format is not registered", msgId);
        return;
    }
    WorldMsgWriter w(entry);
    const u32 *value = values.begin();
    // Values start at field 1 and fill the non-string fields in order, while string fields take
    // the text and use up no value. For 0xa9 the first value goes to field 1, the text to field 2
    // and the second value to field 3.
    for (unsigned field = 1; field < entry->count; ++field) {
        if (MSG_FIELD_TYPE_GET(entry->cmds[field]) == MSG_FIELD_STRING) {
            w.SetString(field, text ? text : u"");
        } else if (value != values.end()) {
            w.Set(field, *value++);
        }
    }
    WorldSend(w.Record(), w.Bytes());
}
