// The character view: construction and destruction, names, colours and labels, the second model,
// equipment, the per-frame update, the overhead bar, combat stance, fade and dropped items.
#include "Client/AgentView/AvChar.h"

#include "Client/AgentView/AvInt.h"

namespace {
constexpr u32 CLASS_WORD_APPEARANCE = 3;
constexpr u32 CLASS_WORD_FLAGS = 4;
}  // namespace

const u32 *AvChar::ClassData() const {
    const AvCharCliProcs *procs = AvGetCharCliProcs();
    return procs && procs->classGetData ? procs->classGetData(m_classId) : nullptr;
}

u32 AvChar::ClassFlags() const {
    const u32 *words = ClassData();
    return words ? words[CLASS_WORD_FLAGS] : 0;
}
