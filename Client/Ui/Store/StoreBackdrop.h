// The animated backdrop behind the store's pages: five animated models seen by a fixed camera over
// a coloured background, cross-faded by weights, and a flat textured panel. Colour and visible model
// follow the page state and the product category; the interface music follows the category. The
// store frame owns one and runs it from its frame messages.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Model/Model.h"

constexpr unsigned STORE_BACKDROP_MODELS = 5;
constexpr unsigned STORE_BACKDROP_STATES = 11;
// No category selected.
constexpr u32 STORE_CATEGORY_NONE = 100;

extern const u32 STORE_BACKDROP_MODEL_FILES[STORE_BACKDROP_MODELS];
constexpr u32 STORE_BACKDROP_PANEL_ART = 200556;
// The music of the store's default mode, also set when the store closes.
constexpr int STORE_MUSIC_DEFAULT = int(0xF1145736u);
constexpr int STORE_MUSIC_MODE = 4;
// The states whose panel starts below the frame's top, and by how much.
constexpr float STORE_BACKDROP_PANEL_DROP = 105;

struct StoreBackdrop {
    HModel models[STORE_BACKDROP_MODELS];
    MathSpring3d colour;                          // components 0..255
    MathSpring weights[STORE_BACKDROP_MODELS];
    HGrModel panel;
    TArray<HGrModel> renderList;                  // scratch of each render
};

// What StoreUpdateBackdrop aims at for a state and category.
struct StoreBackdropTarget {
    unsigned model;
    u8 rgb[3];
    bool setsMusic;
    int music;
};
StoreBackdropTarget StoreBackdropGetTarget(unsigned state, u32 category);

// The springs at rest at 0, no models, no panel.
void StoreBackdropInit(StoreBackdrop *backdrop);
// The five models (archive files STORE_BACKDROP_MODEL_FILES, flags 130).
void StoreBackdropCreateModels(StoreBackdrop *backdrop);
// Releases the panel and the models and sets the store's default music.
void StoreBackdropRelease(StoreBackdrop *backdrop);

// New targets for the page state (below STORE_BACKDROP_STATES) and the last selected category;
// sets the music mode of a category that has one.
void StoreUpdateBackdrop(StoreBackdrop *backdrop, unsigned state, u32 category);
// Moves the colour and weights by the smoothed seconds of an update tick.
void StoreBackdropAdvance(StoreBackdrop *backdrop, float seconds);
// Draws the backdrop from the frame's render callback.
void StoreBackdropRender(StoreBackdrop *backdrop, FrameId frameId, const FrameMsgRender *render);
// Rebuilds the panel on a paint of the frame's layer 0: none in states 7 and 8; in states 9 and
// 10 it starts STORE_BACKDROP_PANEL_DROP below the top.
void StoreBackdropPaint(StoreBackdrop *backdrop, unsigned state, const FrameMsgPaint *paint);
// The top of the panel below the frame's top in a state; negative when the state has no panel.
float StoreBackdropPanelOffset(unsigned state);
