// The creation root against the loopback realm (Tools/TestServer) and its charcreate scenario on
// the game connection: from the creation start through a profession change and its dyes to the
// create request, a name the realm says is taken, the created character and its play request.
// Every wait is on the realm's answers, bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "Base/Event/EvtApi.h"
#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Base/Rtl/Str.h"
#include "Client/Char/CharCli.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "Client/Ui/Game/CharCreate/CrContext.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/UiScreen.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrameHandlers.h"
#include "Tests/Client/Net/Cli/VcPeerFixture.h"
#include "Tests/FrameTestHost.h"

namespace char_create_peer_test {

const char16_t *g_name = u"Bob";

// The name entry: always a valid name, the one the test gives.
int NameEntryProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    struct NameGet {
        u32 length;
        char16_t *buffer;
    };
    if (hdr->msgId == 72) {
        *static_cast<int *>(msgData) = 1;
        return 1;
    }
    if (hdr->msgId == 70) {
        auto *get = static_cast<NameGet *>(msgData);
        StrCopy(get->buffer, g_name, get->length);
        return 1;
    }
    return FrameDefProc(hdr, msgData, result);
}

constexpr u32 kPlayer = 3;

class CharCreatePeer : public vc_peer::VcAuthPeer {
protected:
    void SetUp() override {
        // Game information: player 3; the scenario binds that player to its preview agent.
        const std::string script = m_dir.File("script.jsonl");
        std::ofstream(script) << "{\"id\": 408, \"fields\": [3, 5, 0, 0, 0, 0], \"at_ms\": 0}\n";
        m_serveOptions = {"--agent-script", script, "--scenario", "charcreate taken=Taken player=3"};
        m_archivePath = TestU16(m_dir.File("prefs.dat"));
        m_archive = FileOpenArchive(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        FileSetDefaultArchive(m_archive);
        VcAuthPeer::SetUp();
        PrefResetForTest();
        PrefInitialize();
        m_frames.Start();
        m_screens = *UiScreenTableGet();
        UiScreenTable table = m_screens;
        table.uiNameCreatorProc = NameEntryProc;
        UiScreenTableSet(&table);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->msgId == UI_MSG_CHAR_CREATE_START)
                m_started = true;
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY)
                m_notices.push_back(static_cast<const FrameMsgNotify *>(data)->notifyId);
            return 0;
        };
        m_parent = FrameCreate(0, 0, 0, FrameTestProc, nullptr, nullptr);
        FrameRegisterMsg(m_parent, UI_MSG_CHAR_CREATE_START);
        MissionCliStart();
        g_name = u"Bob";
    }
    void TearDown() override {
        if (m_root)
            FrameDestroy(m_root);
        FrameDestroy(m_parent);
        MissionCliStop();
        m_frames.Stop();
        UiScreenTableSet(&m_screens);
        VcAuthPeer::TearDown();
        PrefResetForTest();
        HandleClose(m_archive);
        ExeFileWaitClosedForTest(m_archivePath.c_str());
    }
    // One loop step: the render tick the root runs the context's timers on.
    static void Tick() {
        FrameTestStep(16);
    }
    // Handles the realm's messages and steps the frames until done (20 s at most): a step at
    // least every 10 ms, as the loop would, so that the context's spacing of requests runs out.
    // The client messages that are not the network layer's own are kept.
    bool Pump(const std::function<bool()> &done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            Tick();
            VcFlushMessages(0);
            std::unique_lock<std::mutex> lock(vc_peer::s_lock);
            if (!vc_peer::s_wake.wait_for(lock, std::chrono::milliseconds(10),
                                          [] { return !vc_peer::s_queue.empty(); }))
                continue;
            vc_peer::Posted p = std::move(vc_peer::s_queue.front());
            vc_peer::s_queue.pop_front();
            lock.unlock();
            if (!VcSrvHandleMessage(p.id, p.data.data(), (u32)p.data.size()))
                m_kept.push_back(std::move(p));
        }
        return true;
    }
    bool Kept(u32 id) const {
        for (const vc_peer::Posted &p : m_kept)
            if (p.id == id)
                return true;
        return false;
    }
    FrameId Child(u32 id) const { return FrameGetChild(m_root, id); }
    void Click(u32 id) { FrameNotify(Child(id), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr); }

    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
    FrameTestSystem m_frames;
    UiScreenTable m_screens = {};
    FrameId m_parent = 0, m_root = 0;
    bool m_started = false;
    std::vector<u32> m_notices;
    std::vector<vc_peer::Posted> m_kept;
};

TEST_F(CharCreatePeer, FromTheCreationStartToPlayingTheNewCharacter) {
    u32 ticket = 0;
    ExeAddr addr;
    Play(&ticket, &addr);
    VcConnectGameServer(ticket, 0, &addr, 0, 0, 0);
    ASSERT_TRUE(Pump([this] { return m_started && CharCliAgentGetControlled() != 0; }));
    CharCreateParam param = {FALSE, 0};
    m_root = FrameCreate(m_parent, 0, 3, CharCreateProc, &param, nullptr);
    CrContext *cr = CharCreateGetContext(m_root);
    ASSERT_NE(cr, nullptr);
    // Chapter 2 asks for profession 1 at once; profession 7 follows once it is answered.
    cr->SetChapter(2);
    EXPECT_TRUE(cr->IsRequestPending());
    ASSERT_TRUE(Pump([cr] { return cr->GetProfession() == 1 && !cr->IsRequestPending(); }));
    cr->RequestProfession(7);
    ASSERT_TRUE(Pump([cr] { return cr->GetProfession() == 7; }));
    // The name page: Create enables itself once every answer is in.
    cr->SetState(5);
    FrameNotify(FrameGetChild(Child(CHAR_CREATE_CHILD_NAME), 1), 6, nullptr, nullptr);
    ASSERT_TRUE(Pump([cr] { return cr->IsReady(); }));
    EXPECT_TRUE(FrameIsEnabled(Child(CHAR_CREATE_CHILD_CREATE)));
    EXPECT_NE(cr->GetSlotItem(1), 0u) << "the torso's item, re-made by the dye";
    // A taken name: the error box, the pages usable again.
    g_name = u"Taken";
    Click(CHAR_CREATE_CHILD_CREATE);
    ASSERT_TRUE(Pump([this] { return Child(CHAR_CREATE_CHILD_CREATE_ERROR) != 0; }));
    EXPECT_FALSE(cr->IsFrozen());
    FrameNotify(Child(CHAR_CREATE_CHILD_CREATE_ERROR), 6, nullptr, nullptr);
    FrameDestroy(Child(CHAR_CREATE_CHILD_CREATE_ERROR));
    EXPECT_TRUE(FrameIsEnabled(Child(CHAR_CREATE_CHILD_CREATE)));
    // The created character: frozen, and its play request goes to the realm.
    g_name = u"Bob";
    Click(CHAR_CREATE_CHILD_CREATE);
    ASSERT_TRUE(Pump([this] { return Kept(VC_MSG_PLAY_CHARACTER); }));
    EXPECT_TRUE(cr->IsFrozen());
    int entering = 0;
    FrameBroadcastMsg(UI_MSG_CHAR_CREATE_IS_ENTERING, nullptr, &entering);
    EXPECT_EQ(entering, 1);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME)), u"Bob");
    EXPECT_TRUE(TraceHas("auth 0x0a ", 2)) << Trace();
    const std::string bob = "42006f006200";  // "Bob" in UTF-16
    const std::string trace = Trace();
    EXPECT_NE(trace.find("game 0x8a 0500" "540061006b0065006e00"), std::string::npos) << "Taken, first";
    EXPECT_NE(trace.rfind("auth 0x0a "), std::string::npos);
    EXPECT_NE(trace.substr(trace.rfind("auth 0x0a ")).find(bob), std::string::npos) << trace;
}

}  // namespace char_create_peer_test
