// The teams of a game instance: its parties by party id and by team, their account and guild
// records, the screen labels of the server's team events, and the game-type table of travel.
#include <string>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Mission/MissionMsg.h"
#include "Client/World/World.h"
#include "Client/World/WorldMsg.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Keeps the parties of a game in the mission context and answers queries about them.
// MissionTeamRecv takes the server messages: 0x1ac adds a party, 0x1ab and 0x1ad attach an account
// or guild record to it, and 0x18f turns a team event into a screen label. A record is dropped
// unless its party was added first. Parties are held by id, with a second index listing the party
// ids of each team. The getters read the same tables and give zero, null or a placeholder text for
// an unknown party.
enum : u32 {
    TEXT_NONE = 3,
    TEXT_PARTY_ACCOUNT = 8,
    TEXT_PARTY_GUILD = 2654,
    TEXT_PARTY_OTHER = 2656,
    TEXT_TARGET_VALUE = 2652,
    TEXT_SECOND_LINE_14 = 2653,
};

MissionTeamTable &Table() {
    return MissionCliGetContext()->teams;
}

bool InGame() {
    return MissionCliGetContext()->map == MISSION_MAP_GAME;
}

// The message handlers use this lookup directly; it has no map check, so records are stored
// whatever map is loaded.
MissionTeamParty *FindParty(u32 partyId) {
    auto &parties = Table().parties;
    auto it = parties.find(partyId);
    return it == parties.end() ? nullptr : &it->second;
}

// A query's party: only in a game map.
const MissionTeamParty *QueryParty(u32 partyId) {
    return InGame() ? FindParty(partyId) : nullptr;
}

const std::vector<u32> *TeamParties(u32 teamKey) {
    auto &byTeam = Table().byTeam;
    auto it = byTeam.find(teamKey);
    return it == byTeam.end() ? nullptr : &it->second;
}

void PartyAdd(const WorldMsgReader &r) {
    const u32 partyId = r.U32(1);
    MissionTeamTable &t = Table();
    // A repeated id must not get through: it would be pushed into the team index twice, or stand
    // under two teams if its team key had changed.
    if (t.parties.count(partyId)) {
        WorldDrop(0x1ac, "party already in the team table");
        return;
    }
    MissionTeamParty &p = t.parties[partyId];
    p.partyId = partyId;
    p.teamKey = r.U32(2);
    p.flags = r.U32(3);
    p.colour = r.U32(4);
    p.allegiance = r.U32(5);
    r.String(6, p.name, std::size(p.name));
    // The order of arrival matters: MissionCliTeamPartyFind indexes this list, and its first party
    // gives the team its colour.
    t.byTeam[p.teamKey].push_back(partyId);
}

// The party of 0x1ab or 0x1ad when it exists and is of the kind the record describes.
MissionTeamParty *PartyOfKind(u32 msgId, u32 partyId, u32 flag) {
    MissionTeamParty *p = FindParty(partyId);
    if (!p) {
        WorldDrop(msgId, "party not in the team table");
        return nullptr;
    }
    // The flags came with 0x1ac, so an account record can't attach to a party that was added
    // without the account flag, and likewise for guilds.
    if (!(p->flags & flag)) {
        WorldDrop(msgId, "party of another kind");
        return nullptr;
    }
    return p;
}

void AccountInfo(const WorldMsgReader &r) {
    MissionTeamParty *p = PartyOfKind(0x1ab, r.U32(1), TEAM_PARTY_FLAG_ACCOUNT);
    if (!p)
        return;
    if (!p->accountInfo)
        p->accountInfo = std::make_unique<MissionTeamAccountInfo>();
    MissionTeamAccountInfo &a = *p->accountInfo;
    a.rank = r.U32(2);
    a.rating = r.U32(3);
    r.String(4, a.accountName, std::size(a.accountName));
}

void GuildInfo(const WorldMsgReader &r) {
    MissionTeamParty *p = PartyOfKind(0x1ad, r.U32(1), TEAM_PARTY_FLAG_GUILD);
    if (!p)
        return;
    // A repeated record refills the same object, so a cape pointer handed out earlier stays valid
    // but shows the new cape.
    if (!p->guildInfo)
        p->guildInfo = std::make_unique<MissionTeamGuildInfo>();
    MissionTeamGuildInfo &g = *p->guildInfo;
    // The cape takes fields 2 to 8, which is why the rank follows at 9.
    for (unsigned i = 0; i < 7; ++i)
        g.cape.words[i] = r.U32(2 + i);
    g.rank = r.U32(9);
    g.rating = r.U32(10);
    r.String(11, g.guildName, std::size(g.guildName));
    r.String(12, g.tag, std::size(g.tag));
}

// ---- team-event labels
enum LabelColour : u8 {
    COLOUR_COMPUTED,
    COLOUR_RED,
    COLOUR_WHITE,
    COLOUR_RED_OWN,     // red for the own team, else computed
    COLOUR_RED_OWN_ELSE_PLAIN,  // red own; other: green playing, white observing
};
// One event's text ids for the three viewers: a player of the team, a player of another team, and
// an observer.
struct LabelRow {
    u32 own, other, observe;  // 0: nothing shown
    bool observeNamesColour;  // the observing text takes the team colour's name
    LabelColour colour;
};
// By event; event 13 shows nothing.
const LabelRow s_labels[] = {
    {2628, 0, 0, false, COLOUR_RED},
    {2629, 0, 0, false, COLOUR_RED},
    {2630, 2631, 2632, true, COLOUR_COMPUTED},
    {37712, 54519, 54520, true, COLOUR_COMPUTED},
    {2636, 2638, 0, false, COLOUR_COMPUTED},
    {2633, 2634, 2635, true, COLOUR_COMPUTED},
    {2639, 0, 2640, true, COLOUR_RED_OWN},
    {2641, 2641, 2641, false, COLOUR_WHITE},
    {2642, 2642, 2642, false, COLOUR_WHITE},
    {2643, 2644, 2645, true, COLOUR_COMPUTED},
    {28139, 28139, 28139, false, COLOUR_COMPUTED},
    {54746, 54745, 54747, true, COLOUR_RED_OWN_ELSE_PLAIN},
    {58608, 58608, 58608, false, COLOUR_RED_OWN_ELSE_PLAIN},
    {0, 0, 0, false, COLOUR_WHITE},
    {2646, 2646, 2646, false, COLOUR_WHITE},
    {2647, 2647, 2647, false, COLOUR_WHITE},
    {2648, 0, 2649, true, COLOUR_COMPUTED},
    {2650, 0, 2651, true, COLOUR_COMPUTED},
};
constexpr u32 EVENT_OTHER_NAMES_COLOUR = 4;  // its other-team text takes the colour's name

// The first party speaks for the whole team; 0 means that no colour is known.
u32 TeamColour(u32 teamKey) {
    const std::vector<u32> *parties = TeamParties(teamKey);
    if (!parties || parties->empty())
        return 0;
    const MissionTeamParty *p = FindParty(parties->front());
    return p ? p->colour : 0;
}

// Rules that leave the switch get the computed colour. A player sees green for the own team and
// red for others, while an observer sees the team's own colour.
u32 LabelColourOf(LabelColour rule, bool own, bool observing, u32 teamColour) {
    switch (rule) {
        case COLOUR_RED:
            return MISSION_LABEL_RED;
        case COLOUR_WHITE:
            return MISSION_LABEL_WHITE;
        case COLOUR_RED_OWN:
            if (own)
                return MISSION_LABEL_RED;
            break;
        case COLOUR_RED_OWN_ELSE_PLAIN:
            return own ? MISSION_LABEL_RED : observing ? MISSION_LABEL_WHITE : MISSION_LABEL_GREEN;
        case COLOUR_COMPUTED:
            break;
    }
    if (!observing)
        return own ? MISSION_LABEL_GREEN : MISSION_LABEL_RED;
    // Zero is no colour to look up, so an observer gets green.
    if (!teamColour)
        return MISSION_LABEL_GREEN;
    u32 argb;
    ConstColorGetArgb2(&argb, teamColour);
    return argb;
}

// Picks the row by event and the text by viewer. For event 2 the team's own player gets text 2630
// in green, another player 2631 in red, and an observer 2632 with the colour's name filled in.
void TeamEvent(u32 event, u32 teamKey) {
    if (event >= std::size(s_labels))
        return;
    const std::vector<u32> *parties = teamKey ? TeamParties(teamKey) : nullptr;
    // A team key that has no parties shows nothing. Key 0 passes as an event without a team, and
    // own then stays false.
    if (teamKey && (!parties || parties->empty()))
        return;
    // Without an own party (id 0) no team is the player's.
    bool own = false;
    if (const u32 ownId = WorldGetProcs()->partyGetOwnId(); parties && ownId) {
        const MissionTeamParty *mine = FindParty(ownId);
        own = mine && mine->teamKey == teamKey;
    }
    const bool observing = (MissionCliGetContext()->playerFlags & PLAYER_FLAG_OBSERVER) != 0;
    const LabelRow &row = s_labels[event];
    const u32 colour = TeamColour(teamKey);
    const u32 colourName = colour ? ConstColorGetTextId(colour) : TEXT_NONE;

    u32 textId;
    bool namesColour;
    if (!observing) {
        textId = own ? row.own : row.other;
        namesColour = !own && event == EVENT_OTHER_NAMES_COLOUR;
    } else if (event == EVENT_OTHER_NAMES_COLOUR) {
        // The observing column of this event is 0, so an observer gets the players' texts instead.
        textId = own ? row.own : row.other;
        namesColour = !own;
    } else {
        textId = row.observe;
        namesColour = row.observeNamesColour;
    }
    // A zero in the table hides the event from this viewer, as event 0 does for players of other
    // teams.
    if (!textId)
        return;
    // Both lines come from the text layer's scratch: the first is copied before the second.
    const std::u16string text = namesColour ? TextEncode(textId, TEXT_PARAM_ID_1, colourName, 0)
                                            : TextEncodeId(textId);
    const char16_t *second = nullptr;
    if (event == 14) {
        second = TextEncodeId(TEXT_SECOND_LINE_14);
    } else if ((event == 16 || event == 17) && own) {
        // The target value makes a second line for the own team only, and not in mission types 0,
        // 3 and 16.
        const u32 type = MissionCliGetMissionType();
        if (type != 0 && type != 3 && type != 16)
            second = TextEncode(TEXT_TARGET_VALUE, TEXT_PARAM_NUM_1, MissionCliGetContext()->targetValue, 0);
    }
    // The label holds only pointers, so the local copy of the first line has to outlive the post.
    const MissionScreenLabel label = {text.c_str(), second, 0, -1.0f,
                                      LabelColourOf(row.colour, own, observing, colour)};
    WorldUiPost(MISSION_UI_MSG_SCREEN_LABEL, &label);
}

}  // namespace

void MissionTeamRecv(const WorldMsgReader &r) {
    switch (r.Id()) {
        case 0x18f:
            TeamEvent(r.U32(1), r.U32(2));
            return;
        case 0x1ab:
            AccountInfo(r);
            return;
        case 0x1ac:
            PartyAdd(r);
            return;
        case 0x1ad:
            GuildInfo(r);
            return;
        default:
            return;
    }
}

u32 MissionCliTeamGetPartyCount() {
    return InGame() ? (u32)Table().parties.size() : 0;
}

// Returns 0 for an unknown team and for an index past its list: a team of two parties answers for
// 0 and 1, then gives 0 for 2.
u32 MissionCliTeamPartyFind(u32 teamKey, u32 index) {
    const std::vector<u32> *parties = InGame() ? TeamParties(teamKey) : nullptr;
    return parties && index < parties->size() ? (*parties)[index] : 0;
}

// Appends one key for each party without clearing the vector, so a team of three parties appears
// three times.
void MissionCliTeamEnumKeys(std::vector<u32> *keys) {
    ASSERT(keys);
    for (const auto &[id, party] : Table().parties)
        keys->push_back(party.teamKey);
}

// Unlike the party queries, this doesn't ask for a game map.
BOOL MissionCliValidateTeam(u32 teamKey) {
    const std::vector<u32> *parties = TeamParties(teamKey);
    return parties && !parties->empty() ? TRUE : FALSE;
}

// An account name comes before a guild name with its tag. A flagged party whose record hasn't
// arrived falls through to the name sent with 0x1ac. The text lies in the text layer's scratch, so
// copy it before the next encode.
const char16_t *MissionCliTeamPartyGetName(u32 partyId) {
    const MissionTeamParty *p = QueryParty(partyId);
    if (!p)
        return TextEncodeId(TEXT_NONE);
    if ((p->flags & TEAM_PARTY_FLAG_ACCOUNT) && p->accountInfo)
        return TextEncode(TEXT_PARTY_ACCOUNT, TEXT_PARAM_LITERAL_1, p->accountInfo->accountName, 0);
    if ((p->flags & TEAM_PARTY_FLAG_GUILD) && p->guildInfo)
        return TextEncode(TEXT_PARTY_GUILD, TEXT_PARAM_LITERAL_1, p->guildInfo->guildName, TEXT_PARAM_LITERAL_2,
                          p->guildInfo->tag, 0);
    return TextEncode(TEXT_PARTY_OTHER, TEXT_PARAM_LITERAL_1, p->name, 0);
}

u32 MissionCliTeamPartyGetColor(u32 partyId) {
    const MissionTeamParty *p = QueryParty(partyId);
    return p ? p->colour : 0;
}

// The account flag decides first: a party with both flags but no account record yet gives 0 and
// doesn't fall back to its guild rank, though its name would fall back.
u32 MissionCliTeamPartyGetRank(u32 partyId) {
    const MissionTeamParty *p = QueryParty(partyId);
    if (p && (p->flags & TEAM_PARTY_FLAG_ACCOUNT))
        return p->accountInfo ? p->accountInfo->rank : 0;
    if (p && (p->flags & TEAM_PARTY_FLAG_GUILD))
        return p->guildInfo ? p->guildInfo->rank : 0;
    return 0;
}

u32 MissionCliTeamPartyGetRating(u32 partyId) {
    const MissionTeamParty *p = QueryParty(partyId);
    if (p && (p->flags & TEAM_PARTY_FLAG_ACCOUNT))
        return p->accountInfo ? p->accountInfo->rating : 0;
    if (p && (p->flags & TEAM_PARTY_FLAG_GUILD))
        return p->guildInfo ? p->guildInfo->rating : 0;
    return 0;
}

// The cape needs its own flag as well as a guild record. The pointer reaches into that record and
// belongs to the table.
const GuildCape *MissionCliTeamPartyGetCape(u32 partyId) {
    const MissionTeamParty *p = QueryParty(partyId);
    if (!p || !(p->flags & TEAM_PARTY_FLAG_CAPE) || !p->guildInfo)
        return nullptr;
    return &p->guildInfo->cape;
}

u32 MissionCliTeamPartyGetAllegiance(u32 partyId) {
    const MissionTeamParty *p = QueryParty(partyId);
    return p ? p->allegiance : MISSION_TEAM_ALLEGIANCE_NONE;
}
