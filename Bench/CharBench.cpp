// The explored map of an 8,192 x 8,192-cell map built from its band records, against memset of
// its words (the floor: the build clears them too); a 4,096 x 4,096 map of a random walk built
// from its band records, against zlib's uncompress of the same bitmap packed at level 6 (both
// checked to give the bitmap); ns per CChar::MoveInDirection of the controlled character on an
// open field; and a recorded 1 MB burst of agent events and moves through a game connection with
// every table the program registers on channel 0, against the same bytes into handlers that
// return at once (the parse floor); a skill bar's load with 1,000 mixed recharge and adrenaline
// updates against the same loop over a plain copy of the bar (the floor), and an attribute
// state's replacement with 16 pending changes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Bench/BenchContext.h"
#include "Bench/BenchGameConn.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharSkills.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Net/Cli/VcGame.h"
#include "Engine/Agent/Agent.h"
#include "Tests/Engine/Agent/AgentOpenField.h"

namespace {

constexpr u32 SIDE = 8192;

// Band records of a map explored in patches: runs of 1 to 600 cells.
std::vector<u8> MapData() {
    std::mt19937 rng(105);
    std::vector<u8> data;
    for (u32 band = 0; band < SIDE / 16; ++band) {
        std::vector<u8> body;
        u64 left = (u64)SIDE * 16;
        while (left) {
            u32 run = std::min<u64>(1 + rng() % 600, left);
            left -= run;
            for (u32 r = run - 1; ; r -= 255) {
                body.push_back((u8)std::min(r, 255u));
                if (r < 255)
                    break;
            }
            if (body.size() > 60000)
                break;
        }
        data.push_back((u8)body.size());
        data.push_back((u8)(body.size() >> 8));
        data.insert(data.end(), body.begin(), body.end());
    }
    return data;
}

void BM_MapBitsBuild(benchmark::State &state) {
    BenchProgramContext program;
    CharCliContext *context = CharCliGetContext();
    std::vector<u8> data = MapData();
    context->accumMapInitData.Append(data.data(), (unsigned)data.size());
    context->accumMapInitDims = {SIDE, SIDE};
    for (auto _ : state) {
        CharCliMapBitsBuild();
        benchmark::DoNotOptimize(context->mapBits.Ptr());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * SIDE * SIDE / 8);
}
BENCHMARK(BM_MapBitsBuild)->Unit(benchmark::kMillisecond);

void BM_MapBitsMemsetFloor(benchmark::State &state) {
    std::vector<u32> words((size_t)SIDE * SIDE / 32);
    for (auto _ : state) {
        memset(words.data(), 0, words.size() * sizeof(u32));
        benchmark::DoNotOptimize(words.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * SIDE * SIDE / 8);
}
BENCHMARK(BM_MapBitsMemsetFloor)->Unit(benchmark::kMillisecond);

// ---- an explored map of a random walk, against zlib ------------------------------------------------
constexpr u32 WALK_SIDE = 4096;

// The cells a walker saw: a 5 x 5 square around each of its steps.
std::vector<u32> WalkBitmap() {
    std::vector<u32> words((size_t)WALK_SIDE * WALK_SIDE / 32);
    std::mt19937 rng(109);
    int x = WALK_SIDE / 2, y = WALK_SIDE / 2;
    for (int step = 0; step < 400000; ++step) {
        x = std::clamp(x + (int)(rng() % 3) - 1, 2, (int)WALK_SIDE - 3);
        y = std::clamp(y + (int)(rng() % 3) - 1, 2, (int)WALK_SIDE - 3);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                size_t bit = (size_t)(y + dy) * WALK_SIDE + (size_t)(x + dx);
                words[bit / 32] |= 1u << (bit % 32);
            }
    }
    return words;
}

// The server's band records of a bitmap: per 16 rows a u16 byte count, then runs alternating
// clear and set, clear first, each but the first less one, in bytes of 255 and a last below it.
std::vector<u8> BandRecords(const std::vector<u32> &words, u32 side) {
    std::vector<u8> data;
    const u64 bandBits = (u64)side * 16;
    for (u32 band = 0; band < side / 16; ++band) {
        std::vector<u8> body;
        u64 pos = band * bandBits, end = pos + bandBits;
        bool value = false, first = true;
        while (pos < end) {
            u64 run = 0;
            while (pos < end && (bool)((words[pos / 32] >> (pos % 32)) & 1) == value) {
                ++run;
                ++pos;
            }
            if (!first)
                --run;
            for (; run >= 255; run -= 255)
                body.push_back(255);
            body.push_back((u8)run);
            value = !value;
            first = false;
        }
        data.push_back((u8)body.size());
        data.push_back((u8)(body.size() >> 8));
        data.insert(data.end(), body.begin(), body.end());
    }
    return data;
}

void BM_WalkMapBitsBuild(benchmark::State &state) {
    BenchProgramContext program;
    CharCliContext *context = CharCliGetContext();
    std::vector<u32> words = WalkBitmap();
    std::vector<u8> data = BandRecords(words, WALK_SIDE);
    context->accumMapInitData.Append(data.data(), (unsigned)data.size());
    context->accumMapInitDims = {WALK_SIDE, WALK_SIDE};
    for (auto _ : state) {
        CharCliMapBitsBuild();
        benchmark::DoNotOptimize(context->mapBits.Ptr());
    }
    if (memcmp(context->mapBits.Ptr(), words.data(), words.size() * 4))
        state.SkipWithError("the build differs from the bitmap");
    state.counters["input_bytes"] = (double)data.size();
    state.SetBytesProcessed((int64_t)state.iterations() * WALK_SIDE * WALK_SIDE / 8);
}
BENCHMARK(BM_WalkMapBitsBuild)->Unit(benchmark::kMillisecond);

void BM_WalkMapZlibUncompress(benchmark::State &state) {
    std::vector<u32> words = WalkBitmap();
    uLong rawBytes = (uLong)(words.size() * 4);
    std::vector<Bytef> packed(compressBound(rawBytes));
    uLongf packedBytes = (uLongf)packed.size();
    if (compress2(packed.data(), &packedBytes, (const Bytef *)words.data(), rawBytes, 6) != Z_OK) {
        state.SkipWithError("compress2 failed");
        return;
    }
    std::vector<u32> out(words.size());
    for (auto _ : state) {
        uLongf outBytes = rawBytes;
        uncompress((Bytef *)out.data(), &outBytes, packed.data(), packedBytes);
        benchmark::DoNotOptimize(out.data());
    }
    if (out != words)
        state.SkipWithError("zlib's output differs from the bitmap");
    state.counters["input_bytes"] = (double)packedBytes;
    state.SetBytesProcessed((int64_t)state.iterations() * WALK_SIDE * WALK_SIDE / 8);
}
BENCHMARK(BM_WalkMapZlibUncompress)->Unit(benchmark::kMillisecond);

// ---- walking -------------------------------------------------------------------------------------
BOOL OpenContains(const AgentPoint *) {
    return TRUE;
}
float *OpenRect(float out[4]) {
    out[0] = out[1] = 0;
    out[2] = out[3] = 20000;
    return out;
}
const CharCliMapProcs s_charOpen = {AgentOpenField::Walk, AgentOpenField::Trace, AgentOpenField::Path, OpenContains,
                                    OpenRect};

// A standing character (definition 1) at the middle of the field.
void CreateChar(AgentId agent, u32 agentClass) {
    AgentMsgCreate m = {};
    m.id = AGENT_SMSG_CREATE;
    m.agent = agent;
    m.agentClass = agentClass;
    m.agentDef = 1;
    m.position[0] = m.position[1] = 10000;
    m.direction[0] = 1;
    m.maxSpeed = 300;
    m.moveSpeed = 1;
    m.boundingRadius = 20;
    AgentRecvCreate(&m, nullptr);
}

void BM_MoveInDirection(benchmark::State &state) {
    BenchProgramContext program;
    AgentSetMapProcs(&AgentOpenField::s_procs);
    CharCliSetMapProcs(&s_charOpen);
    const float rect[4] = {0, 0, 20000, 20000};
    AgentSetWorldRect(rect);
    CharCliGetContext()->ownPlayerId = 5;
    CreateChar(1, CHAR_CLASS_PLAYER_BASE + 5);
    u32 def;
    void *object;
    AgentGetDef(1, &def, &object);
    CChar *c = (CChar *)object;
    // The keyboard turns a little every frame: facing updates as well as moves.
    float angle = 0;
    for (auto _ : state) {
        AgentPoint start;
        AgentGetPoint(&start, 1);
        angle += 0.02f;
        const float dir[2] = {std::cos(angle), std::sin(angle)};
        const float step[2] = {dir[0] * 200, dir[1] * 200};
        benchmark::DoNotOptimize(c->MoveInDirection(&start, dir, step, 1));
    }
    AgentSetMapProcs(nullptr);
    CharCliSetMapProcs(nullptr);
}
BENCHMARK(BM_MoveInDirection);

// ---- a recorded burst through a game connection --------------------------------------------------
constexpr u32 BURST_AGENTS = 500;
constexpr size_t BURST_BYTES = 1 << 20;
constexpr int BURSTS = 8;

// Rounds of a 16 ms time step, then an event and a move for every character, until 1 MB.
std::vector<u8> Burst(std::mt19937 &random, int *messages) {
    std::uniform_real_distribution<float> pos(1000, 19000);
    std::vector<u8> out;
    auto put16 = [&](unsigned v) { out.push_back((u8)v), out.push_back((u8)(v >> 8)); };
    auto put32 = [&](u32 v) { put16(v & 0xFFFF), put16(v >> 16); };
    auto putf = [&](float f) {
        u32 bits;
        memcpy(&bits, &f, 4);
        put32(bits);
    };
    *messages = 0;
    while (out.size() < BURST_BYTES) {
        put16(AGENT_SMSG_TIME_ADVANCE), put32(16);
        ++*messages;
        for (AgentId id = 1; id <= BURST_AGENTS; ++id) {
            put16(AGENT_SMSG_EVENT), put32(id), put32(random() & 0xF0);
            put16(AGENT_SMSG_MOVE), put32(id), putf(pos(random)), putf(pos(random)), put16(0), put16(0);
            *messages += 2;
        }
    }
    return out;
}

// The burst through a connection on channel 0 with the program's game tables (the connection's,
// the agents', the characters', the mission's); with floor, every handler returns at once.
void ReceiveBurst(benchmark::State &state, bool floor) {
    BenchProgramContext program;
    AgentSetMapProcs(&AgentOpenField::s_procs);
    const float rect[4] = {0, 0, 20000, 20000};
    AgentSetWorldRect(rect);
    for (AgentId id = 1; id <= BURST_AGENTS; ++id)
        CreateChar(id, CHAR_CLASS_MONSTER_BASE + id);
    MsgChannelListDestroy();
    VcGameRegister();
    BenchGameConn conn(floor);
    if (!conn.Ok()) {
        state.SkipWithError("no connection");
        return;
    }
    std::mt19937 random(106);
    int messages = 0;
    const std::vector<u8> plain = Burst(random, &messages);
    conn.ReceiveBursts(state, plain, messages);
    AgentClearAll(1);
    AgentSetMapProcs(nullptr);
}

void BM_CharBurstReceive(benchmark::State &state) {
    ReceiveBurst(state, false);
}
BENCHMARK(BM_CharBurstReceive)->Unit(benchmark::kMillisecond)->Iterations(BURSTS);

void BM_CharBurstParseFloor(benchmark::State &state) {
    ReceiveBurst(state, true);
}
BENCHMARK(BM_CharBurstParseFloor)->Unit(benchmark::kMillisecond)->Iterations(BURSTS);

// ---- skill bars and attributes -------------------------------------------------------------------
constexpr AgentId BAR = 1;
constexpr unsigned UPDATES = 1000;

// The first skills with an adrenaline requirement, so that every update has work to do.
std::vector<u32> BarSkills() {
    std::vector<u32> skills;
    for (u32 s = 1; s < SKILLS && skills.size() < CHAR_SKILL_HOTKEYS; ++s)
        if (ConstSkillGet(s)->value250)
            skills.push_back(s);
    skills.resize(CHAR_SKILL_HOTKEYS);
    return skills;
}

void BM_SkillBarLoadAndUpdates(benchmark::State &state) {
    BenchProgramContext program;
    MissionCliGameInfo info = {MISSION_MAP_OUTPOST, 0, FALSE};
    MissionCliSetGameInfoForTest(&info);
    const std::vector<u32> skills = BarSkills();
    const u32 copies[CHAR_SKILL_HOTKEYS] = {};
    for (auto _ : state) {
        SkillBarLoad(BAR, CHAR_SKILL_HOTKEYS, skills.data(), copies, TRUE);
        for (unsigned i = 0; i < UPDATES; ++i) {
            const u32 skill = skills[i % CHAR_SKILL_HOTKEYS];
            switch (i % 4) {
                case 0: SkillBarAddAdrenaline(BAR, 25); break;
                case 1: SkillBarStartRecharge(BAR, skill, 0, 3); break;
                case 2: SkillBarEndRecharge(BAR, skill, 0); break;
                case 3: SkillBarSpendAdrenaline(BAR, skill, 0); break;
            }
        }
        benchmark::DoNotOptimize(SkillBarGet(BAR));
    }
    MissionCliSetGameInfoForTest(nullptr);
}
BENCHMARK(BM_SkillBarLoadAndUpdates)->Unit(benchmark::kMicrosecond);

// The same steps on a plain array of the eight slots: lookup, cap and clear only.
void BM_SkillBarPlainFloor(benchmark::State &state) {
    const std::vector<u32> skills = BarSkills();
    HotKey bar[CHAR_SKILL_HOTKEYS];
    for (auto _ : state) {
        for (unsigned k = 0; k < CHAR_SKILL_HOTKEYS; ++k)
            bar[k] = {0, 0, 0, skills[k], 0};
        for (unsigned i = 0; i < UPDATES; ++i) {
            HotKey &slot = bar[i % CHAR_SKILL_HOTKEYS];
            switch (i % 4) {
                case 0:
                    for (HotKey &h : bar)
                        if (!h.rechargeEndMs)
                            h.adrenaline = std::min<u32>(h.adrenaline + 25, 250);
                    break;
                case 1: slot.adrenaline = 0, slot.rechargeEndMs = i; break;
                case 2: slot.rechargeEndMs = 0; break;
                case 3:
                    for (HotKey &h : bar)
                        h.adrenaline = h.adrenaline <= 25 ? 0 : h.adrenaline - 25;
                    break;
            }
        }
        benchmark::DoNotOptimize(bar);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SkillBarPlainFloor)->Unit(benchmark::kMicrosecond);

void BM_AttribSetAllWithPendingMods(benchmark::State &state) {
    BenchProgramContext program;
    AttribStateCreate(BAR, 0, 0);
    ProfessionSet(BAR, 1, 2);
    u32 ids[16], bases[16], values[16];
    unsigned n = 0, cursor = 0;
    for (u32 a = ConstAttribEnumByProfession(1, &cursor); a < CHAR_ATTRIBS && n < 16;
         a = ConstAttribEnumByProfession(1, &cursor), ++n)
        ids[n] = a, bases[n] = 1, values[n] = 1;
    for (auto _ : state) {
        state.PauseTiming();
        AttribState *s = AttribStateGet(BAR);
        s->mods.clear();
        for (u32 i = 0; i < 16; ++i)
            s->mods.push_back({i, ids[i % n], 1, -1});
        state.ResumeTiming();
        AttribSetAll(BAR, n, ids, bases, values);
        benchmark::DoNotOptimize(AttribStateGet(BAR));
    }
}
BENCHMARK(BM_AttribSetAllWithPendingMods)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
