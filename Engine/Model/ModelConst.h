// Counts the model module shares with the game's constant tables, which include only this header.
#pragma once

// Blit texture slots of an instance.
constexpr unsigned MODEL_NUM_TEX_BLITIDS = 6;
