// Gadget messages handled per second: a recorded 1 MB burst of state changes, colours, names,
// joined texts and prop changes for 500 gadget agents with views (their model still loading from
// an empty archive), on the null map, through a game
// connection with every table the program registers on channel 0, against the same bytes into
// handlers that return at once (the parse floor). The ratio of the two is the handlers' cost.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Bench/BenchArtArchive.h"
#include "Bench/BenchContext.h"
#include "Bench/BenchGameConn.h"
#include "Client/AgentView/AvView.h"
#include "Client/Gadget/Cli/GadgetCli.h"
#include "Client/Net/Cli/VcGame.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"
#include "Tests/Engine/Agent/AgentOpenField.h"

namespace {

constexpr u32 GADGETS = 500;
constexpr size_t BURST_BYTES = 1 << 20;
constexpr int BURSTS = 8;

class Writer {
public:
    void U8(u32 v) { m_out.push_back((u8)v); }
    void U16(u32 v) { U8(v), U8(v >> 8); }
    void U32(u32 v) { U16(v & 0xFFFF), U16(v >> 16); }
    void Text(const char16_t *text) {
        unsigned n = 0;
        while (text[n])
            ++n;
        U16(n);
        for (unsigned i = 0; i < n; ++i)
            U16(text[i]);
    }
    std::vector<u8> m_out;
};

// Rounds of every gadget's state toggled and coloured, every tenth renamed, a joined text shown and
// prop changes, until 1 MB.
std::vector<u8> Burst(int *messages) {
    std::mt19937 random(121);
    Writer w;
    *messages = 0;
    for (u32 round = 0; w.m_out.size() < BURST_BYTES; ++round) {
        for (AgentId id = 1; id <= GADGETS; ++id) {
            w.U16(0x114), w.U32(id), w.U32(random() & 0x2f);
            w.U16(0x111), w.U32(id), w.U8(random() % 8);
            *messages += 2;
            if (id % 10 == round % 10) {
                w.U16(0x112), w.U32(id), w.Text(u"Ancient gate");
                ++*messages;
            }
        }
        for (int i = 0; i < 4; ++i)
            w.U16(0x10a), w.Text(u"The gate creaks open before you, ");
        w.U16(0x10b), w.U32(1 + random() % GADGETS);
        w.U16(0x10d), w.U16(1 + random() % 64), w.U8(random() % 26), w.U32(random() & 3);
        w.U16(0x10e), w.U16(1 + random() % 64), w.U8(random() % 8);
        w.U16(0x110), w.U16(1 + random() % 64), w.U32(random()), w.U32(random() & 0xff);
        *messages += 8;
    }
    return w.m_out;
}

void Define(u32 index, u32 flags) {
    std::vector<u32> record(21, 0);
    record[0] = 0x106, record[1] = index, record[2] = 0x1F000, record[3] = flags, record[4] = 100;
    unsigned count;
    const MsgRecvEntry *table = GadgetMsgGetRecvTable(&count);
    table[0].dispatch(record.data(), nullptr);
}

void CreateGadget(AgentId id, u32 defIndex) {
    AgentMsgCreate m = {};
    m.id = AGENT_SMSG_CREATE;
    m.agent = id;
    m.agentClass = defIndex;
    m.agentDef = VY_AGENTDEF_GADGET;
    m.position[0] = 1000 + 30.0f * (id % 100), m.position[1] = 1000 + 30.0f * (id / 100);
    m.direction[0] = 1;
    m.moveSpeed = 1;
    AgentRecvCreate(&m, nullptr);
}

void ReceiveBurst(benchmark::State &state, bool floor) {
    BenchProgramContext program;
    // The views load their definition's model from the archive: an empty one leaves it loading.
    BenchOpenArtArchive();
    MapCreate(u"(null)", 0, nullptr, nullptr);
    AgentSetMapProcs(&AgentOpenField::s_procs);
    float rect[4];
    AgentSetWorldRect(MapGetRect(rect));
    AvInitialize();
    Define(1, GADGET_FLAGS_TARGETABLE);
    for (AgentId id = 1; id <= GADGETS; ++id)
        CreateGadget(id, 1);
    MsgChannelListDestroy();
    VcGameRegister();
    {
        BenchGameConn conn(floor);
        int messages = 0;
        const std::vector<u8> plain = Burst(&messages);
        if (conn.Ok())
            conn.ReceiveBursts(state, plain, messages);
        else
            state.SkipWithError("no connection");
    }
    AgentClearAll(1);
    AvShutdown();
    AgentSetMapProcs(nullptr);
    MapDestroy();
}

void BM_GadgetBurstReceive(benchmark::State &state) {
    ReceiveBurst(state, false);
}
BENCHMARK(BM_GadgetBurstReceive)->Unit(benchmark::kMillisecond)->Iterations(BURSTS);

void BM_GadgetBurstParseFloor(benchmark::State &state) {
    ReceiveBurst(state, true);
}
BENCHMARK(BM_GadgetBurstParseFloor)->Unit(benchmark::kMillisecond)->Iterations(BURSTS);

}  // namespace

BENCHMARK_MAIN();
