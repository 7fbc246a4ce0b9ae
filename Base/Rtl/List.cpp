/*
 * Empties a list, or moves a run of nodes between two lists, by rewriting ring links without
 * allocating or copying nodes. Both operations treat a null previous link in the terminator as a
 * list not yet set up. Splice relinks only the ends of the run, so its cost does not grow with the
 * run's length.
 */
#include "Base/Rtl/List.h"

void CBaseList::UnlinkAll() {
    if (m_terminator.m_prevLink && m_linkOffset != LINK_OFFSET_UNINIT) {
        CBaseLink *link = m_terminator.NextLink(m_linkOffset);
        while (link != &m_terminator) {
            // Read before the reset, which overwrites the link's next pointer.
            CBaseLink *next = link->NextLink(m_linkOffset);
            link->InitUnlinked();
            link = next;
        }
    }
    InitTerminator();
}

// With source A B C D, afterNode A, endNode D and LIST_LINK_AFTER X in a list X Y, the source
// becomes A D and this list X B C Y.
void CBaseList::Splice(CBaseList *list, void *afterNode, void *endNode, unsigned linkType,
                       void *existingNode) {
    ASSERT(m_linkOffset != LINK_OFFSET_UNINIT);
    ASSERT(m_linkOffset == list->m_linkOffset);
    CBaseLink *sourceTerminator = &list->m_terminator;
    ASSERT(sourceTerminator != &m_terminator);
    if (!sourceTerminator->m_prevLink)
        return;  // never used: empty
    if (!m_terminator.m_prevLink)
        InitTerminator();

    CBaseLink *afterLink = afterNode ? LinkOf(afterNode) : sourceTerminator;
    CBaseLink *endLink = endNode ? LinkOf(endNode) : sourceTerminator;
    // Nothing lies between the bounds; this also covers an empty source, whose terminator is its
    // own predecessor.
    if (endLink->m_prevLink == afterLink)
        return;
    void *firstNode = afterLink->NextNode();
    ASSERT(firstNode);
    CBaseLink *firstLink = LinkOf(firstNode);
    CBaseLink *lastLink = endLink->m_prevLink;
    // Either endNode or the source terminator's tagged pointer; afterLink takes it over unchanged,
    // so the source ring stays closed.
    void *lastNextNode = lastLink->m_nextNode;
    ASSERT(lastNextNode);

    // The gap that receives the run: between prevLink and beforeLink.
    CBaseLink *prevLink;
    CBaseLink *beforeLink;
    switch (linkType) {
    case LIST_LINK_AFTER:
        prevLink = existingNode ? LinkOf(existingNode) : &m_terminator;
        beforeLink = prevLink->NextLink(m_linkOffset);
        break;
    case LIST_LINK_BEFORE:
        beforeLink = existingNode ? LinkOf(existingNode) : &m_terminator;
        prevLink = beforeLink->m_prevLink;
        break;
    default:
        FATAL("No valid case for switch variable 'linkType'");
    }
    ASSERT(firstLink != beforeLink);

    // Cut the run out of the source...
    afterLink->m_nextNode = lastNextNode;
    endLink->m_prevLink = afterLink;
    // ...and close it into the gap.
    lastLink->m_nextNode = prevLink->m_nextNode;
    beforeLink->m_prevLink = lastLink;
    // Must follow the copy into lastLink, or the run would link back to its own first node.
    prevLink->m_nextNode = firstNode;
    firstLink->m_prevLink = prevLink;
}
