// The world-state clients sit above Client/World, so their hooks are filled from here, the one
// place that may include them all.
#include "Client/World/Register/WorldCliRegister.h"

#include "Client/Account/AcctCli.h"
#include "Client/Char/CharCli.h"
#include "Client/Cinematic/CinematicCli.h"
#include "Client/Item/ItemCli.h"
#include "Client/Item/ItemMsg.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionMsg.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/World/World.h"

void WorldCliRegister() {
    MissionCliRegister();
    ItemCliRegister();
    VcGameAddTables(MissionCliRegisterFormats);
    VcGameAddTables(ItemCliRegisterFormats);
    VcGameAddListener(MissionCliSetConnection);

    // Empty entries belong to clients not built yet.
    WorldConnectHooks connects = {};
    connects.accountConnect = AccountCliOnConnect;
    connects.guildConnect = nullptr;       // Client/Guild
    connects.skillFilesConnect = nullptr;  // Client/Mission, with the manifests
    WorldSetConnectHooks(&connects);

    WorldResetHooks resets = {};
    resets.accountReset = AccountCliReset;
    resets.cinematicReset = CinematicCliReset;
    resets.commReset = nullptr;   // Client/Comm
    resets.partyReset = nullptr;  // Client/Party
    resets.charReset = CharCliReset;
    resets.itemReset = ItemCliReset;
    resets.guildReset = nullptr;  // Client/Guild
    resets.tradeReset = nullptr;  // Client/Trade
    WorldSetResetHooks(&resets);
}
