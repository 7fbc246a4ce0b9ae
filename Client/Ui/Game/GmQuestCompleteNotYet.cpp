/*
 * Gives each bar half the height a 1.85:1 picture leaves free, held between a sixteenth and a
 * quarter of the view.
 */
#include "Client/Ui/Game/GmQuestCompleteNotYet.h"

#include <algorithm>

float GmCinematicBarHeight(float width, float height) {
    return std::max(std::min(height - width / 1.85f, height / 2), height / 8) / 2;
}
