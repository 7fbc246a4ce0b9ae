// 200 character views (100 fixture monsters, 100 fixture player composites) standing on the flat
// map, on the recording null device: a frame of AvUpdate + AvRender against the floor, one bare
// ModelUpdate of each view's model with a render list, in the same run. The views stand beyond the
// shadow distance and at full health, so no shadow or bar is drawn: the frame is the views' own
// work (trigger clock, queues, sequence starts, fade, collection) over the models' updates.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Bench/BenchChild.h"
#include "Bench/BenchPrefs.h"
#include "Bench/MdlBenchDevice.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvInt.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Composite/CompositeChar.h"
#include "Client/Composite/Data/CompositeData.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Map.h"
#include "Tests/Engine/Agent/AgentOpenField.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned VIEWS = 200;
constexpr float FRAME = 1.0f / 60;
// The fixture archive's classes (Tools/content/avfixtures.py).
constexpr u32 MONSTER_CLASS = 0x20000007;
// A player's class id is this base plus a number from 1 up. The base itself is not a player class,
// because the tests below use a strict comparison.
constexpr u32 PLAYER_CLASS_BASE = 0x30000000;
const u32 MONSTER_DATA[8] = {0x1F002, 0, 100u << 24, 0, 0, 0, 0, 5};
const u32 PLAYER_DATA[8] = {0, 0, 0, 1u << 30 | 2u << 20, 8, 2, 0, 0};

// Stands in for the class table: the one monster id, anything above the player base, and null for
// the rest.
const u32 *ClassGetData(u32 classId) {
    return classId == MONSTER_CLASS ? MONSTER_DATA : classId > PLAYER_CLASS_BASE ? PLAYER_DATA : nullptr;
}
// Indexed by agent id, which starts at 1, hence the extra slot. CharFactory fills it and the
// lookups below read it.
u32 s_agentClass[VIEWS + 1];
// Ids past the table give null. An agent not yet created has class 0, which also gives null.
const u32 *AgentGetClassData(u32 agentId) {
    return agentId <= VIEWS ? ClassGetData(s_agentClass[agentId]) : nullptr;
}
u32 AgentGetModelValue(u32 agentId) {
    const u32 *words = AgentGetClassData(agentId);
    return words ? words[2] : 0;
}
u32 AgentGetAllegiance(u32) {
    return 3;
}
// Reacts to creation only. The last argument is the player's number, so class 0x30000002 passes 2,
// while a monster passes 0.
void CharNotify(const AgentNotifyRecord *record) {
    if (record->code == AGENT_NOTIFY_CREATE) {
        const u32 classId = s_agentClass[record->agent];
        AvCreateCharEx(record->agent, classId, classId > PLAYER_CLASS_BASE ? classId - PLAYER_CLASS_BASE : 0);
    }
}
void CharFactory(AgentId agent, u32 agentClass, u32, AgentNotifyFunc *notify, void **clientObject, float[3], u32[3]) {
    // Stored before the callback is handed out, because CharNotify looks the class up by agent id.
    s_agentClass[agent] = agentClass;
    *notify = CharNotify;
    *clientObject = nullptr;
}

// Brings up the archive, map, agents and views in order. The constructor returns early on a failed
// step and leaves ok false, which the benchmark checks before using the scene. The destructor runs
// in either case.
struct Scene : MdlBenchDevice {
    // Both tables are members because their addresses are registered. The destructor unregisters
    // them before they go away.
    AvCharCliProcs avProcs = {};
    CompositeCharProcs compProcs = {ClassGetData, AgentGetClassData, AgentGetModelValue, nullptr, CharCliAppearanceGet};
    HArchive archive = nullptr;
    std::string dir;
    std::vector<HModel> models;
    bool ok = false;

    Scene() {
        const char *tmp = getenv("TMPDIR");
        dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vybench-XXXXXX";
        // mkdtemp replaces the X's in place, so dir then holds the real name of a directory unique
        // to this run.
        if (!mkdtemp(dir.data()))
            return;
        // The scene runner's fixture archive, written by its generator.
        const std::string path = dir + "/avfixtures.dat";
        if (Run({"/usr/bin/python3", VY_SOURCE_DIR "/Tools/content/avfixtures.py", path}) != 0)
            return;
        const std::u16string path16(path.begin(), path.end());
        archive = FileOpenArchive(path16.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        // The default archive is set with no property context current, and the scene's own context
        // is restored afterwards. The destructor makes the same switch to close the archive.
        PropContextSet(nullptr);
        FileSetDefaultArchive(archive);
        PropContextSet(context);
        if (!CompositeDataLoad())
            return;
        ModelSetSyncTextureLoad(TRUE);
        MapCreate(u"(null)", 0, nullptr, nullptr);
        float rect[4];
        MapGetRect(rect);
        AgentSetMapProcs(&AgentOpenField::s_procs);
        AgentSetWorldRect(rect);
        avProcs.classGetData = ClassGetData;
        avProcs.appearanceGet = CharCliAppearanceGet;
        avProcs.agentGetAllegiance = AgentGetAllegiance;
        // The callbacks are registered before any agent exists, since creating an agent leads
        // through CharNotify to creating its view.
        AvSetCharCliProcs(&avProcs);
        CompositeSetCharProcs(&compProcs);
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        BenchRegisterPrefs();
        PrefInitialize();
        // The definition number must match agentDef in the messages below, so that they reach
        // CharFactory.
        AgentRegisterDef(1, CharFactory);
        AvInitialize();
        // A 20 x 10 grid 2,000 to 2,450 units in front of the eye: inside the view range, past the
        // shadow distance.
        for (u32 i = 0; i < VIEWS; ++i) {
            AgentMsgCreate m = {};
            m.id = AGENT_SMSG_CREATE;
            m.agent = i + 1;
            // Even i gives a monster and odd i a player, 100 of each. Since 1 + i is the agent id,
            // agent 2 gets class 0x30000002.
            m.agentClass = i % 2 ? PLAYER_CLASS_BASE + 1 + i : MONSTER_CLASS;
            m.agentDef = 1;
            m.position[0] = -950.0f + 100.0f * (float)(i % 20);
            // The integer division picks the row: i = 57 is column 17 of row 2, at x = 750 and y =
            // 2100.
            m.position[1] = 2000.0f + 50.0f * (float)(i / 20);
            m.direction[1] = -1;
            m.maxSpeed = 400;
            m.moveSpeed = 1;
            m.boundingRadius = 20;
            AgentRecvCreate(&m, nullptr);
        }
        const Coord3f eye = {0, 0, -300}, target = {0, 2200, -50}, up = {0, 0, -1};
        Coord3f direction;
        AvSetViewRay(&eye, &target);
        MapUpdate(FRAME, &eye, &target, &up, &direction);
        // Takes a direction, unlike the calls above, which take the target point.
        ModelViewSet(eye.x, eye.y, eye.z, target.x - eye.x, target.y - eye.y, target.z - eye.z);
        for (u32 i = 0; i < VIEWS; ++i)
            if (AvChar *view = AvCharFind(i + 1))
                models.push_back(view->m_model);
        // A view that was not created adds no model, so the count reveals it.
        ok = models.size() == VIEWS;
    }
    ~Scene() {
        // The views go first, then the composites and callbacks they use, then the map and the
        // data.
        AvShutdown();
        CompositeShutdown();
        CompositeSetCharProcs(nullptr);
        AvSetCharCliProcs(nullptr);
        AgentSetMapProcs(nullptr);
        MapDestroy();
        CompositeDataFree();
        ModelSetSyncTextureLoad(FALSE);
        PropContextSet(nullptr);
        HandleCloseSafe(archive);
        PropContextSet(context);
        remove((dir + "/avfixtures.dat").c_str());
        // rmdir removes only an empty directory, so the archive file is deleted first.
        rmdir(dir.c_str());
    }
    // One frame of the views: the models they hand over are the renderer's to close.
    unsigned Frame(TArray<HGrModel> *list) {
        AvUpdate(FRAME);
        u32 first = 0, count = 0;
        AvRender(FRAME, list, &first, &count);
        const unsigned n = list->Count();
        for (HGrModel model : *list)
            HandleClose(model);
        // Emptied after closing, so the next frame does not close the same handles again.
        list->SetCount(0);
        return n;
    }
};

}  // namespace

static void BM_CharacterViewsAgainstBareModelUpdates(benchmark::State &state) {
    Scene scene;
    if (!scene.ok) {
        state.SkipWithError("the fixture views did not come up");
        return;
    }
    TArray<HGrModel> list;
    // The composites' first rebuilds and the sequences' first starts.
    unsigned drawn = 0;
    // Four untimed frames absorb the one-time work. drawn keeps the last frame's count, which must
    // cover all views.
    for (int i = 0; i < 4; ++i)
        drawn = scene.Frame(&list);
    if (drawn != VIEWS) {
        state.SkipWithError("not every view drew its model");
        return;
    }
    Clock::duration ours{}, floor{};
    unsigned floorDrawn = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        drawn = scene.Frame(&list);
        const Clock::time_point t1 = Clock::now();
        // The floor updates the same models by the same time step, without the views' work around
        // them.
        for (HModel model : scene.models)
            ModelUpdate(model, FRAME, &list, 0);
        floorDrawn = list.Count();
        list.SetCount(0);
        const Clock::time_point t2 = Clock::now();
        ours += t1 - t0;
        floor += t2 - t1;
        benchmark::DoNotOptimize(drawn);
    }
    list.Free();
    const double frames = (double)state.iterations();
    const double oursUs = std::chrono::duration<double, std::micro>(ours).count() / frames;
    const double floorUs = std::chrono::duration<double, std::micro>(floor).count() / frames;
    state.counters["views_frame_us"] = oursUs;
    state.counters["model_update_us"] = floorUs;
    // The views' frame as a multiple of the bare updates; 1 would mean the views add no cost.
    state.counters["views_over_floor"] = oursUs / floorUs;
    state.counters["drawn"] = drawn;
    state.counters["floor_drawn"] = floorDrawn;
}
BENCHMARK(BM_CharacterViewsAgainstBareModelUpdates)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
