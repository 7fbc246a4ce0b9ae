// Assignment timers: an item lying in the world is reserved for an agent for a while. Each
// assigned item has one timer in timerTable whose nodes run on the agent clock (the server's
// synchronised time); the item stays assigned until its node fires or it is unassigned.
#include <cmath>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvItem.h"
#include "Client/Item/ItemCalls.h"
#include "Client/Item/ItemCliInt.h"
#include "Engine/Agent/Agent.h"

using ItemClient::CItem;

namespace {

// The agent queue takes delays below 2^31 ms only.
constexpr u32 ITEM_TIMER_DELAY_MAX = 0x7fffffff;

}  // namespace

struct ItemTimer : AgentTimer {
    struct Node {
        u32 due;  // agent clock, ms
        u32 object;
        u32 value;
    };
    ItemId m_item = 0;
    std::vector<Node> m_list;  // by due time; the newest of equal times first
    u32 m_assignee = 0;

    ~ItemTimer() override {
        ASSERT(m_list.empty());
        ItemCliGetContext()->timerTable.erase(m_item);
        // The base destructor leaves the agent queue.
    }

    void Schedule(u32 object, u32 delay, u32 value);
    void Cancel(u32 object);
    void OnTimer() override;
    void Fire(u32 object, u32 value);
};

namespace {

void Rearm(ItemTimer *timer) {
    if (!timer->m_list.empty())
        AgentTimerSet(timer, timer->m_list.front().due);
    else if (timer->IsLinked())
        AgentTimerQueueRemove(timer->m_queue, timer->m_heapIndex);
}

// Every node is cancelled (nothing to undo for an assignment), then the timer goes.
void Destroy(ItemTimer *timer) {
    timer->m_list.clear();
    delete timer;
}

ItemTimer *FindTimer(ItemId item) {
    auto &table = ItemCliGetContext()->timerTable;
    auto it = table.find(item);
    return it == table.end() ? nullptr : it->second;
}

void TellView(const CItem *item, u32 assignee) {
    if (item->m_agentId)
        AvItemViewSetReserved(item->m_agentId, assignee);
}

}  // namespace

void ItemTimer::Schedule(u32 object, u32 delay, u32 value) {
    if (!delay) {
        Fire(object, value);
        return;
    }
    const Node node = {AgentGetTime() + delay, object, value};
    auto at = m_list.begin();
    while (at != m_list.end() && (int)(at->due - node.due) < 0)
        ++at;
    const bool first = at == m_list.begin();
    m_list.insert(at, node);
    if (first)
        AgentTimerSet(this, node.due);
}

void ItemTimer::Cancel(u32 object) {
    for (auto it = m_list.begin(); it != m_list.end(); ++it) {
        if (it->object != object)
            continue;
        const bool first = it == m_list.begin();
        m_list.erase(it);
        if (first)
            Rearm(this);
        return;
    }
}

// The agent queue has already unlinked the timer.
void ItemTimer::OnTimer() {
    ASSERT(!m_list.empty());
    const Node node = m_list.front();
    m_list.erase(m_list.begin());
    Rearm(this);
    Fire(node.object, node.value);
}

// The assignment ends: the item is free for everyone again, and the timer goes with it.
void ItemTimer::Fire(u32 object, u32) {
    CItem *item = ItemCliFind(m_item);
    ASSERT(item && item->IsAssigned());
    TellView(item, 0);
    item->m_flagsInternal &= (u8)~ITEM_FLAG_INTERNAL_ASSIGNED;
    Cancel(object);
    Destroy(this);
}

u32 ItemTimerDelayMs(float seconds) {
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    const double ms = std::round((double)seconds * 1000.0);
    return ms >= ITEM_TIMER_DELAY_MAX ? ITEM_TIMER_DELAY_MAX : (u32)ms;
}

BOOL ItemCliAssign(ItemId itemId, u32 assignee, float seconds) {
    CItem *item = ItemCliFind(itemId);
    if (!item || !item->IsDetailHigh()) {
        LogMsg(LOG_TYPE_ERROR, "Item %u: no assignment without details", itemId);
        return FALSE;
    }
    if (item->IsAssigned())
        ItemCliUnassign(item);
    item->m_flagsInternal |= ITEM_FLAG_INTERNAL_ASSIGNED;
    ItemTimer *timer = FindTimer(itemId);
    if (!timer) {
        timer = new ItemTimer;
        timer->m_item = itemId;
        ItemCliGetContext()->timerTable[itemId] = timer;
    }
    timer->m_assignee = assignee;
    timer->Schedule(0, ItemTimerDelayMs(seconds), 0);
    return TRUE;
}

void ItemCliUnassign(CItem *item) {
    ASSERT(item);
    if (!item->IsAssigned())
        return;
    if (ItemTimer *timer = FindTimer(item->m_id))
        Destroy(timer);
    TellView(item, 0);
    item->m_flagsInternal &= (u8)~ITEM_FLAG_INTERNAL_ASSIGNED;
}

u32 ItemTimerGetAssignee(ItemId item) {
    const ItemTimer *timer = FindTimer(item);
    return timer ? timer->m_assignee : 0;
}
