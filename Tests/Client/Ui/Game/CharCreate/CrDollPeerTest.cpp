// The preview doll end to end: the loopback realm's charcreate scenario gives the starting items,
// the realm's file listener holds their model files back, the real file client asks for them;
// the doll shows the download icons and no items until the listener's hold is released, then the
// items reach the preview and the icons go. Every wait is on the realm or the file client, bounded.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Base/Os/ExeTestSeam.h"
#include "Client/Char/CharCli.h"
#include "Client/Download/Download.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "Client/Ui/Game/CharCreate/CrAppearanceDoll.h"
#include "Client/Ui/Game/CharCreate/CrContext.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/UiPregame.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Frame/FrameHandlers.h"
#include "Net/FileCli/FcCli.h"
#include "Tests/Client/Net/Cli/VcPeerFixture.h"
#include "Tests/FrameTestHost.h"

extern char **environ;

namespace cr_doll_peer_test {

// The scenario's starting items: ids 101..105, model base ids 0x1000 + id, equipment slots 2..6.
constexpr u32 kFirstItem = 101, kItems = 5;
// The listener's file ids of those models.
constexpr u32 kServedFile = 0x11000;

u16 FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(s, reinterpret_cast<sockaddr *>(&addr), &len);
    close(s);
    return ntohs(addr.sin_port);
}

class CrDollPeer : public vc_peer::VcAuthPeer {
protected:
    void SetUp() override {
        m_content = m_dir.File("content");
        MakeContent();
        const std::string ports = std::to_string(FreePort()) + "," + std::to_string(FreePort());
        // Game information: player 3; the scenario binds that player to its preview agent.
        const std::string script = m_dir.File("script.jsonl");
        std::ofstream(script) << "{\"id\": 408, \"fields\": [3, 5, 0, 0, 0, 0], \"at_ms\": 0}\n";
        m_serveOptions = {"--agent-script", script, "--scenario", "charcreate player=3", "--file-content", m_content,
                          "--file-listen", "127.0.0.1:" + ports};
        setenv("VY_FILE_SERVERS", ("127.0.0.1:" + ports.substr(0, ports.find(','))).c_str(), 1);
        setenv("VY_FILE_PORTS", ports.c_str(), 1);
        m_archivePath = TestU16(m_dir.File("local.dat"));
        m_archive = FileOpenArchive(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        FileSetDefaultArchive(m_archive);
        VcAuthPeer::SetUp();
        PrefResetForTest();
        PrefInitialize();
        m_frames.Start();
        DownloadResetForTest();
        DownloadSetFcProcsForTest(nullptr);
        DownloadSetEnabled(TRUE);
        FcSetArchive(m_archive, FALSE);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->msgId == UI_MSG_CHAR_CREATE_START)
                m_started = true;
            if (hdr->frameId == m_preview && hdr->msgId == PREGAME_MSG_SET_CREATE_OPTION && data) {
                const u32 *option = static_cast<const u32 *>(data);
                if (option[1] < 9)
                    m_shown[option[1]] = option[0];
            }
            return 0;
        };
        m_parent = FrameCreate(0, 0, 0, FrameTestProc, nullptr, nullptr);
        m_preview = FrameCreate(0, 0, 1, FrameTestProc, nullptr, nullptr);
        FrameRegisterMsg(m_parent, UI_MSG_CHAR_CREATE_START);
        MissionCliStart();
    }
    void TearDown() override {
        if (m_root)
            FrameDestroy(m_root);
        FrameDestroy(m_parent);
        FrameDestroy(m_preview);
        MissionCliStop();
        m_frames.Stop();
        FcShutdown();
        DownloadResetForTest();
        VcAuthPeer::TearDown();
        unsetenv("VY_FILE_SERVERS");
        unsetenv("VY_FILE_PORTS");
        PrefResetForTest();
        HandleClose(m_archive);
        ExeFileWaitClosedForTest(m_archivePath.c_str());
    }
    // The listener's content: each starting item's model file as a few stored bytes, and their
    // dependency list.
    void MakeContent() {
        // Each file's current version lies above its base id (the id the item names).
        const std::string code =
            "import sys; sys.path.insert(0, sys.argv[2]); import content; ids = range(0x1065, 0x106a);"
            "listing = content.dependency_list([(i + 0x10000, i, []) for i in ids]); c = content.Catalog(sys.argv[1], 0x2001, 0x1006);"
            "[c.add_stored(i + 0x10000, i, b'model %d' % i) for i in ids]; c.add_stored(0x2001, 0x1001, listing); c.save()";
        const std::string tools = TestDataPath("../..") + "/Tools/content";
        const char *argv[] = {"/usr/bin/python3", "-c", code.c_str(), m_content.c_str(), tools.c_str(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ), 0);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    static void Tick() {
        FrameTestStep(16);
        DownloadFlush();
    }
    // The realm's messages handled and the frames stepped until done (20 s at most); between
    // steps, the file client's threads or the realm get their turn.
    bool Pump(const std::function<bool()> &done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        u64 seen = ExeActivityGetForTest();
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            Tick();
            VcFlushMessages(0);
            std::unique_lock<std::mutex> lock(vc_peer::s_lock);
            if (!vc_peer::s_wake.wait_for(lock, std::chrono::milliseconds(10),
                                          [] { return !vc_peer::s_queue.empty(); })) {
                lock.unlock();
                seen = ExeActivityWaitForTest(seen, 10);
                continue;
            }
            vc_peer::Posted p = std::move(vc_peer::s_queue.front());
            vc_peer::s_queue.pop_front();
            lock.unlock();
            VcSrvHandleMessage(p.id, p.data.data(), (u32)p.data.size());
        }
        return true;
    }
    FrameId Doll() const { return FrameGetChild(m_root, CHAR_CREATE_CHILD_DOLL); }
    unsigned Icons() const {
        return CrDownloadEntriesForTest(FrameGetChild(Doll(), CR_DOLL_CHILD_DOWNLOAD), nullptr, nullptr, 0);
    }

    std::string m_content;
    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
    FrameTestSystem m_frames;
    FrameId m_parent = 0, m_preview = 0, m_root = 0;
    bool m_started = false;
    u32 m_shown[9] = {};
};

TEST_F(CrDollPeer, HeldItemFilesShowIconsUntilTheListenerReleasesThem) {
    for (u32 i = 0; i < kItems; ++i)
        ASSERT_EQ(Command("file 127.0.0.1 hold " + std::to_string(kServedFile + kFirstItem + i)), "ok");
    u32 ticket = 0;
    ExeAddr addr;
    Play(&ticket, &addr);
    VcConnectGameServer(ticket, 0, &addr, 0, 0, 0);
    ASSERT_TRUE(Pump([this] { return m_started && CharCliAgentGetControlled() != 0; }));
    CharCreateParam param = {FALSE, m_preview};
    m_root = FrameCreate(m_parent, 0, 3, CharCreateProc, &param, nullptr);
    CrContext *cr = CharCreateGetContext(m_root);
    ASSERT_NE(cr, nullptr);
    cr->SetFlags(CR_FLAG_SHOW_HEAD);
    cr->SetState(4);
    // Every starting item waits with its icon; the listener has their requests and keeps them.
    ASSERT_TRUE(Pump([this] { return CrAppearanceDollWaitingForTest(Doll()) == 0x7Cu; }));
    EXPECT_EQ(Icons(), kItems);
    ASSERT_TRUE(TraceHas("file@127.0.0.1 0x03 ")) << Trace();
    for (u32 e = 2; e < 7; ++e)
        EXPECT_EQ(m_shown[e], 0u) << "slot " << e;
    for (unsigned i = 0; i < 10; ++i)
        Tick();
    EXPECT_EQ(CrAppearanceDollWaitingForTest(Doll()), 0x7Cu);

    ASSERT_EQ(Command("file 127.0.0.1 hold 0"), "ok");
    ASSERT_TRUE(Pump([this] { return CrAppearanceDollWaitingForTest(Doll()) == 0; })) << Trace();
    EXPECT_EQ(Icons(), 0u);
    for (u32 e = 2; e < 7; ++e)
        EXPECT_NE(m_shown[e], 0u) << "slot " << e;
}

}  // namespace cr_doll_peer_test
