// Agents of definition 4: items lying in the world. The agent layer makes one per item the server
// places; its class is the item id. The item client links the item to its agent and has the agent
// view show it.
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvItem.h"
#include "Client/Item/ItemCalls.h"
#include "Client/Item/ItemCliInt.h"
#include "Engine/Agent/Agent.h"

using ItemClient::CItem;

namespace {

void Created(AgentId agent, ItemId itemId) {
    CItem *item = ItemCliFind(itemId);
    if (!item) {
        LogMsg(LOG_TYPE_ERROR, "Item agent %u: item %u unknown, not shown", agent, itemId);
        return;
    }
    item->m_agentId = agent;
    AvCreateItemView(agent, item->m_id);
    if (item->IsAssigned())
        AvItemViewSetReserved(agent, ItemTimerGetAssignee(item->m_id));
}

void Destroyed(AgentId agent, ItemId itemId) {
    // The item may have gone first (replaced or freed); the view goes all the same.
    CItem *item = ItemCliFind(itemId);
    if (item && item->m_agentId == agent)
        item->m_agentId = 0;
    AvItemViewRemove(agent);
}

void Event(const AgentNotifyRecord *record) {
    auto &agents = ItemCliGetContext()->agents;
    auto it = agents.find(record->agent);
    if (it == agents.end())
        return;
    switch (record->code) {
    case AGENT_NOTIFY_CREATE: Created(record->agent, it->second); break;
    case AGENT_NOTIFY_DESTROY:
        Destroyed(record->agent, it->second);
        agents.erase(it);
        break;
    default: break;
    }
}

// The record lives in the item context, which outlives every notice of its agents.
void Factory(AgentId agent, u32 agentClass, u32 serverData, AgentNotifyFunc *notify, void **, float *, u32 *) {
    if (serverData)
        LogMsg(LOG_TYPE_ERROR, "Item agent %u: server data %u ignored", agent, serverData);
    ItemCliGetContext()->agents[agent] = agentClass;
    *notify = Event;
}

}  // namespace

void ItemAgentRegisterDef() {
    AgentRegisterDef(ITEM_AGENT_DEF, Factory);
}
