// Stand-ins for the agent views until they land: each call is recorded and logged.
#include <cstdarg>
#include <cstdio>

#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"

namespace {
std::vector<std::string> s_log;
std::vector<std::pair<void (*)(void *), void *>> s_after;
u32 s_managerFlags;

void Note(const char *format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s_log.push_back(line);
    LogMsg(LOG_TYPE_DEBUG, "AvNotYet: %s", line);
}
}  // namespace

void AvCreateChar(u32 agentId, u32 classId) {
    Note("AvCreateChar(%u, 0x%x)", agentId, classId);
}

void AvCreateCharEx(u32 agentId, u32 classId, u32 playerId) {
    Note("AvCreateCharEx(%u, 0x%x, %u)", agentId, classId, playerId);
}

void AvDestroyView(u32 agentId) {
    Note("AvDestroyView(%u)", agentId);
}

void AvSetControlledAgent(u32 agentId) {
    Note("AvSetControlledAgent(%u)", agentId);
}

void AvCharSetAllegiance(u32 agentId, int allegiance) {
    Note("AvCharSetAllegiance(%u, %d)", agentId, allegiance);
}

void AvCharResetPendingData(u32 agentId) {
    Note("AvCharResetPendingData(%u)", agentId);
}

void AvHideAll() {
    Note("AvHideAll()");
}

void AvShowAll() {
    Note("AvShowAll()");
}

u32 AvManagerGetFlags() {
    return s_managerFlags;
}

void AvRunAfterActions(void (*proc)(void *), void *param) {
    Note("AvRunAfterActions()");
    s_after.emplace_back(proc, param);
}

std::vector<std::string> AvNotYetTakeLog() {
    std::vector<std::string> out;
    out.swap(s_log);
    return out;
}

void AvNotYetFlush() {
    std::vector<std::pair<void (*)(void *), void *>> run;
    run.swap(s_after);
    for (auto &[proc, param] : run)
        proc(param);
}

void AvNotYetSetManagerFlags(u32 flags) {
    s_managerFlags = flags;
}
