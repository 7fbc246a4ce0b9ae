// Agent copies: removal and deletion.
#include "Engine/Agent/AgentInt.h"

void AgentObject::Remove() {
    if (m_flags & INTERNAL_FLAG_DESTROYING)
        return;
    m_flags &= ~INTERNAL_FLAG_IN_WORLD;
    AgentCellMap &cells = AgentGetContext()->world[m_world].cellMap;
    cells.MoveRect(0, m_id, &m_bodyCells, AgentCellRect{});
    cells.MoveRect(1, m_id, &m_reachCells, AgentCellRect{});
    if (m_world == WORLD_SYNC)
        AgentNotifyPost(AGENT_NOTIFY_DESTROY, m_id, 0, 0);
    m_flags |= INTERNAL_FLAG_DESTROYING;
}

void AgentObject::OnTimer() {
    ASSERT(!(m_flags & INTERNAL_FLAG_MOVEMENT_STALE));
}

AgentObject::~AgentObject() {
    ASSERT(m_flags & INTERNAL_FLAG_DESTROYING);
    ASSERT(!(m_flags & INTERNAL_FLAG_IN_WORLD));
    if (!m_id)
        return;  // freed with its context
    AgentContext *context = AgentGetContext();
    if (m_world == WORLD_SYNC)
        AgentNotifyUnregister(m_id);
    std::vector<AgentObject *> &array = context->world[m_world].agentArray;
    ASSERT(m_id < array.size() && array[m_id] == this);
    array[m_id] = nullptr;
}
