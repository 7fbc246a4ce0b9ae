// The update step over a fake file client, its windows driven by a window script.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "Base/Os/Exe.h"
#include "Client/Const/Const.h"
#include "Base/Os/Install/Install.h"
#include "Client/Download/DnSeams.h"
#include "Client/Download/DnSplash.h"
#include "Client/Download/Download.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace {

struct Fake {
    EFileCliState programState = FILECLI_STATE_DONE;
    EFileCliState requestState = FILECLI_STATE_DONE;
    EFileCliState overall = FILECLI_STATE_CONNECTED;
    unsigned pendingTurns = 0;  // the request reads as pending this many times
    std::vector<std::string> calls;
};
Fake *s_fake;

const DownloadFcProcs s_fc = {
    [](const u32 *, unsigned count, unsigned flags) {
        s_fake->calls.push_back("request " + std::to_string(count) + " flags " + std::to_string(flags));
        return (u32)7;
    },
    [](u32) {},
    [](u32) {
        if (s_fake->pendingTurns) {
            --s_fake->pendingTurns;
            return FILECLI_STATE_CONNECTED;
        }
        return s_fake->requestState;
    },
    [](FileCliProgress *p) {
        *p = {};
        return s_fake->overall;
    },
    [](u32) {},
    []() { return (BOOL)FALSE; },
};

const DnUpdateProcs s_update = {
    [](u32 *id) {
        *id = 0x55;
        return s_fake->programState;
    },
    []() {
        s_fake->calls.push_back("program file");
        return (u32)9;
    },
    [](unsigned) {},
};

const char *const s_texts[INSTALL_STRINGS] = {"Veyrmont", "", "", "", "", "", "OK", "Cancel", "/opt", "",
                                               "", "", "", "", ""};
const u32 s_gameId[4] = {1, 2, 3, 4};

class DnSplash : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        InstallResetForTest();
        InstallInitialize(s_texts, s_gameId);
        DownloadResetForTest();
        s_fake = &m_fake;
        DownloadSetFcProcsForTest(&s_fc);
        DnSetUpdateProcsForTest(&s_update);
        DownloadSetEnabled(TRUE);
    }
    void TearDown() override {
        DnSplashDestroy();
        unsetenv("VY_WINDOW_SCRIPT");
        DnSetUpdateProcsForTest(nullptr);
        DownloadResetForTest();
        InstallResetForTest();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        PropContextTest::TearDown();
    }
    void Script(const std::string &text) {
        std::string path = m_dir.File("script.txt");
        TestWriteFile(path, text);
        setenv("VY_WINDOW_SCRIPT", path.c_str(), 1);
    }
    Fake m_fake;
    CTestDir m_dir;
};

TEST_F(DnSplash, UpToDateGoesStraightToManifestZero) {
    unsigned count = 0;
    ConstManifestGet(0, &count);
    const std::string files = "request " + std::to_string(count);
    m_fake.pendingTurns = 2;
    EXPECT_TRUE(DownloadRunUpdateSplash(FALSE, FALSE, FALSE, 0));
    // Self-update is off without a key: the program file is never asked for, no disc install.
    EXPECT_EQ(m_fake.calls, std::vector<std::string>({files + " flags 2"}));
    DnSplashDestroy();
    m_fake.calls.clear();
    // Building the content image asks for every file and does not start the client.
    EXPECT_FALSE(DownloadRunUpdateSplash(FALSE, TRUE, FALSE, 0));
    EXPECT_EQ(m_fake.calls, std::vector<std::string>({files + " flags 66"}));
}

TEST_F(DnSplash, NoServerShowsTheFailurePanelUntilOk) {
    m_fake.programState = FILECLI_STATE_CONNECT_FAILURE;
    Script("click 440 320\n");
    EXPECT_FALSE(DownloadRunUpdateSplash(FALSE, FALSE, FALSE, 0));
    EXPECT_TRUE(m_fake.calls.empty());
}

}  // namespace
