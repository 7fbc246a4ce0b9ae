// Crash safety: a scripted run of creates, writes, links, deletes and commits is cut off after
// every write and flush, with the unflushed writes lost, reordered or torn. Every such file must
// open to exactly the last completed commit or the one in flight, with every file as it was in
// that commit. The same holds when writes and flushes fail.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "Tests/Base/File/ArchiveTestDisk.h"
#include "Tests/TestSupport.h"

namespace {

typedef std::map<unsigned, std::vector<u8>> Streams;

// What an archive holds: for every id, the lowest id of its link group and its streams.
struct ArchiveState {
    std::map<u32, std::pair<u32, Streams>> ids;
    bool operator==(const ArchiveState &o) const { return ids == o.ids; }
};

// The reference model the run keeps beside the engine.
class CModel {
public:
    // Starts from what an archive holds.
    void Load(const ArchiveState &state) {
        std::map<u32, std::shared_ptr<Streams>> byLowest;
        for (const auto &[id, file] : state.ids) {
            auto &shared = byLowest[file.first];
            if (!shared)
                shared = std::make_shared<Streams>(file.second);
            m_ids[id] = shared;
        }
    }
    void Write(u32 id, unsigned stream, const std::vector<u8> &data) {
        auto &file = m_ids[id];
        if (!file)
            file = std::make_shared<Streams>();
        (*file)[stream] = data;
    }
    bool Link(u32 link, u32 existing) {
        auto it = m_ids.find(existing);
        if (it == m_ids.end())
            return false;
        m_ids[link] = it->second;
        return true;
    }
    bool Delete(u32 id) { return m_ids.erase(id) != 0; }
    bool Has(u32 id) const { return m_ids.count(id) != 0; }

    ArchiveState State() const {
        ArchiveState s;
        std::map<const Streams *, u32> lowest;
        for (const auto &[id, file] : m_ids) {
            if (!lowest.count(file.get()))
                lowest[file.get()] = id;  // ids are visited in ascending order
        }
        for (const auto &[id, file] : m_ids)
            s.ids[id] = {lowest[file.get()], *file};
        return s;
    }

private:
    std::map<u32, std::shared_ptr<Streams>> m_ids;
};

// Everything an opened archive holds, every stream read through the engine and CRC-checked.
ArchiveState ReadState(CArchiveTestDisk *disk, bool *intact) {
    ArchiveState s;
    *intact = true;
    ArchiveForEachStream(disk->m_archive, [&](u32 id, u32 lowest, unsigned stream, unsigned uid) {
        std::vector<u8> data;
        if (!disk->ReadStream(uid, &data))
            *intact = false;
        s.ids[id].first = lowest;
        s.ids[id].second[stream] = data;
    });
    return s;
}

unsigned g_progressCalls;
void CountProgress(unsigned, unsigned) {
    g_progressCalls++;
}

u32 Generation(CArchiveMgr *archive) {
    return archive->m_mft.Descriptor().generation;
}

// One scripted run against a fresh in-memory disk.
class CCrashRun {
public:
    std::vector<u8> m_base;  // the file before the run
    CArchiveTestDisk m_disk;
    CModel m_model;

    CCrashRun() = default;
    explicit CCrashRun(const std::vector<u8> &base) : m_base(base), m_disk(base) {}
    std::map<u32, ArchiveState> m_commits;  // generation -> what that commit holds
    bool m_opened = false;

    void Run(unsigned seed, unsigned steps) {
        std::mt19937 rng(seed);
        m_opened = m_disk.Open(true);
        if (!m_opened)
            return;
        if (!m_base.empty()) {
            bool intact;
            m_model.Load(ReadState(&m_disk, &intact));
            EXPECT_TRUE(intact);
        }
        Observe();
        static const u32 ids[] = {1, 2, 3, 5, 8, 13, 21, 0x7FFFFFFF, 0x80000001, 0x80000002};
        static const unsigned streams[] = {0, 0, 0, 1, 2, 255};
        BOOL autoFlush = TRUE;
        for (unsigned step = 0; step < steps; ++step) {
            u32 id = ids[rng() % arrsize(ids)];
            unsigned what = rng() % 20;
            if (what < 11) {
                unsigned stream = streams[rng() % arrsize(streams)];
                static const unsigned sizes[] = {0, 1, 100, 511, 512, 513, 1500, 5000};
                std::vector<u8> data(sizes[rng() % arrsize(sizes)]);
                for (u8 &b : data)
                    b = (u8)rng();
                unsigned uid;
                m_model.Write(id, stream, data);
                ArchiveWriteStream(m_disk.m_archive, id, stream, &uid, data.data(), (unsigned)data.size(), 0);
            } else if (what < 14) {
                u32 existing = ids[rng() % arrsize(ids)];
                EXPECT_EQ(m_model.Link(id, existing), !!ArchiveLinkFile(m_disk.m_archive, id, existing));
            } else if (what < 17) {
                EXPECT_EQ(m_model.Delete(id), !!ArchiveDeleteFile(m_disk.m_archive, id));
            } else {
                autoFlush = rng() % 3 != 0;
                ArchiveSetAutoFlush(m_disk.m_archive, autoFlush);
            }
            Observe();
            for (unsigned pumps = rng() % 6; pumps && m_disk.PumpOne(); --pumps)
                Observe();
        }
        ArchiveSetAutoFlush(m_disk.m_archive, TRUE);
        Observe();
        while (m_disk.PumpOne())
            Observe();
    }

    // A commit started since the last look: it holds the model as it stands now.
    void Observe() {
        u32 gen = Generation(m_disk.m_archive);
        if (!m_commits.count(gen))
            m_commits[gen] = m_model.State();
    }

    // Opens the file as a crash after `events` events leaves it and checks what it holds.
    void CheckCrashImage(size_t events, CrashLanding landing, std::mt19937 *rng, bool writable) {
        // The commit whose header a completed flush has put on disk.
        u32 completed = CArchiveTestDisk(m_base).HeaderGeneration();
        for (size_t i = 0; i < events; ++i) {
            if (m_disk.m_trace[i].flush)
                completed = m_disk.m_trace[i].completesGeneration;
        }
        SCOPED_TRACE(testing::Message() << "after event " << events << " landing " << (int)landing
                                        << " completed generation " << completed);
        CArchiveTestDisk disk(ArchiveCrashImage(m_base, m_disk.m_trace, events, landing, rng));
        g_progressCalls = 0;
        if (!disk.Open(writable, CountProgress)) {
            // Only before the first commit completed may the file hold no archive.
            EXPECT_EQ(completed, 0u);
            EXPECT_FALSE(writable);
            return;
        }
        if (writable) {
            // A writable open may repair and commit; what it holds must not change by that.
            disk.Pump();
            disk.Close();
            CArchiveTestDisk reopened(disk.m_image);
            ASSERT_TRUE(reopened.Open(false));
            disk.m_image.clear();
            CheckOpened(&reopened, completed, true);
            reopened.Close();
            return;
        }
        if (completed) {
            EXPECT_EQ(g_progressCalls, 0u) << "a committed archive needed a repair";
        }
        CheckOpened(&disk, completed, false);
        disk.Close();
    }

    void CheckOpened(CArchiveTestDisk *disk, u32 completed, bool generationMayAdvance) {
        bool intact;
        ArchiveState state = ReadState(disk, &intact);
        EXPECT_TRUE(intact) << "a stream failed its CRC";
        if (generationMayAdvance) {
            // The repair commit writes a newer generation: match by content.
            bool match = (m_commits.count(completed) && m_commits[completed] == state) ||
                         (m_commits.count(completed + 1) && m_commits[completed + 1] == state) ||
                         (!completed && state.ids.empty());
            EXPECT_TRUE(match);
            return;
        }
        u32 gen = Generation(disk->m_archive);
        EXPECT_TRUE(gen == completed || gen == completed + 1) << "opened generation " << gen;
        ASSERT_TRUE(m_commits.count(gen));
        EXPECT_TRUE(m_commits[gen] == state) << "generation " << gen << " opened with other content";
    }
};

TEST(ArchiveCrash, EveryCrashPointOpensToACommit) {
    // Two runs from a new archive, one over the independent writer's 16-byte-block archive.
    std::string rich16 = TestReadFile(TestDataPath("Archive/Rich16.dat"));
    for (unsigned seed : {1u, 2u, 3u}) {
        CCrashRun run(seed == 3 ? std::vector<u8>(rich16.begin(), rich16.end()) : std::vector<u8>());
        run.Run(seed, 100);
        ASSERT_TRUE(run.m_opened);
        ASSERT_GT(run.m_commits.size(), 5u);
        std::mt19937 rng(seed * 77);
        for (size_t events = 0; events <= run.m_disk.m_trace.size(); ++events) {
            for (CrashLanding landing : {CrashLanding::NONE, CrashLanding::ALL, CrashLanding::SHUFFLED,
                                         CrashLanding::SHUFFLED, CrashLanding::PREFIX})
                run.CheckCrashImage(events, landing, &rng, false);
            run.CheckCrashImage(events, CrashLanding::SHUFFLED, &rng, true);
            if (testing::Test::HasFailure())
                return;
        }
    }
}

// Fails the nth write or flush (once, or from then on) and checks the file at every crash point
// from the failure on, and as it stands at the end.
TEST(ArchiveCrash, FailedWritesAndFlushesNeverLeaveAHeaderOverLostData) {
    CCrashRun clean;
    clean.Run(4, 80);
    unsigned total = clean.m_disk.m_ops;
    ASSERT_GT(total, 100u);
    for (bool always : {false, true}) {
        for (unsigned n = 1; n <= total; ++n) {
            SCOPED_TRACE(testing::Message() << "failing operation " << n << (always ? " and after" : ""));
            CCrashRun run;
            run.m_disk.m_failAt = n;
            run.m_disk.m_failAlways = always;
            run.Run(4, 80);
            if (run.m_opened) {
                EXPECT_TRUE(ArchiveHasFailed(run.m_disk.m_archive));
            }
            std::mt19937 rng(n);
            size_t events = run.m_disk.m_trace.size();
            for (size_t at = run.m_disk.m_traceAtFailure; at <= events; ++at)
                run.CheckCrashImage(at, CrashLanding::SHUFFLED, &rng, false);
            run.CheckCrashImage(events, CrashLanding::ALL, &rng, false);
            run.CheckCrashImage(events, CrashLanding::NONE, &rng, true);
            if (testing::Test::HasFailure())
                return;
        }
    }
}

}  // namespace
