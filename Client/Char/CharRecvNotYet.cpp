// Message groups whose handling has not landed: each answers false, so the dispatch writes the
// record's debug line (CharCliRecvFields). A group's own file replaces its function here.
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharMsgInt.h"

bool CharCliRecvAgentMsg(const CharMsgReader &) {
    return false;
}

// ---

bool CharCliRecvEventMsg(const CharMsgReader &) {
    return false;
}
