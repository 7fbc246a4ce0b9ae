// The world-state clients sit above Client/World, so their hooks are filled from here, the one
// place that may include them all.
#include "Client/World/Register/WorldCliRegister.h"

#include "Client/Account/AcctCli.h"
#include "Client/Char/CharCli.h"
#include "Client/Cinematic/CinematicCli.h"
#include "Client/Comm/CommCli.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Friend/FriendCli.h"
#include "Client/Guild/GuildCli.h"
#include "Client/Guild/GuildMsg.h"
#include "Client/Item/ItemCli.h"
#include "Client/Item/ItemMsg.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionManifest.h"
#include "Client/Mission/MissionMsg.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Party/PartyCli.h"
#include "Client/Party/PartyMsg.h"
#include "Client/Trade/TradeCli.h"
#include "Client/Trade/TradeMsg.h"
#include "Client/World/World.h"

// Registers the clients themselves first, then queues their message formats on the game
// connection, with the mission client's connection listener in between, and last hands over the
// hook tables. A new client needs its register call here, its format table if it has one, and an
// entry in each hook table whose event it must answer.
void WorldCliRegister() {
    MissionCliRegister();
    ItemCliRegister();
    PartyCliRegister();
    GuildCliRegister();
    TradeCliRegister();
    CommCliRegister();
    FriendCliRegister();
    VcGameAddTables(MissionCliRegisterFormats);
    VcGameAddTables(ItemCliRegisterFormats);
    VcGameAddListener(MissionCliSetConnection);
    VcGameAddTables(PartyCliRegisterFormats);
    VcGameAddTables(GuildCliRegisterFormats);
    VcGameAddTables(TradeCliRegisterFormats);
    VcGameAddTables(CommCliRegisterFormats);
    MissionManifestProcs manifest = {};
    manifest.compositeGetAllFiles = CompositeGetAllFiles;
    manifest.compositeGetManifestFiles = CompositeGetManifestFiles;
    MissionManifestSetProcs(&manifest);

    // Empty entries belong to clients not built yet.
    WorldConnectHooks connects = {};
    // The order of these assignments does not matter, since WorldRunConnects walks its own fixed
    // list: account, guild, then skill files.
    connects.accountConnect = AccountCliOnConnect;
    connects.guildConnect = GuildCliOnConnect;
    connects.skillFilesConnect = MissionManifestOnConnect;
    WorldSetConnectHooks(&connects);

    // The braces null every entry, and WorldRunResets skips null ones, so a client left out is
    // harmless. WorldSetResetHooks copies the struct, so this local may go out of scope, but it
    // also replaces the whole table, so all entries must be filled in one go.
    WorldResetHooks resets = {};
    resets.accountReset = AccountCliReset;
    resets.cinematicReset = CinematicCliReset;
    resets.commReset = CommCliReset;
    resets.partyReset = PartyCliReset;
    resets.charReset = CharCliReset;
    resets.itemReset = ItemCliReset;
    resets.guildReset = GuildCliReset;
    resets.tradeReset = TradeCliReset;
    WorldSetResetHooks(&resets);
}
