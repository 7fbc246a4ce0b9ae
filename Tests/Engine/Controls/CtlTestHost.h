// The frame test host for controls that show text: text style 0 with a colour, English strings
// from a file that never appears (so decodes stay pending and come only from the test), a coded
// text of string id 1 and a 1000 x 700 recording parent.
#pragma once

#include <string>

#include "Engine/Frame/FramePriv.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextContext.h"
#include "Engine/Text/TextDecode.h"
#include "Tests/FrameTestHost.h"
#include "Tests/TestSupport.h"

inline void CtlTestNoDownload(unsigned) {}

// A notification a control sent: its code and its data word.
struct CtlTestNote {
    u32 id;
    uintptr_t data;
    bool operator==(const CtlTestNote &) const = default;
};

class CtlTestHost : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        FrameTextStyleSet(0, 0, 0, 0xFFF0F0F0u, u"Body");
        TextSetDownloadProc(CtlTestNoDownload, 4);
        const std::u16string path = TestU16(m_dir.File("en"));
        const char16_t *paths[] = {path.c_str()};
        TextSetLanguageFiles(LANGUAGE_ENGLISH, 1, paths);
        TextSetLanguage(LANGUAGE_ENGLISH);
        m_coded = TextEncodeId(1);
        m_parent = Place(Make(), 0, 0, 1000, 700);
    }
    void TearDown() override {
        TextReleaseBuffers();
        FrameTestHost::TearDown();
    }
    // The decode of a pending text arriving.
    static void Decoded(FrameId f, u32 value, const char16_t *text) {
        FrameMsgTextDecoded msg = {value, text};
        FrameDispatch(FrameIdGetObject(f), FRAME_MSG_TEXT_DECODED, &msg, nullptr);
    }

    CTestDir m_dir;
    std::u16string m_coded;
    FrameId m_parent = 0;
};
