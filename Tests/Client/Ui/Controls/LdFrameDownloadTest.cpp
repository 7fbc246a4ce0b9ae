// The load screen end to end: a game frame opens it on a game connection, the real file client
// fetches the missing manifest files from the test peer on loopback (slowed by the peer's rate
// knob), the screen shows the progress texts while they arrive, and the game's finish message,
// sent once the manifest is complete, fades the screen out and destroys it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Base/Os/Exe.h"
#include "Base/Os/ExeTestSeam.h"
#include "Client/Download/Download.h"
#include "Client/Ui/Controls/LdFrame.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"
#include "Net/FileCli/FcCli.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

extern char **environ;

namespace {

// Broadcast when a game connection starts: {mapId, showMapView, trackDownload}.
constexpr u32 UI_MSG_GAME_CONNECT_START = 0x1000010F;
// Files of manifest 1 the peer serves, and its bytes per second: some seconds of arrivals (the
// realm's player figures' textures are in manifest 1 too, about 470 KB in all).
constexpr unsigned kPeerFiles = 6;
constexpr unsigned kPeerRate = 48000;
constexpr u32 kWaitMs = 60000;

// The game frame as the shell has it: the load frame is its child 0, made on a game connection.
int TestGameProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == UI_MSG_GAME_CONNECT_START) {
        const u32 *words = static_cast<const u32 *>(data);
        LdCreateParam param = {words[0], words[1], words[2]};
        const FrameId ld = FrameCreate(hdr->frameId, FRAME_STYLE_FILL_PARENT, 0, LdFrameProc, &param, nullptr);
        FrameSetLayer(ld, 0);
        return 1;
    }
    return FrameDefProc(hdr, data, result);
}

std::u16string Coded(FrameId text) {
    TArray<char16_t> coded;
    CtlTextGetCodedText(text, &coded);
    return std::u16string(coded.Ptr());
}

bool StartsWith(const std::u16string &text, const char16_t *prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool s_manifestDone;

class LdFrameDownloadTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        StartPeer();
        m_archivePath = TestU16(m_dir.File("local.dat"));
        m_archive = FileOpenArchive(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
        FrameLoadFormFile(TestU16(std::string(VY_SOURCE_DIR) + "/Content/Forms/Forms.txt").c_str());
        MissionCliSetTransferKey(nullptr);
        // The real file client on this context, reaching the peer through the settings.
        DownloadResetForTest();
        DownloadSetFcProcsForTest(nullptr);
        DownloadSetEnabled(TRUE);
        FcSetArchive(m_archive, FALSE);
        m_fcStarted = true;
        m_game = Place(FrameCreate(0, 0, 0, TestGameProc, nullptr, nullptr), 0, 0, 1024, 768);
    }
    void TearDown() override {
        FrameShutdown();
        if (m_fcStarted)
            FcShutdown();
        DownloadResetForTest();
        MissionCliSetTransferKey(nullptr);
        TextReleaseBuffers();
        StopPeer();
        if (m_archive) {
            PropContextSet(nullptr);
            HandleClose(m_archive);
            PropContextSet(Context());
            ExeFileWaitClosedForTest(m_archivePath.c_str());
        }
        CtlTestHost::TearDown();
    }

    // Starts Tests/Tools/rated_peer.py and takes its two settings into the environment.
    void StartPeer() {
        int in[2], out[2];
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        const std::string script = TestDataPath("../Tools/rated_peer.py"), folder = m_dir.File("peer");
        const std::string files = std::to_string(kPeerFiles), rate = std::to_string(kPeerRate);
        mkdir(folder.c_str(), 0700);
        const char *argv[] = {"/usr/bin/python3", script.c_str(), folder.c_str(), files.c_str(), rate.c_str(),
                              nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const int rc = posix_spawn(&m_peer, argv[0], &actions, nullptr, (char **)argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_peerIn = in[1];
        if (rc != 0)
            m_peer = 0;
        ASSERT_EQ(rc, 0);
        std::string text;
        char buf[256];
        ssize_t got;
        while (std::count(text.begin(), text.end(), '\n') < 2 && (got = read(out[0], buf, sizeof(buf))) > 0)
            text.append(buf, (size_t)got);
        close(out[0]);
        unsigned settings = 0;
        for (size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
            const std::string line = text.substr(start, nl - start);
            const size_t eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
            ++settings;
        }
        ASSERT_EQ(settings, 2u) << text;
    }
    void StopPeer() {
        unsetenv("VY_FILE_SERVERS");
        unsetenv("VY_FILE_PORTS");
        if (m_peerIn >= 0)
            close(m_peerIn);
        m_peerIn = -1;
        if (m_peer > 0) {
            int status = 0;
            waitpid(m_peer, &status, 0);
            m_peer = 0;
        }
    }

    // Loop steps until done() holds, at most kWaitMs of real time; after each, see() looks at
    // the screen. The files arrive at the peer's rate, on the real clock: between steps the loop
    // waits for the file client's threads (a socket notification, a timer, a file operation) to
    // have done something since the step before.
    bool StepUntil(const std::function<bool()> &done, const std::function<void()> &see) {
        const u32 start = ExeTimeGetMs();
        u64 seen = ExeActivityGetForTest();
        while (!done()) {
            if (ExeTimeGetMs() - start > kWaitMs)
                return false;
            Tick(16);
            see();
            seen = ExeActivityWaitForTest(seen, 1000);
        }
        return true;
    }

    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
    bool m_fcStarted = false;
    FrameId m_game = 0;
    pid_t m_peer = 0;
    int m_peerIn = -1;
};

TEST_F(LdFrameDownloadTest, ShowsProgressWhileFilesArriveAndFadesOnFinish) {
    const u32 connect[3] = {0, 0, 0};
    FrameSendMsg(m_game, UI_MSG_GAME_CONNECT_START, const_cast<u32 *>(connect), nullptr);
    const FrameId ld = FrameGetChild(m_game, 0);
    ASSERT_NE(ld, 0u);
    ASSERT_EQ(LdGetFrame(), ld);
    const FrameId status = FrameGetChild(ld, LD_CHILD_STATUS), filesLeft = FrameGetChild(ld, LD_CHILD_FILES_LEFT);
    const FrameId bar = FrameGetChild(ld, LD_CHILD_PROGRESS);

    // The game finishes once every manifest file is stored.
    s_manifestDone = false;
    DownloadWhenDone([] { s_manifestDone = true; }, TRUE);
    ASSERT_FALSE(s_manifestDone) << "the manifest was complete before the peer served it";

    const std::u16string kB = TextEncodeId(681), MB = TextEncodeId(682);
    const std::u16string files = TextEncodeId(686);
    std::set<std::u16string> transfers;   // the transfer texts shown (bytes and rate move)
    std::set<std::u16string> remaining;   // the remaining-files texts shown beside them
    u32 barMax = 0;
    auto see = [&] {
        const std::u16string statusText = Coded(status), filesText = Coded(filesLeft);
        if (!StartsWith(statusText, kB.c_str()) && !StartsWith(statusText, MB.c_str()))
            return;
        transfers.insert(statusText);
        if (StartsWith(filesText, files.c_str()) && filesText.size() > files.size())
            remaining.insert(filesText);
        barMax = std::max(barMax, CtlProgressGetCurrent(bar));
    };
    ASSERT_TRUE(StepUntil([] { return s_manifestDone; }, see)) << "the manifest never completed";

    // The transfer was followed as it went, with the files still to come beside it.
    EXPECT_GE(transfers.size(), 2u);
    EXPECT_GE(remaining.size(), 1u);
    EXPECT_GT(barMax, 0u);
    FileCliProgress progress = {};
    FcGetProgress(&progress);
    EXPECT_EQ(progress.bloatIndex, progress.indexTotal);
    EXPECT_GE(progress.indexTotal, kPeerFiles);

    // Finish: the screen fades on frame time and is gone after 1.5 s of it.
    FrameSendMsg(ld, LD_MSG_FINISH, nullptr, nullptr);
    float lastOpacity = 1.0f;
    unsigned ticks = 0;
    while (FrameIsValid(ld) && ticks < 200) {
        const float opacity = FrameGetOpacity(ld);
        EXPECT_LE(opacity, lastOpacity);
        lastOpacity = opacity;
        Tick(10);
        ++ticks;
    }
    EXPECT_FALSE(FrameIsValid(ld));
    EXPECT_EQ(LdGetFrame(), 0u);
    EXPECT_GE(ticks, 145u);
    EXPECT_LE(ticks, 170u);
    EXPECT_FALSE(DownloadIsLoadingScreenActive());
}

}  // namespace
