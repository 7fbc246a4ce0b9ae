// The archive engine over the in-memory disk: allocation, commits and their order on disk,
// links, deletes, enumeration and the engine's side of copies.
#include <gtest/gtest.h>

#include "Base/Os/ByteOrder.h"
#include "Tests/Base/File/ArchiveTestDisk.h"

namespace {

// Each test starts from a new archive opened for writing whose first commit has already reached
// the in-memory image. The engine calls only queue disk operations, and Pump or PumpOne carries
// them out. A test can therefore stop between operations and compare the engine's memory with the
// image.
class ArchiveEngine : public testing::Test {
protected:
    CArchiveTestDisk disk;

    void SetUp() override {
        ASSERT_TRUE(disk.Open(true));
        disk.Pump();
    }
    CArchiveMgr *A() { return disk.m_archive; }
    // Returns the index of the entry that holds the stream, which Entry and Used take. The final 0
    // passed to the engine says that none of the bytes are extra records.
    unsigned Write(u32 id, unsigned stream, unsigned bytes, u8 fill = 0x5A) {
        std::vector<u8> data(bytes, fill);
        unsigned uid;
        ArchiveWriteStream(A(), id, stream, &uid, data.data(), bytes, 0);
        return uid;
    }
    const MftEntry &Entry(unsigned index) { return A()->m_mft.Entry(index); }
    // The count is checked before Entry is called, so an index past the end of the table reads as
    // unused.
    bool Used(unsigned index) { return index < A()->m_mft.Count() && Entry(index).IsUsed(); }
    u32 Generation() { return A()->m_mft.Descriptor().generation; }
    // Reads the image rather than the engine's own header, so it shows only what completed writes
    // have put there.
    ArchiveHeader DiskHeader() {
        ArchiveHeader h;
        h.Load(disk.m_image.data());
        return h;
    }
    // The trace from event `from` on as a string: W<offset> for writes, F for flushes.
    std::string Events(size_t from) {
        std::string out;
        for (size_t i = from; i < disk.m_trace.size(); ++i) {
            const ArchiveDiskEvent &e = disk.m_trace[i];
            if (!out.empty())
                out += ' ';
            out += e.flush ? std::string("F") : "W" + std::to_string(e.offset);
        }
        return out;
    }
};

// The first flush puts the MFT on disk before the header points to it, and the second puts the
// pointer there before the in-progress flag is cleared. W16 rewrites only header bytes 16 to 31,
// which hold the MFT offset, its size and the flags.
TEST_F(ArchiveEngine, NewArchiveLayoutAndCommitOrder) {
    // Header (synchronously), MFT at 512, flush, header pointer, flush, in-progress flag cleared.
    EXPECT_EQ(Events(0), "W0 W512 F W16 F W16");
    EXPECT_EQ(Generation(), 1u);
    ArchiveHeader h = DiskHeader();
    EXPECT_EQ(h.mftOffset, 512u);
    // 16 entries of 24 bytes.
    EXPECT_EQ(h.mftBytes, 384u);
    EXPECT_EQ(h.flags, 0u);
    // The file ends right after the table, 512 + 384 = 896, while the allocator counts whole
    // blocks and so has its end at 1024.
    EXPECT_EQ(disk.m_image.size(), 896u);
    EXPECT_EQ(A()->m_space.End(), 1024u);
    EXPECT_EQ(Entry(INDEX_DIRECTORY).alloc.size, 0u);
    EXPECT_EQ(Entry(INDEX_DIRECTORY).alloc.offset, 0u);
    EXPECT_EQ(Entry(INDEX_HEADER).alloc.size, 32u);

    // A change: flag set, data, directory, MFT, flush, pointer, flush, flag cleared.
    size_t from = disk.m_trace.size();
    Write(9, 0, 100);
    disk.Pump();
    EXPECT_EQ(Generation(), 2u);
    std::string events = Events(from);
    const MftEntry &dir = Entry(INDEX_DIRECTORY), &mft = Entry(INDEX_MFT);
    // The new table has 16 entries, 0 to 15, so the first stream written gets index 16. The flag
    // goes to disk ahead of the data, so an interrupted change can be seen at the next open.
    EXPECT_EQ(events, "W16 W" + std::to_string(Entry(16).alloc.offset) + " W" + std::to_string(dir.alloc.offset) +
                          " W" + std::to_string(mft.alloc.offset) + " F W16 F W16");
    EXPECT_EQ(DiskHeader().mftOffset, mft.alloc.offset);
}

TEST_F(ArchiveEngine, GenerationAdvancesByOneAndWraps) {
    for (u32 expect = 2; expect < 5; ++expect) {
        Write(1, 0, 10);
        disk.Pump();
        EXPECT_EQ(Generation(), expect);
    }
    // The counter is moved to its last value in memory only. The next commit must skip 0 and take
    // 1.
    A()->m_mft.Descriptor().generation = 0xFFFFFFFF;
    Write(1, 0, 10);
    disk.Pump();
    EXPECT_EQ(Generation(), 1u);
    disk.Close();
    // Reopening from the image shows that the wrapped number was stored and is accepted when read.
    CArchiveTestDisk again(disk.m_image);
    ASSERT_TRUE(again.Open(false));
    EXPECT_EQ(again.m_archive->m_mft.Descriptor().generation, 1u);
}

TEST(ArchiveSpace, BestFitAndTheEnd) {
    CArchiveSpace space;
    space.Reset(512);
    // Free candidates of 1, 3, 2 and 1 blocks, each followed by a used block.
    const u32 blocks[4] = {1, 3, 2, 1};
    u64 at[4];
    for (unsigned i = 0; i < 4; ++i) {
        // The sizes 412, 1436, 924 and 412 round up to 1, 3, 2 and 1 blocks of 512.
        at[i] = space.Alloc(blocks[i] * 512 - 100);
        // The used block in between keeps neighbouring candidates from merging into one larger
        // free extent once they are freed.
        space.Alloc(1);
    }
    for (unsigned i = 0; i < 4; ++i)
        space.Free(at[i], blocks[i] * 512);
    u64 end = space.End();
    EXPECT_EQ(space.Alloc(1), end) << "frees wait for their commit";
    // Freed space passes through two stages: BeginCommit hands the pending frees to the commit,
    // and ApplyFrees makes them available to Alloc.
    space.BeginCommit();
    space.ApplyFrees();
    EXPECT_EQ(space.Alloc(2 * 512), at[2]);   // an exact fit
    EXPECT_EQ(space.Alloc(1), at[0]);         // the smallest adequate, the lowest of equals
    EXPECT_EQ(space.Alloc(512), at[3]);
    // 600 bytes round up to 1024, which leaves one block free at at[1] + 1024.
    EXPECT_EQ(space.Alloc(600), at[1]);       // takes 2 blocks of the 3-block extent
    ASSERT_EQ(space.FreeExtents().Count(), 1u);
    EXPECT_EQ(space.FreeExtents()[0].offset, at[1] + 1024);
    // Read again because the Alloc(1) made while the frees were pending moved the end by a block.
    end = space.End();
    EXPECT_EQ(space.Alloc(1024), end);        // nothing fits: the end grows

    // Freeing the last extents lowers the end, absorbing the free extent just before them.
    CArchiveSpace tail;
    tail.Reset(512);
    u64 a = tail.Alloc(512), b = tail.Alloc(512), c = tail.Alloc(1024);
    tail.Free(b, 512);
    tail.BeginCommit();
    tail.ApplyFrees();
    // 1000 bytes round up to the 1024 that were allocated. The end falls from a + 2048 to a +
    // 1024, and then to a + 512 because the extent of b is already free.
    tail.Free(c, 1000);
    tail.BeginCommit();
    tail.ApplyFrees();
    EXPECT_EQ(tail.End(), a + 512);
    EXPECT_EQ(tail.FreeExtents().Count(), 0u);
}

// Until a commit completes, the MFT on disk still refers to the old extent. Overwriting it earlier
// would destroy the version that an interrupted commit has to fall back on.
TEST_F(ArchiveEngine, FreedExtentWaitsForTheCommitThatFreesIt) {
    unsigned uid = Write(1, 0, 1000);
    disk.Pump();
    const u64 old = Entry(uid).alloc.offset;
    // Tests two half-open ranges for a common byte. The 1000 bytes of the old stream occupy 1024
    // after rounding.
    auto overlapsOld = [old](u64 offset, u64 size) { return offset < old + 1024 && old < offset + size; };
    // Nothing is dirty here, so this only holds back the commits that the next writes would
    // otherwise start.
    ArchiveSetAutoFlush(A(), FALSE);
    Write(1, 0, 1000);                          // the old extent is pending
    EXPECT_FALSE(overlapsOld(Entry(uid).alloc.offset, 1024));
    unsigned other = Write(2, 0, 1000);         // it would be the best fit
    EXPECT_FALSE(overlapsOld(Entry(other).alloc.offset, 1024));
    ArchiveSetAutoFlush(A(), FALSE);            // a commit starts: the old extent is committing
    other = Write(3, 0, 1000);
    EXPECT_FALSE(overlapsOld(Entry(other).alloc.offset, 1024));
    disk.Pump();                                // the commit completes
    bool reusable = false;
    // The old extent may have merged with free neighbours, so the test looks for an extent that
    // contains it instead of one that starts at it.
    for (const ArchiveExtent &e : A()->m_space.FreeExtents())
        reusable |= e.offset <= old && old + 1024 <= e.offset + e.size;
    EXPECT_TRUE(reusable);
    other = Write(4, 0, 1000);
    EXPECT_TRUE(overlapsOld(Entry(other).alloc.offset, 1024));
}

// Writing zero bytes keeps the stream and its index but gives up its disk space.
TEST_F(ArchiveEngine, EmptyStreamFreesItsExtent) {
    unsigned uid = Write(1, 0, 700);
    disk.Pump();
    size_t pending = A()->m_space.PendingCount();
    EXPECT_EQ(Write(1, 0, 0), uid);
    EXPECT_EQ(Entry(uid).alloc.offset, 0u);
    EXPECT_EQ(Entry(uid).alloc.size, 0u);
    EXPECT_EQ(Entry(uid).crc, 0u);
    // With auto flush on, the write may already have started a commit and moved the extent from
    // the pending to the committing list, so both are counted.
    EXPECT_GT(A()->m_space.PendingCount() + A()->m_space.CommittingCount(), pending);
    unsigned found, bytes, extra;
    // An empty stream is still found, with size 0. A stream that does not exist returns false and
    // index 0.
    EXPECT_TRUE(ArchiveFindStream(A(), 1, 0, &found, &bytes, &extra));
    EXPECT_EQ(bytes, 0u);
    EXPECT_FALSE(ArchiveFindStream(A(), 1, 1, &found, &bytes, &extra));
    EXPECT_EQ(found, 0u);
    EXPECT_FALSE(ArchiveFindStream(A(), 77, 0, &found, &bytes, &extra));
}

TEST_F(ArchiveEngine, LinksAndDeletes) {
    unsigned a0 = Write(1, 0, 10), a1 = Write(1, 1, 20);
    unsigned b0 = Write(3, 0, 30);
    disk.Pump();
    // Linking an id to itself changes nothing; to an absent id fails.
    EXPECT_TRUE(ArchiveLinkFile(A(), 1, 1));
    // A link to itself must not mark the archive dirty or queue a write, or it would cost a commit
    // for no change.
    EXPECT_FALSE(A()->m_dirty);
    EXPECT_EQ(disk.Queued(), 0u);
    EXPECT_FALSE(ArchiveLinkFile(A(), 1, 99));

    EXPECT_TRUE(ArchiveLinkFile(A(), 2, 1));
    u32 lo, hi;
    ASSERT_TRUE(ArchiveGetLinkRange(A(), 1, &lo, &hi));
    EXPECT_EQ(lo, 1u);
    EXPECT_EQ(hi, 2u);
    unsigned uid;
    EXPECT_TRUE(ArchiveHasStream(A(), 2, 1, &uid));
    EXPECT_EQ(uid, a1);

    // Relinking 3, the only id of its file, frees that file.
    EXPECT_TRUE(ArchiveLinkFile(A(), 3, 1));
    // Id 3 was the last one that referred to its old file, so the entry goes as soon as the id
    // moves.
    EXPECT_FALSE(Used(b0));
    ASSERT_TRUE(ArchiveGetLinkRange(A(), 2, &lo, &hi));
    EXPECT_EQ(hi, 3u);

    // Deleting ids keeps the data until the last one goes.
    EXPECT_TRUE(ArchiveDeleteFile(A(), 1));
    EXPECT_TRUE(ArchiveDeleteFile(A(), 3));
    EXPECT_TRUE(Used(a0));
    EXPECT_TRUE(ArchiveDeleteFile(A(), 2));
    EXPECT_FALSE(Used(a0));
    EXPECT_FALSE(Used(a1));
    EXPECT_FALSE(ArchiveDeleteFile(A(), 2));
    EXPECT_FALSE(ArchiveGetLinkRange(A(), 2, &lo, &hi));
    // A failed lookup sets both outputs to 0 and leaves nothing from the earlier call.
    EXPECT_EQ(lo + hi, 0u);
    disk.Pump();
    for (const DirectoryEntry &slot : A()->m_dir.m_slots)
        EXPECT_EQ(slot.fileId, FILE_ID_UNUSED);
}

// The first stream written becomes the head and stays there, whatever its number. Each later one
// is inserted directly behind it, which gives 5, 9, 1 here, and index 0 ends the chain.
TEST_F(ArchiveEngine, StreamsChainBehindTheHeadNewestFirst) {
    unsigned head = Write(4, 5, 1);
    unsigned s1 = Write(4, 1, 1), s9 = Write(4, 9, 1);
    EXPECT_TRUE(Entry(head).IsHead());
    EXPECT_EQ(Entry(head).alloc.nextStream, s9);
    EXPECT_EQ(Entry(s9).alloc.nextStream, s1);
    EXPECT_EQ(Entry(s1).alloc.nextStream, 0u);
    EXPECT_EQ(Entry(s1).alloc.flags, MftEntry::FLAG_ENTRY_USED);
}

TEST_F(ArchiveEngine, AutoFlushOffBatchesOneCommit) {
    ArchiveSetAutoFlush(A(), FALSE);
    for (u32 id = 1; id <= 3; ++id)
        Write(id, 0, 100);
    ArchiveLinkFile(A(), 7, 1);
    ArchiveDeleteFile(A(), 2);
    disk.Pump();
    // Pumping does not commit by itself. The flag is on disk since the first change, but the five
    // changes wait in memory.
    EXPECT_EQ(Generation(), 1u);
    EXPECT_TRUE(A()->m_dirty);
    EXPECT_TRUE(DiskHeader().IsModificationInProgress());
    // The call commits what is waiting even though the setting stays the same. The generation
    // advances when the commit starts, before any of its writes are pumped.
    ArchiveSetAutoFlush(A(), FALSE);
    EXPECT_EQ(Generation(), 2u);
    disk.Pump();
    EXPECT_EQ(Generation(), 2u);
    EXPECT_FALSE(A()->m_dirty);
    EXPECT_FALSE(DiskHeader().IsModificationInProgress());
}

TEST_F(ArchiveEngine, ChangeDuringACommitGoesIntoTheNextAndTheFlagStaysSet) {
    Write(1, 0, 100);
    ASSERT_EQ(A()->m_writeState, (unsigned)CArchiveMgr::STATE_WRITING);
    disk.PumpOne();
    // The running commit already has generation 2, so this change has to wait for generation 3.
    Write(2, 0, 100);
    EXPECT_TRUE(A()->m_dirty);
    EXPECT_EQ(Generation(), 2u);
    while (disk.PumpOne()) {
        // The flag must stay set across the boundary between the two commits. Only the very last
        // operation clears it, so the check is skipped once the queue is empty.
        if (disk.Queued()) {
            EXPECT_TRUE(DiskHeader().IsModificationInProgress());
        }
    }
    EXPECT_EQ(Generation(), 3u);
    EXPECT_FALSE(DiskHeader().IsModificationInProgress());
    disk.Close();
    CArchiveTestDisk again(disk.m_image);
    ASSERT_TRUE(again.Open(false));
    unsigned uid;
    EXPECT_TRUE(ArchiveHasStream(again.m_archive, 2, 0, &uid));
}

TEST_F(ArchiveEngine, FailureStopsCommitsForTheSession) {
    Write(1, 0, 100);
    disk.Pump();
    // Counted from the next operation: the flag is 0, the data 1 and the directory 2.
    disk.m_failAt = disk.m_ops + 2;  // the directory write of the next commit
    Write(2, 0, 100);
    disk.Pump();
    EXPECT_TRUE(ArchiveHasFailed(A()));
    // After the failure, a new write, an explicit flush and a corrupt mark must each leave the
    // header alone. Its pointer then still names the last complete table.
    Write(3, 0, 100);
    ArchiveSetAutoFlush(A(), TRUE);
    ArchiveMarkCorrupt(A());
    size_t from = disk.m_trace.size();
    disk.Pump();
    for (size_t i = from; i < disk.m_trace.size(); ++i)
        EXPECT_NE(disk.m_trace[i].offset, 16u) << "the header was written after a failure";
    disk.Close();
    CArchiveTestDisk again(disk.m_image);
    ASSERT_TRUE(again.Open(false));
    // Generation 2 is the commit of file 1, the last one that finished.
    EXPECT_EQ(again.m_archive->m_mft.Descriptor().generation, 2u);
}

TEST_F(ArchiveEngine, EnumerationGroupsLinkedIds) {
    Write(1, 0, 10);
    Write(1, 3, 20);
    Write(5, 0, 30);
    ArchiveLinkFile(A(), 2, 5);
    ArchiveLinkFile(A(), 9, 5);
    TArray<ArchiveFileRecord> files;
    // A record already in the array shows that enumeration appends: 1 + 3 streams = 4.
    files.Add(ArchiveFileRecord{});
    ArchiveEnumFiles(A(), &files);
    ASSERT_EQ(files.Count(), 4u);
    // Room for what the archive holds, not a fixed large reserve.
    EXPECT_LE(files.Alloc(), 1u + A()->m_mft.Count());
    std::vector<std::tuple<u32, u32, unsigned, u32>> got;
    for (unsigned i = 1; i < files.Count(); ++i)
        got.emplace_back(files[i].lowestId, files[i].highestId, files[i].stream, files[i].bytes);
    // Sorting keeps the test independent of the order in which files are listed. Ids 2, 5 and 9
    // share one file and give a single record with the range 2 to 9.
    std::sort(got.begin() + 0, got.end());
    std::vector<std::tuple<u32, u32, unsigned, u32>> want = {{1, 1, 0, 10}, {1, 1, 3, 20}, {2, 9, 0, 30}};
    EXPECT_EQ(got, want);
}

TEST_F(ArchiveEngine, CopyPlanMarksWhatTheDestinationLacks) {
    // Each record is 100 bytes long, so the plan's result of 300 is the three records marked for
    // copying.
    auto rec = [](u32 lo, u32 hi, u8 stream, u64 offset) {
        return ArchiveFileRecord{offset, 100, stream, 0, 0, lo, hi};
    };
    TArray<ArchiveFileRecord> src, dst;
    for (const ArchiveFileRecord &r : {rec(1, 1, 0, 5000), rec(2, 3, 0, 1000), rec(2, 3, 1, 3000), rec(4, 4, 0, 2000),
                                       rec(6, 7, 0, 4000)})
        src.Add(r);
    dst.Add(rec(4, 4, 0, 512));
    // The destination's range reaches to 8 and the source's only to 7, yet the record is not
    // copied again.
    dst.Add(rec(6, 8, 0, 1024));
    EXPECT_EQ(ArchiveCopyPlan(&src, &dst), 300u);
    std::vector<std::pair<u32, u8>> got;
    // The key joins the lowest id and the stream, so 21 is stream 1 of group 2-3. Reading src in
    // place also checks that the plan has sorted it by offset.
    for (const ArchiveFileRecord &r : src)
        got.emplace_back(r.lowestId * 10 + r.stream, r.copyFlags);
    // In offset order; group 2-3 is finished by its later stream; 4 and 6 are already there.
    std::vector<std::pair<u32, u8>> want = {{20, FILE_RECORD_COPY}, {40, FILE_RECORD_LAST},
                                            {21, FILE_RECORD_COPY | FILE_RECORD_LAST}, {60, 0},
                                            {10, FILE_RECORD_COPY | FILE_RECORD_LAST}};
    EXPECT_EQ(got, want);
}

TEST_F(ArchiveEngine, CopyFinishKeepsTheFreshCopy) {
    // The destination's old file carries the group's own highest id: its temporary id is the
    // fresh copy, which must survive.
    Write(10, 0, 100, 0x01);
    ArchiveLinkFile(A(), 12, 10);
    // A fresh copy is stored under the group's highest id with ARCHIVE_TEMP_ID set, and finishing
    // the group looks for it there.
    unsigned copy = Write(12 | ARCHIVE_TEMP_ID, 0, 100, 0x02);
    Write(11 | ARCHIVE_TEMP_ID, 0, 10);  // a stale temporary id of another group stays
    // Ids 10 and 12 move to the fresh copy, and its temporary id is removed.
    ArchiveCopyFinishGroup(A(), 10, 12);
    unsigned uid;
    ASSERT_TRUE(ArchiveHasStream(A(), 10, 0, &uid));
    EXPECT_EQ(uid, copy);
    ASSERT_TRUE(ArchiveHasStream(A(), 12, 0, &uid));
    EXPECT_EQ(uid, copy);
    EXPECT_FALSE(ArchiveHasStream(A(), 12 | ARCHIVE_TEMP_ID, 0, &uid));
    EXPECT_TRUE(ArchiveHasStream(A(), 11 | ARCHIVE_TEMP_ID, 0, &uid));

    // An old file with other ids and their stale temporary ids goes whole.
    Write(20, 0, 50);
    ArchiveLinkFile(A(), 25, 20);
    Write(25 | ARCHIVE_TEMP_ID, 0, 5);
    unsigned fresh = Write(21 | ARCHIVE_TEMP_ID, 0, 60);
    // Id 25 lies outside the group 20-21 but shares the old file with 20, so it is removed along
    // with its temporary id.
    ArchiveCopyFinishGroup(A(), 20, 21);
    EXPECT_FALSE(ArchiveHasStream(A(), 25, 0, &uid));
    EXPECT_FALSE(ArchiveHasStream(A(), 25 | ARCHIVE_TEMP_ID, 0, &uid));
    ASSERT_TRUE(ArchiveHasStream(A(), 20, 0, &uid));
    EXPECT_EQ(uid, fresh);

    // Without a copy nothing changes.
    ArchiveCopyFinishGroup(A(), 10, 12);
    EXPECT_TRUE(ArchiveHasStream(A(), 10, 0, &uid));
    disk.Pump();
}

TEST_F(ArchiveEngine, MisuseIsFatal) {
    std::vector<u8> data(4);
    unsigned uid;
    // Each EXPECT_EXIT statement runs in a child process, so the archive here is untouched by it.
    // The text is matched against the child's error output.
    EXPECT_EXIT(ArchiveWriteStream(A(), 0, 0, &uid, data.data(), 4, 0), testing::ExitedWithCode(1),
                "fileId != FILE_ID_UNUSED");
    EXPECT_EXIT(ArchiveWriteStream(A(), 1, 0, &uid, data.data(), 4, 5), testing::ExitedWithCode(1),
                "extraBytes <= size");
    // Puts id 1 in the directory with entry 16 as its head, so the next two calls collide with an
    // existing id and an existing stream 0.
    Write(1, 0, 4);
    EXPECT_EXIT(A()->m_dir.Add(1, 16), testing::ExitedWithCode(1), "curr->fileId != fileId");
    EXPECT_EXIT(A()->m_mft.AllocEntry(16, 0), testing::ExitedWithCode(1), "curr->alloc.stream != stream");
}

}  // namespace
