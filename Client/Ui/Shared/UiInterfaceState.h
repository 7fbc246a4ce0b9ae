// The page chain of a multi-page screen (wizards, the store): the current page and, per page,
// where "Next" leads and where "Back" returns. A screen numbers its pages 0..count-1; the chain
// keeps only the current page and the links, the screen decides what each page shows.
//
// Misuse (a page out of range, a page linked to itself, Next or Back over a missing link) is a
// fatal assertion: the callers enable their Next and Back buttons only while the link exists.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

class UiInterfaceState {
public:
    UiInterfaceState(u32 stateCount, u32 initialState);

    u32 GetState() const { return m_state; }
    // The current page's links; -1 when there is none.
    i32 GetNextState() const;
    i32 GetPrevState() const;

    // Puts newState in the current page's place: Back from it leads where Back led before, and
    // the page before now leads to it. FALSE, changing nothing, when it is the current page.
    BOOL GoTo(u32 newState);
    // Where Next leads from the current page; -1 ends the wizard there. Link targets are states
    // or -1 (none) and are checked only when followed.
    void SetNext(u32 toState);
    void SetNextOf(u32 fromState, u32 toState);
    void SetPrevOf(u32 fromState, u32 toState);
    // A jump that leaves every link alone (start-up, a reset).
    void SetState(u32 newState);

    // Follow the prev link; the links stay as they are.
    u32 Back();
    // Follow the next link, recording the page left as the new page's prev.
    u32 Next();

    BOOL ValidateState(u32 state) const { return state < m_links.Count(); }

private:
    struct Link {
        i32 next;
        i32 prev;
    };
    u32 m_state;
    TArray<Link> m_links;
};
