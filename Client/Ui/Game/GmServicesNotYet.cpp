/*
 * Nearly all functions here only write a line with their own name, and in places their arguments,
 * through UiSeamCall. They touch no client state and none depends on another having run first. Two
 * give real answers instead: AtnGetArt hands out a constant table, and GuildCliGetHallGuildId
 * combines what the mission and guild clients report.
 */
#include "Client/Ui/Game/GmServicesNotYet.h"

#include "Client/Const/Const.h"
#include "Client/Guild/GuildCli.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Ui/UiSeam.h"
#include "Engine/Text/TextCoded.h"

void AtInitialize() {
    UiSeamCall("AtInitialize()");
}

void AtShutdown() {
    UiSeamCall("AtShutdown()");
}

// Per-frame calls are recorded once, not every frame.
void AtAvoidUpdate() {
    // The flag lives as long as the process and AtShutdown does not clear it, so a second
    // initialization adds no second line.
    static bool s_called;
    if (!s_called)
        UiSeamCall("AtAvoidUpdate()");
    s_called = true;
}

void GmHelpGuideCreate() {
    UiSeamCall("GmHelpGuideCreate()");
}

void GmHelpGuideGetMissionEntry(unsigned missionId, unsigned kind) {
    UiSeamCall("GmHelpGuideGetMissionEntry(%u, %u)", missionId, kind);
}

void GmHelpGuideGetSkillEntry(unsigned skillId) {
    UiSeamCall("GmHelpGuideGetSkillEntry(%u)", skillId);
}

void GmHelpGuideReset() {
    UiSeamCall("GmHelpGuideReset()");
}

void GmHelpGuideDestroy() {
    UiSeamCall("GmHelpGuideDestroy()");
}

void GmPersonQueueFriendOnline(const char16_t *personName, const char16_t *characterName) {
    // Only the presence of each name goes into the line, as a narrow literal for %s; the names
    // themselves are 16-bit strings, and either may be null.
    UiSeamCall("GmPersonQueueFriendOnline(%s, %s)", personName ? "name" : "null", characterName ? "name" : "null");
}

void GmPersonQueueFriendOffline(const char16_t *personName, const char16_t *characterName) {
    UiSeamCall("GmPersonQueueFriendOffline(%s, %s)", personName ? "name" : "null", characterName ? "name" : "null");
}

void GmPersonQueueGuildMemberOnline(const char16_t *personName, const char16_t *characterName) {
    UiSeamCall("GmPersonQueueGuildMemberOnline(%s, %s)", personName ? "name" : "null", characterName ? "name" : "null");
}

void GmPersonQueueGuildMemberOffline(const char16_t *personName, const char16_t *characterName) {
    UiSeamCall("GmPersonQueueGuildMemberOffline(%s, %s)", personName ? "name" : "null", characterName ? "name" : "null");
}

void GmPersonReset() {
    UiSeamCall("GmPersonReset()");
}

void GmPersonDestroy() {
    UiSeamCall("GmPersonDestroy()");
}

void GmPersonUpdate(float) {
    // Has its own flag, apart from the one in AtAvoidUpdate, so each of the two leaves its line
    // once. The elapsed time is dropped.
    static bool s_called;
    if (!s_called)
        UiSeamCall("GmPersonUpdate()");
    s_called = true;
}

void GmCtlSkListContextNotify(u32 agentId, u32 value) {
    UiSeamCall("GmCtlSkListContextNotify(%u, %u)", agentId, value);
}

void GmCtlSkListContextReset() {
    UiSeamCall("GmCtlSkListContextReset()");
}

void GmCtlSkListContextRebuild() {
    UiSeamCall("GmCtlSkListContextRebuild()");
}

void AtnContextCreate() {
    UiSeamCall("AtnContextCreate()");
}

void GuildContextCreate() {
    UiSeamCall("GuildContextCreate()");
}

void ObContextCreate() {
    UiSeamCall("ObContextCreate()");
}

void AtnContextReset() {
    UiSeamCall("AtnContextReset()");
}

void AtnContextDestroy() {
    UiSeamCall("AtnContextDestroy()");
}

void GuildContextReset() {
    UiSeamCall("GuildContextReset()");
}

void GuildContextDestroy() {
    UiSeamCall("GuildContextDestroy()");
}

void ObContextReset() {
    UiSeamCall("ObContextReset()");
}

void ObContextDestroy() {
    UiSeamCall("ObContextDestroy()");
}

void AtnGetArt(unsigned artId, const GmArtPair **table, unsigned *count) {
    // Static because the caller goes on reading the table through the pointer after the return.
    static const GmArtPair kArt[] = {{1, 0}, {0, 1}};
    // For another id neither output is written, so a caller that reads them afterwards has to
    // initialize both itself.
    if (artId != 0)
        return;
    *table = kArt;
    *count = arrsize(kArt);
}

u32 GuildCliGetHallGuildId() {
    const u32 mission = MissionCliGetMission();
    // The range check keeps a mission id of MISSIONS or above from counting as a hall, even if the
    // guild client's hall value happened to equal it.
    return mission < MISSIONS && GuildCliGetGuildHall() == mission ? GuildCliGetGuildId() : 0;
}
