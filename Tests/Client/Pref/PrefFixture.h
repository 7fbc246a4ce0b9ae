// The preferences on a fresh temporary archive made the default, in a context whose clock and
// timers the test steps by hand.
#pragma once

#include <string>
#include <vector>

#include "Base/Event/EvtContext.h"
#include "Base/File/File.h"
#include "Base/Rtl/Time.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefTable.h"
#include "Engine/Frame/Frame.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

class PrefFixture : public PropContextTest {
protected:
    void SetUp() override {
        // The default archive is set on a thread without an event context.
        OpenArchive();
        PropContextTest::SetUp();
        PrefResetForTest();
        Log() = {};
        PrefSetCharacterSend(RecordCharacter);
        // The account record goes to the authentication client; without a network its stores end
        // at once with "no connection", which the counter sees.
        VcAuthResetForTest();
        VcSetAuthServer(u"127.0.0.1:9");
        VcSetAuthDataStateForTest(0, 0, nullptr);
        s_authStores = 0;
        VcSetPostProcForTest(CountAuthStores);
        ParamSetFlag(PARAM_PREFRESETLOCAL, 0);
        TimeEnableContextClocks();
        TimeSetContextClock(TIME_FILETIME_2001, 1000);
        m_event = (EventContext *)PropGetSlot(PROP_SLOT_EVENT);
        ASSERT_NE(m_event, nullptr);
        m_event->clock = 1000;
    }
    void TearDown() override {
        TimeResetModeForTest();
        PrefResetForTest();
        VcSetPostProcForTest(nullptr);
        VcAuthResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 0);
        PropContextTest::TearDown();
        CloseArchive();
    }
    void OpenArchive() {
        m_path = TestU16(m_dir.File("prefs.dat"));
        m_archive = FileOpenArchive(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        FileSetDefaultArchive(m_archive);
    }
    void CloseArchive() {
        if (!m_archive)
            return;
        HandleClose(m_archive);
        m_archive = nullptr;
        ExeFileWaitClosedForTest(m_path.c_str());
    }
    // Moves the context clock on and runs the timers that are due.
    void Advance(u32 ms) {
        TimeAdvanceContextClock(ms);
        m_event->clock += ms;
        EventRunTimers(m_event);
    }
    // File 3 as text ("" when absent).
    static std::u16string LocalFile() {
        HFile file = FileOpenArchiveFile(PREF_LOCAL_FILE_ID, FILE_OPEN_READ, nullptr);
        if (!file)
            return u"";
        unsigned bytes;
        const char16_t *text = (const char16_t *)FileRead(file, &bytes);
        std::u16string out(text, bytes / 2);
        FileReleaseData(file, text);
        HandleClose(file);
        return out;
    }
    static void DeleteLocalFile() { FileArchiveDelete(nullptr, PREF_LOCAL_FILE_ID); }
    // What the character client was given.
    struct CharacterLog {
        unsigned charCalls = 0;
        std::vector<u8> charData;
    };
    static CharacterLog &Log() {
        static CharacterLog s_log;
        return s_log;
    }
    static void RecordCharacter(unsigned bytes, const void *data) {
        ++Log().charCalls;
        Log().charData.assign((const u8 *)data, (const u8 *)data + bytes);
    }
    // The frame system's key remap table, which the preferences set.
    static std::vector<u32> Remap() {
        std::vector<u32> table(FRAME_KEYS);
        FrameKeyGetRemapTable(FRAME_KEYS, table.data());
        return table;
    }
    static BOOL CountAuthStores(u32 msgId, const void *, u32) {
        s_authStores += msgId == VC_MSG_AUTH_DATA;
        return TRUE;
    }
    // Account records handed to the authentication client, and the last one.
    static unsigned AuthStores() { return s_authStores; }
    static TArray<u8> AuthData() {
        TArray<u8> data;
        VcGetAuthData(&data);
        return data;
    }

    static inline unsigned s_authStores = 0;

    CTestDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
    EventContext *m_event = nullptr;
};
