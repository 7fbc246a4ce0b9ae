// Debug views: a device in debug mode 2 to 5 holds one; while it does, every submodel that can be
// lit is lit, and in modes 2 and 3 every clear becomes a colour clear with a marker colour.
#pragma once

#include "Base/Rtl/Handle.h"

class CIGrDebugView : public CRefObj {
public:
    explicit CIGrDebugView(u32 clearOverride) : m_clearOverride(clearOverride) {}
    // Turns a clear into a colour clear with the marker colour when this view asks for it.
    void ApplyClear(u32 *flags, u32 *color) const;

    u32 m_clearOverride;
};

constexpr u32 GR_DEBUG_CLEAR_COLOR = 0x00000080;

// The view for a mode (NULL for 0, 1 and above 5) with one reference; in every case switches the
// back end's performance overlay on for mode 1 and off otherwise.
CIGrDebugView *GrDebugCreate(u32 mode);
