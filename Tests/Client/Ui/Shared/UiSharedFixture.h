// The shell's helpers in a context with preferences on a temporary archive, the frame system on
// the recording device, an installation whose registry lives in a temporary folder, and one frame
// standing for the shell: it answers the UI state the test sets and records the web addresses
// and language changes broadcast to it.
#pragma once

#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "Base/Os/Install/Install.h"
#include "Base/Os/OsReg.h"
#include "Base/Rtl/Prop.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Shared/UiLanguage.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Tests/Client/Pref/PrefFixture.h"
#include "Tests/FrameTestHost.h"

class UiSharedFixture : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        setenv("XDG_CONFIG_HOME", m_dir.Path().c_str(), 1);
        unsetenv("LC_MESSAGES");
        SetSystemLanguage("C");
        InstallResetForTest();
        static const char *const kTexts[INSTALL_STRINGS] = {"Veyrmont"};
        static const u32 kGameId[4] = {1, 2, 3, 4};
        InstallInitialize(kTexts, kGameId);
        m_frames.Start();
        PrefInitialize();
        UiLanguageResetForTest();
        SetAccount(0, FALSE);
        MissionCliGetContext()->language = 18;
        m_state = UI_STATE_GAME;
        m_urls.clear();
        m_languageChanges.clear();
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *result) { return Shell(hdr, data, result); };
        m_shell = FrameCreate(0, 0, 0, FrameTestProc, nullptr, nullptr);
        FrameRegisterMsg(m_shell, UI_MSG_GET_UI_STATE);
        FrameRegisterMsg(m_shell, UI_MSG_OPEN_URL);
        FrameRegisterMsg(m_shell, FRAME_MSG_LANGUAGE_CHANGED);
    }
    void TearDown() override {
        SetAccount(0, FALSE);
        m_frames.Stop();
        UiLanguageResetForTest();
        InstallResetForTest();
        unsetenv("LC_ALL");
        PrefFixture::TearDown();
    }

    // The "Territory" value of the installation (-1: none).
    void SetInstallTerritory(int territory) {
        const std::u16string folder = std::u16string(u"Software\\Marrowin\\") + PropGetProductName();
        HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, folder.c_str(), KEY_READ | KEY_WRITE);
        if (territory < 0)
            OsRegDeleteValue(key, u"Territory");
        else
            OsRegSetDword(key, u"Territory", u32(territory));
        OsRegCloseKey(key);
    }
    static void SetAccount(int territory, BOOL gameMaster) {
        VcAuthAccount()->territory = u32(territory);
        u32 &flags = MissionCliGetContext()->playerFlags;
        flags = gameMaster ? flags | PLAYER_FLAG_GAME_MASTER : flags & ~u32(PLAYER_FLAG_GAME_MASTER);
    }
    // The locale the system's language is read from ("de_DE.UTF-8": German).
    static void SetSystemLanguage(const char *locale) { setenv("LC_ALL", locale, 1); }

    int Shell(const FrameMsgHdr *hdr, void *data, void *result) {
        if (hdr->frameId != m_shell)
            return 0;
        switch (hdr->msgId) {
        case UI_MSG_GET_UI_STATE:
            if (m_state != UI_STATE_NONE)
                *static_cast<int *>(result) = m_state;
            return 1;
        case UI_MSG_OPEN_URL:
            m_urls.push_back(static_cast<const UiUrlMsg *>(data)->url);
            return 1;
        case FRAME_MSG_LANGUAGE_CHANGED: {
            const auto *msg = static_cast<const FrameMsgLanguageChanged *>(data);
            m_languageChanges.emplace_back(msg->language, msg->flag);
            return 0;
        }
        default:
            return 0;
        }
    }

    FrameTestSystem m_frames;
    FrameId m_shell = 0;
    int m_state = UI_STATE_GAME;
    std::vector<std::string> m_urls;
    std::vector<std::pair<u32, u32>> m_languageChanges;  // language, temporary flag
};
