// UI message ids of the world-state clients (item, mission, friend, trade, party, guild, chat and
// comm), posted through WorldUiPost. The payload of each is named beside it: a record of
// WorldUiPayload.h, "value" (a pointer to one const u32), a pointer to a record the posting client
// owns, or none. Texts and pointers in a payload are valid only while it is posted.
//
// Three ids the character client posts as well keep their constants in Client/Char/CharRecvUiMsg.h:
// UI_MSG_SCREEN_LABEL 0x10000029, UI_MSG_CHAT_LOG_ADD 0x1000007E, UI_MSG_ACCOUNT_ITEM_NOTICE
// 0x10000146.
//
// Ids no caller fixed a value for go in the one list from WORLD_UI_MSG_FIRST at the end; later
// modules append to it.
#pragma once

#include "Base/Os/OsTypes.h"

// ---- item client
enum : u32 {
    UI_MSG_ITEM_BAG_CHANGED       = 0x100000E1,  // WorldItemBagChanged
    UI_MSG_ITEM_BAG_UPDATE        = 0x100000E2,  // WorldItemBagSlot
    UI_MSG_ITEM_SLOTS_SWAPPED     = 0x100000E3,  // WorldItemSlotsSwapped
    UI_MSG_ITEM_BAG_DETACHED      = 0x100000E4,  // WorldItemBagSlot
    UI_MSG_ITEM_BAG_SIZE          = 0x100000E5,  // WorldItemBagSize
    UI_MSG_ITEM_EQUIP_SET         = 0x100000E7,  // WorldItemEquipSet
    UI_MSG_ITEM_WEAPON_STATE      = 0x100000E8,  // WorldItemWeaponState
    UI_MSG_ITEM_EQUIP_SET_ITEMS   = 0x100000E9,  // WorldItemEquipSet
    UI_MSG_ITEM_GOLD              = 0x100000EA,  // WorldItemGold
    UI_MSG_ITEM_GOLD_STORAGE      = 0x100000EB,  // WorldItemGold
    UI_MSG_ITEM_ADDED             = 0x100000EC,  // WorldItemSlotNotice
    UI_MSG_ITEM_EQUIP_SHOW        = 0x100000ED,  // WorldItemEquipShow
    UI_MSG_ITEM_SLOT_EQUIPPED     = UI_MSG_ITEM_EQUIP_SHOW,
    UI_MSG_ITEM_EQUIP_SET_SLOT    = 0x100000EE,  // WorldItemEquipSetSlot
    UI_MSG_ITEM_SLOT_CLEARED      = 0x100000EF,  // WorldItemSlotNotice
    UI_MSG_ITEM_CHANGED           = UI_MSG_ITEM_SLOT_CLEARED,  // the item windows' name of the notice
    UI_MSG_ITEM_UNEQUIPPED        = 0x100000F0,  // WorldItemUnequipped
    UI_MSG_ITEM_BOOK              = 0x100000F1,  // value
    UI_MSG_OPEN_BOOK              = 0x100000F2,  // WorldItemOpenBook
    UI_MSG_ITEM_MARKET            = 0x100000F3,  // value: list index
    UI_MSG_ITEM_CREATE_SLOT       = 0x100000F5,  // value
    UI_MSG_ITEM_CREATE_ITEM       = 0x100000F6,  // value: request
    UI_MSG_ITEM_ICON_CHANGED      = 0x100000F7,  // value: item
    UI_MSG_ITEM_EQUIP_SPEC        = 0x100000F8,  // value: inventory
    UI_MSG_ITEM_CREATE_DONE       = 0x100000F9,  // value: request
    UI_MSG_ITEM_SALVAGE           = 0x100000FB,  // WorldItemSession
    UI_MSG_ITEM_SALVAGE_CLOSE     = 0x100000FC,  // none
    UI_MSG_ITEM_FD                = 0x100000FD,  // none
    UI_MSG_ITEM_REFRESH           = 0x100000FE,  // none
    UI_MSG_ITEM_REFRESH_2         = 0x100000FF,  // value
    UI_MSG_ITEM_DIALOG            = 0x10000101,  // WorldItemDialog
    UI_MSG_ITEM_NAME_CHANGED      = 0x10000104,  // value: item
    UI_MSG_ITEM_FILES_READY       = 0x10000105,  // value: item
    UI_MSG_ITEM_MARKET_CHANGED    = UI_MSG_ITEM_FILES_READY,
    UI_MSG_ITEM_SESSION           = 0x10000106,  // WorldItemSession
    UI_MSG_ITEM_SESSION_OPEN      = 0x10000107,  // WorldItemSessionOpen
    UI_MSG_ITEM_SESSION_CLOSE     = 0x10000108,  // none
    UI_MSG_ITEM_109               = 0x10000109,  // none
    UI_MSG_ITEM_10A               = 0x1000010A,  // value
};

// ---- mission client: connection, protocol, manifests, objectives, feats, maps, tournaments
enum : u32 {
    UI_MSG_FEAT_UPDATE              = 0x10000084,  // WorldFeatUpdate
    UI_MSG_PLAYER_FLAGS             = 0x1000008A,  // none
    UI_MSG_PATH_RESYNC              = UI_MSG_PLAYER_FLAGS,  // the same post: views register again
    UI_MSG_MISSION_OBJECTIVE_CLEAR  = 0x10000091,  // none
    UI_MSG_MISSION_OBJECTIVE        = 0x10000092,  // WorldMissionObjective
    UI_MSG_CHAR_CREATE_START        = 0x10000093,  // none
    UI_MSG_CHAR_CREATE_DONE         = 0x10000094,  // WorldCharCreateDone
    UI_MSG_CHAR_CREATE_FAILED       = 0x10000095,  // value: error
    UI_MSG_MAP_CREATE               = 0x10000096,  // WorldMapCreate
    UI_MSG_MISSION_PANEL_OPEN       = 0x10000097,  // value
    UI_MSG_MISSION_MODE_FLAG        = 0x10000098,  // WorldMissionModeFlag
    UI_MSG_CHAR_SUMMARY_REQUEST     = 0x10000099,  // WorldCharSummaryRequest
    UI_MSG_NOTIFY_TEXT              = 0x100000A0,  // WorldText
    UI_MSG_MISSION_MESSAGE_A8       = 0x100000A8,  // WorldText
    UI_MSG_MISSION_PROGRESS_ADD     = 0x100000AC,  // value: bar id
    UI_MSG_MISSION_PROGRESS_REMOVE  = 0x100000AD,  // value: bar id
    UI_MSG_MISSION_PROGRESS_UPDATE  = 0x100000AE,  // value: bar id
    UI_MSG_SCORE_UPDATE             = 0x100000AF,  // WorldScoreUpdate
    UI_MSG_SCORE_REMOVE             = 0x100000B0,  // value: score id
    UI_MSG_DISTRICT_CHANGED         = 0x100000C3,  // value: territory
    UI_MSG_MISSION_REFRESH_WAIT     = 0x1000010D,  // none
    UI_MSG_GAME_DISCONNECTED        = 0x1000010E,  // value: reason
    UI_MSG_GAME_CONNECT_START       = 0x1000010F,  // WorldGameConnectStart
    UI_MSG_MISSION_ERROR            = 0x10000110,  // WorldMissionError
    UI_MSG_MANIFEST_SKILL_FILES     = 0x10000111,  // WorldSkillFiles
    UI_MSG_MISSION_PROGRESS_TOURN   = 0x1000013B,  // WorldTournamentNotice; all zero to hide
    UI_MSG_TOURNAMENT_STATS         = 0x1000015B,  // none
    UI_MSG_TOURNAMENT_ROUND         = 0x1000015C,  // WorldTournamentRound
};

// ---- friend client
enum : u32 {
    UI_MSG_FRIEND_ADDED           = 0x10000085,  // const FriendEntry *
    UI_MSG_FRIEND_ADD_FAILED      = 0x10000086,  // none
    UI_MSG_FRIEND_REMOVED         = 0x10000087,  // value: id
    UI_MSG_FRIEND_QUERY_RESULT    = 0x10000088,  // WorldFriendQueryResult
    UI_MSG_FRIEND_STATUS          = 0x10000089,  // WorldFriendStatus
};

// ---- trade client
enum : u32 {
    UI_MSG_TRADE_ITEM_ADDED        = 0x10000102,  // value: item
    UI_MSG_TRADE_ITEM_REMOVED      = 0x10000103,  // value: item
    UI_MSG_TRADE_CLOSED            = 0x1000015D,  // none
    UI_MSG_TRADE_PARTNER_GOLD      = 0x1000015E,  // none
    UI_MSG_TRADE_COMPLETED         = 0x1000015F,  // none
    UI_MSG_TRADE_REQUEST           = 0x10000160,  // WorldTradeRequest
    UI_MSG_TRADE_ACCEPTED          = 0x10000161,  // none
    UI_MSG_TRADE_OFFER_RESET       = 0x10000162,  // none
    UI_MSG_TRADE_REPLY_3           = 0x10000163,  // none
    UI_MSG_TRADE_STATUS            = 0x10000164,  // value
    UI_MSG_TRADE_REQUEST_REFUSED   = 0x10000165,  // none
    UI_MSG_TRADE_REQUEST_FAILED    = UI_MSG_TRADE_REQUEST_REFUSED,
    UI_MSG_TRADE_REQUEST_DONE      = 0x10000166,  // none
};

// ---- party client and party search (ids the party windows subscribe to)
enum : u32 {
    UI_MSG_PARTY_JOINED             = 0x10000112,  // WorldPartyJoined
    UI_MSG_PARTY_PLAYER_STATE       = 0x10000113,  // WorldPartyPlayerState
    UI_MSG_PARTY_LIST_REFRESH       = 0x10000114,  // none
    UI_MSG_PARTY_MEMBERSHIP_LOCK    = 0x10000116,  // value: 1 locked by the server, 0 released
    UI_MSG_PARTY_INVITE_ERROR       = 0x10000117,  // WorldPartyCodeText
    UI_MSG_PARTY_MODE_B             = 0x10000118,  // value: on
    UI_MSG_PARTY_HENCHMAN_ADDED     = 0x10000119,  // WorldPartyHenchmanAdded
    UI_MSG_PARTY_HENCHMAN_REMOVED   = 0x1000011A,  // WorldPartyAgent
    UI_MSG_PARTY_HENCHMEN_CLEARED   = 0x1000011B,  // value: party
    UI_MSG_PARTY_HERO_ADDED         = 0x1000011C,  // WorldPartyHeroAdded
    UI_MSG_PARTY_HERO_REMOVED       = 0x1000011D,  // WorldPartyHeroRemoved
    UI_MSG_PARTY_ADDED              = 0x1000011E,  // value: party linked into the received requests
    UI_MSG_PARTY_INVITE_IN_ADDED    = UI_MSG_PARTY_ADDED,
    UI_MSG_PARTY_REMOVED            = 0x1000011F,  // value: party linked into the sent requests
    UI_MSG_PARTY_INVITE_OUT_ADDED   = UI_MSG_PARTY_REMOVED,
    UI_MSG_PARTY_FLAG_CHANGED       = 0x10000120,  // none
    UI_MSG_PARTY_PLAYER_ADDED       = 0x10000121,  // WorldPartyPlayerNotice
    UI_MSG_PARTY_PLAYER_VALUE       = 0x10000122,  // WorldPartyPlayerNotice
    UI_MSG_PARTY_PLAYER_VALUE_3     = 0x10000124,  // WorldPartyPlayerNotice
    UI_MSG_PARTY_PLAYER_REMOVED     = 0x10000126,  // WorldPartyPlayerRemoved
    UI_MSG_PARTY_PLAYER_FLAG        = 0x10000127,  // WorldPartyPlayerNotice
    UI_MSG_PARTY_MEMBERSHIP_UNLOCK  = 0x10000128,  // value: 1 the first lock taken, 0 the last released
    UI_MSG_PARTY_MEMBERSHIP_LOCK_STATE = UI_MSG_PARTY_MEMBERSHIP_UNLOCK,
    UI_MSG_PARTY_FLAG_100           = 0x10000129,  // none
    UI_MSG_PARTY_FLAG_8             = 0x1000012B,  // WorldPartyFlag8
    UI_MSG_PARTY_FORMATION          = 0x1000012C,  // the party client's catalogue: its id list
    UI_MSG_PARTY_REDIRECT           = 0x1000012D,  // none
    UI_MSG_PARTY_READY_STATE        = 0x1000012E,  // value: 1 ready, 0 not; 0 ends a travel wait
    UI_MSG_PARTY_MEMBERS_CHANGED    = 0x1000012F,  // WorldPartyRequestRemoved: left a request list
    UI_MSG_PARTY_INVITE_REMOVED     = UI_MSG_PARTY_MEMBERS_CHANGED,
    UI_MSG_TOURNAMENT_PARTY         = 0x10000130,  // WorldPartyValue
    UI_MSG_PARTY_SEARCH_ADDED       = 0x10000131,  // const PartySearchEntry *
    UI_MSG_PARTY_SEARCH_RESET       = 0x10000132,  // value: own search id
    UI_MSG_PARTY_SEARCH_REMOVED     = 0x10000133,  // value: search id
    UI_MSG_PARTY_SEARCH_UPDATE      = 0x10000134,  // WorldPartySearchUpdate
    UI_MSG_PARTY_SEARCH_REQUEST     = 0x10000135,  // value: search id
    UI_MSG_PARTY_SEARCH_FLAGS       = 0x10000136,  // value: search id whose request ended
    UI_MSG_PARTY_SEARCH_REQUEST_ENDED = UI_MSG_PARTY_SEARCH_FLAGS,
    UI_MSG_PARTY_SEARCH_OWN         = 0x10000137,  // value: search id
    UI_MSG_PARTY_TEXT               = 0x10000138,  // WorldPartyText
    UI_MSG_PARTY_MINION_ADDED       = 0x10000139,  // WorldPartyMinionAdded
    UI_MSG_PARTY_MINION_REMOVED     = 0x1000013A,  // WorldPartyAgent
    UI_MSG_PARTY_STATUS_TEXT        = 0x1000013C,  // WorldPartyCodeText {status, status text}
};

// ---- guild client and alliances
enum : u32 {
    UI_MSG_ALLIANCE_CHANGED       = 0x100000C6,  // const GuildAllianceEntry *
    UI_MSG_ALLIANCE_MEMBER        = 0x100000C7,  // value: guild id
    UI_MSG_ALLIANCE_CLEARED       = 0x100000C8,  // none
    UI_MSG_GUILD_UPDATE           = 0x100000C9,  // WorldGuildUpdate
    UI_MSG_GUILD_RESET            = 0x100000CA,  // none
    UI_MSG_GUILD_DATA_READY       = 0x100000CC,  // none
    UI_MSG_GUILD_STATE            = 0x100000CD,  // value: rank
    UI_MSG_GUILD_RANK_CHANGED     = 0x100000CE,  // WorldGuildRecordNotice (full form)
    UI_MSG_GUILD_RANK_CHANGED_2   = 0x100000CF,  // WorldGuildRecordNotice (short form)
    UI_MSG_GUILD_HISTORY_ADD      = 0x100000D1,  // const GuildHistoryEvent *
    UI_MSG_GUILD_FACTION          = 0x100000D2,  // WorldGuildFaction
    UI_MSG_GUILD_INVITE_ADD       = 0x100000D3,  // const GuildInvitation *
    UI_MSG_GUILD_INVITE_REMOVE    = 0x100000D4,  // value: slot
    UI_MSG_GUILD_CAPE             = 0x100000D5,  // WorldGuildStatus
    UI_MSG_GUILD_MEMBER_ADD       = 0x100000D6,  // const GuildMember *
    UI_MSG_GUILD_MEMBER_REMOVE    = 0x100000D7,  // value: the freed slot
    UI_MSG_GUILD_MEMBER_UPDATE    = 0x100000D8,  // WorldGuildMemberUpdate
    UI_MSG_GUILD_ANNOUNCEMENT     = 0x100000DA,  // WorldGuildAnnouncement
    UI_MSG_GUILD_ERROR            = 0x100000DD,  // WorldGuildError
    UI_MSG_GUILD_EMBLEM_CHANGED   = 0x100000DE,  // none
};

// ---- the list of ids no caller fixed a value for; append here
enum : u32 {
    UI_MSG_PARTY_ERROR            = 0x10000400,  // WorldPartyCodeText
    UI_MSG_PARTY_ERROR_2          = 0x10000401,  // WorldPartyCodeText
    UI_MSG_PARTY_PLAYER_VALUE_2   = 0x10000402,  // WorldPartyPlayerNotice
    UI_MSG_PARTY_PLAYER_VALUE_4   = 0x10000403,  // WorldPartyPlayerNotice
    UI_MSG_GUILD_VALUE_40         = 0x10000404,  // value
    UI_MSG_GUILD_VALUE_112        = 0x10000405,  // value
    UI_MSG_GUILD_VALUE_124        = 0x10000406,  // value
    UI_MSG_GUILD_HALL             = 0x10000407,  // value: map
    UI_MSG_ALLIANCE_TERRITORY     = 0x10000408,  // none
    UI_MSG_CHAT_EDIT_CHANGED      = 0x10000409,  // const ChatNameSet *: the reply names
    UI_MSG_CORE_ACTION            = 0x1000040A,  // value: the agent to trade with (the game view)
    // The game view's agent overlays, tabard preview and action queries.
    UI_MSG_AGENT_FLOAT_CLEAR      = 0x1000040B,  // value: agent
    UI_MSG_AGENT_FLOAT_NUMBER_CLEAR = 0x1000040C,  // value: agent
    UI_MSG_AGENT_FLOAT_MODEL_TEXT_CLEAR = 0x1000040D,  // value: agent
    UI_MSG_AGENT_SPEECH_BUBBLE_CLEAR = 0x1000040E,  // value: agent
    UI_MSG_AGENT_NAME_REFRESH     = 0x1000040F,  // AvUiName, sent to the agent's name tag alone
    UI_MSG_TABARD_PREVIEW         = 0x10000410,  // value: agent, 0 for none
    UI_MSG_SUPPRESS_ACTIONS       = 0x10000411,  // lparam: int * preset to 0
    UI_MSG_GAME_VIEW_ACTION_QUERY = 0x10000412,  // value: pet agent
    // The list's bounds; an appended id moves WORLD_UI_MSG_END.
    WORLD_UI_MSG_FIRST            = UI_MSG_PARTY_ERROR,
    WORLD_UI_MSG_END              = UI_MSG_GAME_VIEW_ACTION_QUERY + 1,
};
static_assert(WORLD_UI_MSG_FIRST == 0x10000400, "the list starts where no fixed id lies");
