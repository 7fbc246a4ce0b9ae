/*
 * Checks a queue of variable-length records through posting, taking and reading them back. Posts
 * append records to nodes. A take hands everything queued so far to a reader, which walks the
 * records in order and, when ended, returns its nodes for reuse and any unread records to the
 * queue. Most tests drain through one helper that copies each record out, then compare ids, bytes
 * and flags. Others pin the node sizes, the 65,535-byte payload limit and the closing of the queue
 * by a quit.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Base/Event/EvtQueue.h"

struct Record {
    u32 id;
    std::string data;
    BOOL source;
    uintptr_t offset;  // payload address modulo 4
};

// Ends the reader only after copying every payload, so the results don't depend on nodes that the
// queue may reuse.
static std::vector<Record> TakeAll(EventQueue *queue) {
    std::vector<Record> records;
    EventQueueReader reader;
    EventQueueTake(queue, &reader);
    u32 id, bytes;
    BOOL source;
    // Only a null pointer ends the walk, so an empty payload must still come back as a non-null
    // address with bytes at 0.
    while (const void *payload = EventQueueReaderNext(&reader, &id, &bytes, &source))
        records.push_back({id, std::string((const char *)payload, bytes), source, (uintptr_t)payload & 3});
    EventQueueReaderEnd(&reader);
    return records;
}

TEST(EvtQueue, RecordsComeOutInOrderAlignedWithTheirSourceFlag) {
    EventQueue queue;
    // Lengths 0 to 5 cover every remainder modulo 4: the record after "a", "bc" or "def" is
    // aligned only if the queue pads the one before it.
    const char *texts[] = {"", "a", "bc", "def", "ghij", "klmno"};
    for (unsigned i = 0; i < arrsize(texts); ++i) {
        u32 n = (u32)strlen(texts[i]);
        // Split each text over the two blocks: the record holds them back to back.
        ASSERT_TRUE(EventQueuePost(&queue, 10 + i, n / 2, texts[i], n - n / 2, texts[i] + n / 2, i & 1));
    }
    std::vector<Record> records = TakeAll(&queue);
    ASSERT_EQ(records.size(), arrsize(texts));
    for (unsigned i = 0; i < arrsize(texts); ++i) {
        EXPECT_EQ(records[i].id, 10 + i);
        EXPECT_EQ(records[i].data, texts[i]);
        EXPECT_EQ(records[i].source, (BOOL)(i & 1));
        EXPECT_EQ(records[i].offset, 0u);
    }
    EXPECT_TRUE(EventQueueIsEmpty(&queue));
    EXPECT_TRUE(TakeAll(&queue).empty());
}

TEST(EvtQueue, NodeSizes) {
    struct {
        u32 payload;
        // A record costs its payload plus 4 bytes. A node has at least 8,192 bytes and grows in
        // steps of 1,024: 8,188 + 4 just fits, while 8,189 + 4 = 8,193 goes up to 9,216.
        u32 nodeBytes;
    } cases[] = {
        {0, 8192}, {8188, 8192}, {8189, 9216}, {9212, 9216}, {9213, 10240}, {65535, 66560},
    };
    std::vector<char> data(65535, 'x');
    for (auto &c : cases) {
        // A new queue for each case, so no spare node from an earlier size can serve the post.
        EventQueue queue;
        ASSERT_TRUE(EventQueuePost(&queue, 1, c.payload, data.data(), 0, nullptr, FALSE));
        EXPECT_EQ(EventQueueLastNodeSizeForTest(&queue), c.nodeBytes) << c.payload;
        std::vector<Record> records = TakeAll(&queue);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].data.size(), c.payload);
    }
}

TEST(EvtQueue, RecordsThatDoNotFitGoToANewNode) {
    EventQueue queue;
    std::vector<char> data(8000, 'y');
    ASSERT_TRUE(EventQueuePost(&queue, 1, 4000, data.data(), 0, nullptr, FALSE));
    ASSERT_TRUE(EventQueuePost(&queue, 2, 4000, data.data(), 0, nullptr, FALSE));
    // 2 x 4,004 bytes used: 184 left, and the next record needs 188.
    ASSERT_TRUE(EventQueuePost(&queue, 3, 184, data.data(), 0, nullptr, FALSE));
    std::vector<Record> records = TakeAll(&queue);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].id, 3u);
    // Both nodes were read: they are kept for the next batch, which trims them to what it uses.
    EXPECT_EQ(EventQueueSpareCountForTest(&queue), 2u);
    // The post takes one of the two spares. Reading it back leaves the count at 1, not 2, because
    // this batch used a single node.
    ASSERT_TRUE(EventQueuePost(&queue, 4, 0, nullptr, 0, nullptr, FALSE));
    EXPECT_EQ(EventQueueSpareCountForTest(&queue), 1u);
    TakeAll(&queue);
    EXPECT_EQ(EventQueueSpareCountForTest(&queue), 1u);
}

TEST(EvtQueue, OversizedPostsAreRefusedNotCut) {
    EventQueue queue;
    std::vector<char> data(70000, 'z');
    EXPECT_FALSE(EventQueuePost(&queue, 1, 65536, data.data(), 0, nullptr, FALSE));
    // The limit applies to the sum of both blocks: 40,000 + 25,536 = 65,536, one too many.
    EXPECT_FALSE(EventQueuePost(&queue, 1, 40000, data.data(), 25536, data.data(), FALSE));
    // In 32 bits these lengths add up to 1, so a check on the wrapped sum would let them through.
    EXPECT_FALSE(EventQueuePost(&queue, 1, 0xFFFFFFFF, data.data(), 2, data.data(), FALSE));
    // A message's head counts too.
    u32 bytes = 65535 - sizeof(EventMessage) + 1;
    const void *blocks[1] = {data.data()};
    EXPECT_FALSE(EventQueuePostMessage(&queue, nullptr, 7, 1, &bytes, blocks));
    EXPECT_TRUE(EventQueueIsEmpty(&queue));
    // One byte less brings head and block to exactly 65,535, the largest payload accepted.
    --bytes;
    EXPECT_TRUE(EventQueuePostMessage(&queue, nullptr, 7, 1, &bytes, blocks));
    std::vector<Record> records = TakeAll(&queue);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].data.size(), 65535u);
}

TEST(EvtQueue, MessagesCarryTheirHeadAndConcatenatedBlocks) {
    EventQueue queue;
    // EventQueuePostMessage has no source argument; the record's flag comes from the queue.
    queue.flags |= EVENT_QUEUE_SOURCE;
    // A null block is allowed where its size is 0, and adds nothing to the joined data.
    const u32 sizes[3] = {3, 0, 5};
    const void *blocks[3] = {"abc", nullptr, "defgh"};
    int marker;
    ASSERT_TRUE(EventQueuePostMessage(&queue, &marker, 0x1234, 3, sizes, blocks));
    std::vector<Record> records = TakeAll(&queue);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, EVENT_MESSAGE);
    EXPECT_TRUE(records[0].source);
    EventMessage msg;
    // Fills msg from the head and returns where the blocks begin; msg.bytes counts only those, 3 +
    // 0 + 5 = 8.
    const char *data = (const char *)EventReadMessage(records[0].data.data(), &msg);
    EXPECT_EQ(msg.msgId, 0x1234u);
    EXPECT_EQ(msg.proc, &marker);
    EXPECT_EQ(msg.bytes, 8u);
    EXPECT_EQ(std::string(data, msg.bytes), "abcdefgh");
}

TEST(EvtQueue, QuitClosesTheQueueBehindItsOwnRecord) {
    EventQueue queue;
    ASSERT_TRUE(EventQueuePost(&queue, 1, 0, nullptr, 0, nullptr, FALSE));
    ASSERT_TRUE(EventQueuePost(&queue, EVENT_QUIT, 0, nullptr, 0, nullptr, FALSE));
    EXPECT_FALSE(EventQueuePost(&queue, 2, 0, nullptr, 0, nullptr, FALSE));
    u32 bytes = 1;
    const void *blocks[1] = {"m"};
    EXPECT_FALSE(EventQueuePostMessage(&queue, nullptr, 1, 1, &bytes, blocks));
    std::vector<Record> records = TakeAll(&queue);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].id, EVENT_QUIT);
    // Draining the quit record doesn't reopen the queue.
    EXPECT_FALSE(EventQueuePost(&queue, 3, 0, nullptr, 0, nullptr, FALSE));
}

TEST(EvtQueue, PostsAfterTakeWaitForTheNextTakeAndUnreadRecordsStayFirst) {
    EventQueue queue;
    std::vector<char> big(6000, 'b');
    // Three nodes' worth: the reader stops inside the second.
    for (u32 i = 0; i < 4; ++i)
        ASSERT_TRUE(EventQueuePost(&queue, i, (u32)big.size(), big.data(), 0, nullptr, FALSE));
    EventQueueReader reader;
    EventQueueTake(&queue, &reader);
    ASSERT_TRUE(EventQueuePost(&queue, 100, 0, nullptr, 0, nullptr, FALSE));
    u32 id, bytes;
    BOOL source;
    for (u32 i = 0; i < 2; ++i) {
        ASSERT_NE(EventQueueReaderNext(&reader, &id, &bytes, &source), nullptr);
        EXPECT_EQ(id, i);
    }
    // Ending early puts records 2 and 3 back ahead of record 100, which was posted while the batch
    // was out.
    EventQueueReaderEnd(&reader);
    std::vector<Record> records = TakeAll(&queue);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].id, 2u);
    EXPECT_EQ(records[1].id, 3u);
    EXPECT_EQ(records[2].id, 100u);
}
