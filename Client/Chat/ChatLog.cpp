#include "Client/Chat/Chat.h"

void ChatInit() {}
void ChatClear() {}
BOOL ChatLogAddText(const char16_t *, unsigned) {
    return 0;
}
const char16_t *ChatLogEnum(unsigned *, unsigned *channel, u64 *time) {
    *channel = COMM_TYPES;
    *time = 0;
    return nullptr;
}
BOOL ChatIsChannelHidden(unsigned) {
    return 0;
}
unsigned ChatGetChannelPrefId(unsigned) {
    return 94;
}
BOOL ChatIsLanguageValid(u32 value) {
    return value != 7;
}
void ChatLogHoldWhispers() {}
void ChatLogReleaseWhispers() {}
void ChatLogDump() {}
void ChatCopyName(char16_t *dst, const char16_t *, unsigned) {
    dst[0] = 0;
}
BOOL ChatFilterText(char16_t *, unsigned) {
    return 0;
}
