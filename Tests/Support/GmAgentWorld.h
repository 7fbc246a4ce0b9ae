// The agent world the game view's action tests stand on: an open-field map, the agent views with
// test views of 20 x 100, character agents near the own one, and the game messages sent as words.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvView.h"
#include "Client/World/World.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"
#include "Tests/Engine/Agent/AgentOpenField.h"

namespace GmViewSupport {

// Every class has data; word 7 (the class's scale) is 10.
inline const u32 *AgentClassData(u32 classId) {
    static u32 words[8] = {0, 0, 0, 0, 0, 0, 0, 10};
    return classId ? words : nullptr;
}
inline AvCharCliProcs AgentCharProcs() {
    AvCharCliProcs procs = {};
    procs.classGetData = AgentClassData;
    return procs;
}

// procs must outlive the world.
inline void AgentWorldSetUp(const AvCharCliProcs *procs) {
    MapCreate(u"(null)", 0, nullptr, nullptr);
    float rect[4];
    MapGetRect(rect);
    AgentSetMapProcs(&AgentOpenField::s_procs);
    AgentSetWorldRect(rect);
    AvSetCharCliProcs(procs);
    static const AvTestViewDesc kDesc = {nullptr, 20, 100};
    AvTestViewRegister(&kDesc);
    AvInitialize();
}
inline void AgentWorldTearDown() {
    AvShutdown();
    AvSetCharCliProcs(nullptr);
    AgentSetMapProcs(nullptr);
    AvRecordTakeLog();
    MapDestroy();
}

// An agent of the class and definition near the own character, which the views know at once.
inline void AgentCreate(u32 id, u32 classId, u32 def) {
    AgentMsgCreate m = {};
    m.id = AGENT_SMSG_CREATE;
    m.agent = id;
    m.agentClass = classId;
    m.agentDef = def;
    m.position[0] = 100 + 10.0f * id, m.position[1] = 120;
    m.direction[0] = 1;
    m.maxSpeed = 300;
    m.moveSpeed = 1;
    m.boundingRadius = 20;
    AgentRecvCreate(&m, nullptr);
    ASSERT_TRUE(AvValidate(id)) << id;
}

// Game messages as their u32 words.
inline std::vector<std::vector<u32>> g_sentWords;
inline void SentWordsSink(const void *record, unsigned bytes, void *) {
    const u32 *words = static_cast<const u32 *>(record);
    g_sentWords.emplace_back(words, words + bytes / 4);
}
inline std::vector<std::vector<u32>> TakeSentWords() {
    std::vector<std::vector<u32>> out;
    out.swap(g_sentWords);
    return out;
}

}  // namespace GmViewSupport
