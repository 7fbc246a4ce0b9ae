#include "Client/Ui/Game/GmApi.h"

float GmTextGetDisplayTime(const char16_t *) {
    return 1.0f;
}
unsigned GmMissionGetMapKind(unsigned) {
    return 0;
}
unsigned GmItemGetUnlockKindText(unsigned, u32) {
    return 100298;
}
BOOL GmKeyActionIsDown() {
    return 0;
}
