// Stand-ins for the calls the game view and its context make into the chat, help, person, skill
// list, tournament, guild and observer windows, which have not landed yet. Each records one line
// (UiSeamCall) and does nothing else.
#pragma once

#include "Base/Os/OsTypes.h"

// Agent texts.
void AtInitialize();
void AtShutdown();
void AtAvoidUpdate();

// Help guide.
void GmHelpGuideGetMissionEntry(unsigned missionId, unsigned kind);
void GmHelpGuideGetSkillEntry(unsigned skillId);
void GmHelpGuideReset();
void GmHelpGuideDestroy();

// Person notices.
void GmPersonQueueFriendOnline(const char16_t *personName, const char16_t *characterName);
void GmPersonQueueFriendOffline(const char16_t *personName, const char16_t *characterName);
void GmPersonQueueGuildMemberOnline(const char16_t *personName, const char16_t *characterName);
void GmPersonQueueGuildMemberOffline(const char16_t *personName, const char16_t *characterName);
void GmPersonReset();
void GmPersonDestroy();
void GmPersonUpdate(float seconds);

// Skill lists' per-user context.
void GmCtlSkListContextNotify(u32 agentId, u32 value);
void GmCtlSkListContextReset();
void GmCtlSkListContextRebuild();

// Automated tournament, guild and observer contexts.
void AtnContextReset();
void AtnContextDestroy();
void GuildContextReset();
void GuildContextDestroy();
void ObContextReset();
void ObContextDestroy();
