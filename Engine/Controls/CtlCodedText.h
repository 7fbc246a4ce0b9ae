// The text of a control: the coded text with its terminator and, once decoded, the decoded text
// behind it in the same array; or a literal text alone (start 0). Shared by the button-like controls.
#pragma once

#include <algorithm>

#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"

struct CtlCodedText {
    static constexpr u32 kMissing = 0xFFFFFFFFu;

    CtlCodedText() { text.SetGrowStep(128); }

    bool IsEmpty() const { return text.Count() == 0; }
    bool IsShown() const { return text.Count() && start != kMissing; }
    bool IsCoded() const { return text.Count() && start != 0; }
    // The shown text, or null while there is none.
    const char16_t *Shown() const { return IsShown() ? text.Ptr() + start : nullptr; }
    const char16_t *ShownOrEmpty() const { return IsShown() ? text.Ptr() + start : u""; }

    void Clear() {
        text.SetCount(0);
        start = kMissing;
    }
    // Stores the coded text and asks for its decoding.
    void SetCoded(FrameId frameId, const char16_t *coded, u32 value = 0) {
        Assign(&text, coded);
        Decode(frameId, value);
    }
    // maxChars caps the units kept (the terminator not counted).
    void SetLiteral(const char16_t *literal, u32 maxChars = 0xFFFFFFFFu) {
        const u32 length = std::min<u32>(StrLen(literal), maxChars);
        text.SetCount(0);
        text.AddN(literal, length);
        text.Add(0);
        start = 0;
    }
    // Takes a decode that is awaited: one arriving after a literal text or another decode would
    // replace what is shown. False when it was not taken.
    bool TakeDecoded(const FrameMsgTextDecoded *msg) {
        if (start != kMissing || !text.Count())
            return false;
        start = text.Count();
        text.AddN(msg->text, StrLen(msg->text) + 1);
        return true;
    }
    // A coded text goes back to pending and is decoded again; false for a literal text or none.
    bool Redecode(FrameId frameId, u32 value) {
        if (!IsCoded())
            return false;
        if (start != kMissing)
            text.SetCountFewer(start);
        Decode(frameId, value);
        return true;
    }
    static void Assign(TArray<char16_t> *out, const char16_t *s) {
        out->SetCount(0);
        out->AddN(s, StrLen(s) + 1);
    }

    TArray<char16_t> text;
    u32 start = kMissing;

private:
    void Decode(FrameId frameId, u32 value) {
        start = kMissing;
        FrameDecodeText(frameId, text.Ptr(), value);
    }
};
