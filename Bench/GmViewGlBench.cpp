// The game view's frame as a person sees it: on the GL device (SDL's off-screen driver, Mesa's
// software rasteriser; skipped where GL cannot run) at 1280 x 800 over the realm's world, the view
// with its HUD against the same view with the HUD's elements hidden, timed alternately in one run.
// The world is what `make run` shows: the spawn map (hills) from the realm's content with the
// spawn scenario's figures (the player, a second player, three monsters), the camera behind the
// player. The content is the archive a cold `run_local.py --smoke` of this build's program leaves
// (null device), or VY_BENCH_ARCHIVE (an archive a `make run` left). Each frame ends with
// glFinish, so that the rasteriser's work is counted. Counters: ms per frame with and without the
// HUD, their ratio, the HUD elements made and the figures drawn.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Base/Event/EvtOs.h"
#include "Base/File/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Bench/BenchChild.h"
#include "Bench/BenchPrefs.h"
#include "Bench/BenchGlDevice.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvInt.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Composite/CompositeChar.h"
#include "Client/Composite/Data/CompositeData.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/UiStartup.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameHandlers.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Platform/Gfx/Gl/GlFuncs.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr u32 kWidth = 1280, kHeight = 800;
// The realm's spawn map on the hills and the spawn scenario's player and characters around it
// (Tools/TestServer/vytestsrv/scenarios.py: SPAWN_MAPS, SPAWN_POINT, SPAWN_MISSION, NPC_CHARACTERS,
// MONSTER_CLASSES; the test characters' professions in summaries.py).
constexpr u32 kSpawnMap = 0x20031;
constexpr float kSpawn[2] = {100, -200};
constexpr u32 kPlayerAgent = 11, kPlayer = 3, kMission = 4;
constexpr u32 kPlayerClassBase = 0x30000000;
struct Figure {
    u32 agent, classId, allegiance;
    float dx, dy;
};
constexpr Figure kFigures[] = {{kPlayerAgent, kPlayerClassBase + kPlayer, 1, 0, 0},
                               {21, kPlayerClassBase + 5, 1, 300, 0},
                               {22, 0x20000002, 2, 0, 300},
                               {23, 0x20000003, 3, -300, 0},
                               {24, 0x20000006, 6, 0, -300}};
const u32 kMonster2[8] = {0x20040, 0, 100u << 24, 0, 0, 0, 0, 6};
const u32 kMonster3[8] = {0x20041, 0, 120u << 24, 0, 0, 0, 0, 10};
const u32 kMonster6[8] = {0x20042, 0, 80u << 24, 0, 0, 0, 0, 2};
// Players: the appearance word (profession in bits 20-23) and the player flag.
const u32 kPlayerData[8] = {0, 0, 0, 1u << 20, 8, 1, 0, 0};
const u32 kOtherPlayerData[8] = {0, 0, 0, 2u << 20, 8, 2, 0, 0};

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

const u32 *ClassGetData(u32 classId) {
    switch (classId) {
    case 0x20000002: return kMonster2;
    case 0x20000003: return kMonster3;
    case 0x20000006: return kMonster6;
    case kPlayerClassBase + kPlayer: return kPlayerData;
    case kPlayerClassBase + 5: return kOtherPlayerData;
    default: return nullptr;
    }
}
const Figure *FindFigure(u32 agentId) {
    for (const Figure &f : kFigures)
        if (f.agent == agentId)
            return &f;
    return nullptr;
}
const u32 *AgentGetClassData(u32 agentId) {
    const Figure *f = FindFigure(agentId);
    return f ? ClassGetData(f->classId) : nullptr;
}
u32 AgentGetModelValue(u32 agentId) {
    const u32 *words = AgentGetClassData(agentId);
    return words ? words[2] : 0;
}
u32 AgentGetAllegiance(u32 agentId) {
    const Figure *f = FindFigure(agentId);
    return f ? f->allegiance : 3;
}
void CharNotify(const AgentNotifyRecord *record) {
    if (record->code != AGENT_NOTIFY_CREATE)
        return;
    const Figure *f = FindFigure(record->agent);
    if (f)
        AvCreateCharEx(f->agent, f->classId, f->classId > kPlayerClassBase ? f->classId - kPlayerClassBase : 0);
}
void CharFactory(AgentId, u32, u32, AgentNotifyFunc *notify, void **clientObject, float[3], u32[3]) {
    *notify = CharNotify;
    *clientObject = nullptr;
}

// The archive a cold smoke run of the program leaves in a scratch home, as `make run` fills it
// (the update step's files, then the spawn map on entry), or a scratch copy of VY_BENCH_ARCHIVE
// (the world writes to its archive); "" when the run failed.
std::string RealmArchive(std::string *scratch) {
    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vy-gmviewgl-XXXXXX";
    if (!mkdtemp(dir.data()))
        return "";
    if (const char *given = getenv("VY_BENCH_ARCHIVE"); given && *given) {
        *scratch = dir;
        std::error_code error;
        const std::string copy = dir + "/Vy.dat";
        if (!std::filesystem::copy_file(given, copy, error)) {
            fprintf(stderr, "VY_BENCH_ARCHIVE %s cannot be copied\n", given);
            return "";
        }
        return copy;
    }
    const std::string program = BenchProgramPath();
    if (access(program.c_str(), X_OK) != 0) {
        rmdir(dir.c_str());
        return "";
    }
    for (const char *sub : {"/data", "/config", "/runtime"})
        std::filesystem::create_directories(dir + sub);
    const std::string log = dir + "/smoke.log";
    // The run's own home and devices in place of this process's (Python takes an environment's
    // last entry of a name, the program its first: none may appear twice).
    const std::vector<std::string> own = {"HOME=" + dir, "XDG_DATA_HOME=" + dir + "/data",
                                          "XDG_CONFIG_HOME=" + dir + "/config", "XDG_RUNTIME_DIR=" + dir + "/runtime",
                                          "VY_LOG_DIR=" + dir, "VY_GFX=null", "SDL_VIDEODRIVER=dummy",
                                          "SDL_AUDIODRIVER=dummy"};
    std::vector<std::pair<std::string, std::string>> saved;
    for (const std::string &entry : own) {
        const std::string name = entry.substr(0, entry.find('='));
        const char *value = getenv(name.c_str());
        saved.emplace_back(name, value ? std::string(1, '=') + value : "");
        unsetenv(name.c_str());
    }
    const int code = Run({"/usr/bin/python3", VY_SOURCE_DIR "/Tools/run_local.py", "--smoke", "--client", program},
                         own, log.c_str(), 600);
    for (const auto &[name, value] : saved)
        if (!value.empty())
            setenv(name.c_str(), value.c_str() + 1, 1);
    if (code != 0) {
        fprintf(stderr, "the smoke run that fetches the realm's content ended with %d (its home kept: %s)\n", code,
                dir.c_str());
        return "";
    }
    *scratch = dir;
    std::error_code error;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir + "/data", error))
        if (entry.path().filename() == "Vy.dat")
            return entry.path().string();
    return "";
}

bool OpenArchive(const std::string &path) {
    std::u16string wide;
    for (char c : path)
        wide += char16_t(u8(c));
    HArchive archive = FileOpenArchive(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    if (!archive) {
        fprintf(stderr, "the realm's archive %s cannot be opened\n", path.c_str());
        return false;
    }
    PropContext *context = PropContextGet();
    PropContextSet(nullptr);
    FileSetDefaultArchive(archive);
    PropContextSet(context);
    return true;
}

// The frame system on the GL device at 1280 x 800 over the realm's archive, one 16 ms loop step
// a frame; `ready` is false where GL or the archive is not there.
struct GlFrames : BenchGlDevice {
    explicit GlFrames(const std::string &archive) : BenchGlDevice(kWidth, kHeight) {
        if (!device || archive.empty() || !OpenArchive(archive))
            return;
        ready = true;
        GrDeviceSetDefault(device);
        TimeEnableContextClocks();
        TimeSetContextClock(TIME_FILETIME_2001, 1000);
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        BenchRegisterPrefs();
        PrefInitialize();
        const u32 size[2] = {kWidth, kHeight};
        EventTrackInput(EVENT_WINDOW_SIZE, size);
        FrameInit(device);
        UiStartupLoadContent();
        GlFuncsLoad(&gl);
    }
    ~GlFrames() {
        if (!ready)
            return;
        FrameShutdown();
        FrameIdFlushPending();
        EventReleaseGrDevice();
        TimeResetModeForTest();
    }
    // One loop step, drawn to its end.
    void Tick() {
        u32 ms = 16;
        EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_FRAME_BEGIN, sizeof(ms), nullptr, nullptr};
        FrameElapsedHandler(&hdr, &ms);
        EventFrameRecord record = {};
        hdr.id = EVENT_FRAME_END;
        hdr.data = &record;
        FrameUpdateHandler(&hdr, &ms);
        GrDevicePresent(device);
        gl.Finish();
    }

    bool ready = false;
    GlFuncs gl{};
};

// The spawn map and its figures on it, as the game enters a map; `ok` once the map loaded.
struct World {
    AvCharCliProcs avProcs = {};
    CompositeCharProcs compProcs = {ClassGetData, AgentGetClassData, AgentGetModelValue, nullptr,
                                    CharCliAppearanceGet};
    bool ok = false, composite = false;

    World() {
        char16_t path[3];
        FileMakeArchivePath(kSpawnMap, path);
        if (!FileExists(nullptr, kSpawnMap, 0) || !MapCreate(path, 0, nullptr, nullptr))
            return;
        ok = true;
        MapSetMissionId(kMission);
        composite = CompositeDataLoad();
        float rect[4];
        AgentSetWorldRect(MapGetRect(rect));
        avProcs.classGetData = ClassGetData;
        avProcs.appearanceGet = CharCliAppearanceGet;
        avProcs.agentGetAllegiance = AgentGetAllegiance;
        AvSetCharCliProcs(&avProcs);
        CompositeSetCharProcs(&compProcs);
        AgentRegisterDef(1, CharFactory);
        AvInitialize();
        for (const Figure &f : kFigures) {
            AgentMsgCreate m = {};
            m.id = AGENT_SMSG_CREATE;
            m.agent = f.agent;
            m.agentClass = f.classId;
            m.agentDef = 1;
            m.position[0] = kSpawn[0] + f.dx;
            m.position[1] = kSpawn[1] + f.dy;
            m.direction[1] = 1;
            m.maxSpeed = 288;
            m.moveSpeed = 1;
            m.boundingRadius = 20;
            AgentRecvCreate(&m, nullptr);
        }
        AvSetControlledAgent(kPlayerAgent);
    }
    ~World() {
        if (!ok)
            return;
        AvShutdown();
        CompositeShutdown();
        CompositeSetCharProcs(nullptr);
        AvSetCharCliProcs(nullptr);
        MapDestroy();
        CompositeDataFree();
    }
    World(const World &) = delete;
    World &operator=(const World &) = delete;
};

// Shows or hides the view's HUD elements; answers how many the view has.
unsigned ShowHud(FrameId view, bool show) {
    unsigned count = 0, made = 0;
    const GmViewHudElement *hud = GmViewGetHudTable(&count);
    for (unsigned i = 0; i < count; ++i) {
        if (FrameId child = FrameGetChild(view, hud[i].code)) {
            FrameShow(child, show);
            ++made;
        }
    }
    return made;
}

void Measure(benchmark::State &state, GlFrames &frames) {
    World world;
    if (!world.ok) {
        state.SkipWithError("the spawn map did not load");
        return;
    }
    MissionCliContext *mission = MissionCliGetContext();
    mission->map = MISSION_MAP_GAME;
    mission->mission = kMission;
    static const u32 connectFlags = 0;
    const FrameId view = FrameCreate(FrameGetRoot(), FRAME_STYLE_FILL_PARENT, 6, GmViewProc,
                                     const_cast<u32 *>(&connectFlags), nullptr);
    // The HUD made, its art and the figures loaded and the first layouts done.
    ModelSetSyncTextureLoad(1);
    for (unsigned i = 0; i < 60; ++i)
        frames.Tick();
    ModelSetSyncTextureLoad(0);
    const unsigned elements = ShowHud(view, true);
    unsigned figures = 0;
    for (const Figure &f : kFigures)
        if (AvChar *c = AvCharFind(f.agent); c && c->Model())
            ++figures;
    Clock::duration withHud{}, withoutHud{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        frames.Tick();
        const auto t1 = Clock::now();
        state.PauseTiming();
        ShowHud(view, false);
        frames.Tick();
        state.ResumeTiming();
        const auto t2 = Clock::now();
        frames.Tick();
        const auto t3 = Clock::now();
        state.PauseTiming();
        ShowHud(view, true);
        frames.Tick();
        state.ResumeTiming();
        withHud += t1 - t0;
        withoutHud += t3 - t2;
    }
    const double n = double(state.iterations());
    state.counters["hud_ms"] = Seconds(withHud) / n * 1e3;
    state.counters["no_hud_ms"] = Seconds(withoutHud) / n * 1e3;
    state.counters["hud_over_no_hud"] = Seconds(withHud) / Seconds(withoutHud);
    state.counters["hud_elements"] = elements;
    state.counters["figures"] = figures;
    state.counters["composite_data"] = world.composite;
    FrameDestroy(view);
    FrameIdFlushPending();
}

void BM_GmViewGlFrameWithHudVsWithout(benchmark::State &state) {
    std::string scratch;
    const std::string archive = RealmArchive(&scratch);
    {
        GlFrames frames(archive);
        if (!frames.device) {
            state.SkipWithError("no GL device here");
        } else if (!frames.ready) {
            state.SkipWithError("the realm's content could not be fetched");
        } else {
            Measure(state, frames);
        }
    }
    if (!scratch.empty()) {
        std::error_code error;
        std::filesystem::remove_all(scratch, error);
    }
}
BENCHMARK(BM_GmViewGlFrameWithHudVsWithout)->Iterations(50)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
