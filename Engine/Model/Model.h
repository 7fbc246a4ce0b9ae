// Model instances: a drawable, animated placement of a model file's shared data.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Os/OsTypes.h"

DECLARE_HANDLE(HModel);

// Instance flags. The creation flags argument is stored in this word: the low bits are options.
enum : u32 {
    MODEL_FLAG_NO_SLOT_TEXTURES  = 0x1,
    MODEL_FLAG_NO_IMPOSTOR       = 0x2,
    MODEL_FLAG_NO_SEQ_SOUNDS     = 0x4,
    MODEL_FLAG_SOUND_ALT         = 0x8,
    MODEL_FLAG_FULL_DETAIL       = 0x10,
    MODEL_FLAG_SHOWN             = 0x20,
    MODEL_FLAG_EFFECT_BONES      = 0x400,
    MODEL_FLAG_LINK_OPACITY      = 0x2000,
    MODEL_FLAG_LINK_SEQUENCES    = 0x4000,
    MODEL_FLAG_LINK_DETACHED     = 0x8000,
    MODEL_FLAG_BLENDING          = 0x10000,
    MODEL_FLAG_ORIENTED          = 0x20000,
    MODEL_FLAG_ANIMATED          = 0x40000,
    MODEL_FLAG_LINK_TRANSIENT    = 0x80000,
    MODEL_FLAG_EMITTERS_STOPPED  = 0x100000,
    MODEL_FLAG_LINK_ALWAYS       = 0x200000,
    MODEL_FLAG_SOUNDS            = 0x400000,
    MODEL_FLAG_LINKED            = 0x800000,
    MODEL_FLAG_LOADED            = 0x1000000,
    MODEL_FLAG_POSED             = 0x2000000,
    MODEL_FLAG_DIRTY             = 0x4000000,
    MODEL_FLAG_IMPOSTOR          = 0x8000000,
    MODEL_FLAG_PARTICLES         = 0x10000000,
    MODEL_FLAG_COLOR_DIRTY       = 0x20000000,
    MODEL_FLAG_COLOR_ANIM        = 0x40000000,
    MODEL_FLAG_CONST_ANIM        = 0x80000000,
};
