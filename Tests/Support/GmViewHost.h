// The game view's test host: preferences reset and loaded, the UI seam cleared, the world's chat
// posts captured (and the world's procedures restored after), the mission state put back, and the
// small readers of coded texts the game view tests share.
#pragma once

#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/UiSeam.h"
#include "Client/World/World.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace GmViewSupport {

// A chat line the world was asked to post.
struct Post {
    u32 channel;
    std::u16string coded;
};
inline std::vector<Post> g_posts;
inline void CapturePost(u32 channel, const char16_t *coded) {
    g_posts.push_back({channel, coded ? std::u16string(coded) : std::u16string()});
}

// Whether a coded text is string id's (its first words are those of the bare id).
inline bool IsText(const std::u16string &coded, u32 id) {
    const std::u16string bare = TextEncodeId(id);
    return coded.compare(0, bare.size(), bare) == 0;
}
inline bool Contains(const std::u16string &coded, u32 id) {
    return coded.find(TextEncodeId(id)) != std::u16string::npos;
}

// The test texts are ASCII: one byte a unit.
inline std::string Utf8(const char16_t *s) {
    std::string out;
    for (; s && *s; ++s)
        out += char(*s);
    return out;
}

inline bool Has(const std::vector<std::string> &lines, const std::string &part) {
    for (const std::string &line : lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

class GmViewHost : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        PrefInitialize();
        UiSeamResetForTest();
        m_procs = *WorldGetProcs();
        WorldProcs procs = m_procs;
        procs.commPostText = CapturePost;
        WorldSetProcs(&procs);
        g_posts.clear();
    }
    // A fixture that must quiet its hooks before the view goes destroys it itself first.
    void TearDown() override {
        DestroyView();
        WorldSetProcs(&m_procs);
        MissionCliContext *c = MissionCliGetContext();
        c->playerFlags = 0;
        c->map = MISSION_MAPS;
        c->mission = MISSION_NONE;
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 0);
        CtlTestHost::TearDown();
    }

    FrameId CreateView() {
        m_view = FrameCreate(m_parent, 0x80, 6, GmViewProc, &m_connectFlags, nullptr);
        return m_view;
    }
    void DestroyView() {
        if (m_view)
            FrameDestroy(m_view);
        m_view = 0;
    }
    FrameId Child(u32 code) const { return FrameGetChild(m_view, code); }
    // Wall clock and frame clock together, in frames of 16 ms (fades follow the smoothed frame
    // time, which lags a single long step).
    void Advance(u32 ms) {
        for (u32 step; ms; ms -= step) {
            step = ms < 16 ? ms : 16;
            TimeAdvanceContextClock(step);
            Tick(step);
        }
    }
    // Whether the seam's stand-in of the frame was sent the message.
    static bool Got(FrameId frame, u32 msgId) {
        const UiSeamRecord *record = UiSeamGetRecord(frame);
        if (!record)
            return false;
        for (u32 id : record->messages)
            if (id == msgId)
                return true;
        return false;
    }

    static void SetMapAndObserver(u32 map, bool observer) {
        MissionCliContext *c = MissionCliGetContext();
        c->map = map;
        c->playerFlags = observer ? c->playerFlags | PLAYER_FLAG_OBSERVER : c->playerFlags & ~PLAYER_FLAG_OBSERVER;
    }
    template <class F>
    static u32 FindMission(F f) {
        for (u32 mission = 1; mission < MISSIONS; ++mission)
            if (f(*ConstMissionGetClientData(mission)))
                return mission;
        return MISSIONS;
    }
    // A mission whose record asks for nothing special: a map label, a help guide entry.
    static u32 PlainMission() {
        return FindMission([](const MissionClientData &m) { return m.mapType != 4 && m.mapType != 14 && !m.ordinal1; });
    }

    WorldProcs m_procs = {};
    u32 m_connectFlags = 0;
    FrameId m_view = 0;
};

}  // namespace GmViewSupport
