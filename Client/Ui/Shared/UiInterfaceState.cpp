// The assertions are written so that their texts name the failing check exactly.
#include "Client/Ui/Shared/UiInterfaceState.h"

// Moves a current page number along one next/prev pair per page, both -1 at first. The moves write
// links through SetNextOf and SetPrevOf, which range-check only the page being changed and reject
// a self-link. A -1 cast to u32 becomes 0xFFFFFFFF, which fails ValidateState, so following a
// missing link asserts.
UiInterfaceState::UiInterfaceState(u32 stateCount, u32 initialState) {
    m_links.SetCount(stateCount);
    for (Link &link : m_links)
        link = {-1, -1};
    const u32 newState = initialState;
    ASSERT(ValidateState(newState));
    m_state = newState;
}

i32 UiInterfaceState::GetNextState() const {
    const u32 fromState = m_state;
    ASSERT(ValidateState(fromState));
    return m_links[fromState].next;
}

i32 UiInterfaceState::GetPrevState() const {
    const u32 fromState = m_state;
    ASSERT(ValidateState(fromState));
    return m_links[fromState].prev;
}

BOOL UiInterfaceState::GoTo(u32 newState) {
    if (newState == m_state)
        return FALSE;
    const u32 prev = (u32)GetPrevState();
    // Going from 1 to 2 with prev 0 makes 0 lead to 2 and 2 lead back to 0; page 1 keeps its own
    // links. Without a prev, only the new page's -1 is written.
    if (ValidateState(prev))
        SetNextOf(prev, newState);
    SetPrevOf(newState, prev);
    m_state = newState;
    return TRUE;
}

void UiInterfaceState::SetNext(u32 toState) {
    SetNextOf(m_state, toState);
}

void UiInterfaceState::SetNextOf(u32 fromState, u32 toState) {
    ASSERT(ValidateState(fromState));
    ASSERT(fromState != toState);
    m_links[fromState].next = (i32)toState;
}

void UiInterfaceState::SetPrevOf(u32 fromState, u32 toState) {
    ASSERT(ValidateState(fromState));
    ASSERT(fromState != toState);
    m_links[fromState].prev = (i32)toState;
}

void UiInterfaceState::SetState(u32 newState) {
    ASSERT(ValidateState(newState));
    m_state = newState;
}

u32 UiInterfaceState::Back() {
    const u32 newState = (u32)GetPrevState();
    ASSERT(ValidateState(newState));
    m_state = newState;
    return newState;
}

u32 UiInterfaceState::Next() {
    const u32 newState = (u32)GetNextState();
    // Must precede the change of m_state, which still names the page being left; its assertion
    // also catches a missing next link.
    SetPrevOf(newState, m_state);
    m_state = newState;
    return newState;
}
