// The call log of the agent views' api: one line per played call, the newest kept.
#include "Client/AgentView/AvRecord.h"

#include <deque>
#include <iterator>

#include "Base/Rtl/Log.h"

namespace {
std::deque<std::string> s_log;
}  // namespace

void AvRecordPushLine(std::string &&line) {
    LogMsg(LOG_TYPE_DEBUG, "AgentView call: %s", line.c_str());
    if (s_log.size() >= AV_RECORD_LOG_MAX)
        s_log.pop_front();
    s_log.push_back(std::move(line));
}

std::vector<std::string> AvRecordTakeLog() {
    std::vector<std::string> out(std::make_move_iterator(s_log.begin()), std::make_move_iterator(s_log.end()));
    s_log.clear();
    return out;
}

void AvRecordCall(const char *name) {
    AvRecordNs::Record(name);
}
void AvRecordCall(const char *name, u32 value) {
    AvRecordNs::Record(name, value);
}
void AvRecordCall(const char *name, u32 a, u32 b) {
    AvRecordNs::Record(name, a, b);
}
