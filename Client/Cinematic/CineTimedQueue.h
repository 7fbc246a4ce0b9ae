// The timed statements of a cinematic script: a list kept in the order statements were added,
// executed from its head. A repeat inserts with a walk from the head that only moves forward,
// past every statement whose time is at or before the new one's. The list is cut into blocks
// that remember the latest time they hold, so a walk skips whole blocks, and the blocks into
// groups that remember the same, so it skips whole groups: a script of many repeats costs far
// less than n * n, in exactly the list's order.
#pragma once
#include <cmath>
#include <cstddef>
#include <vector>

template <typename T>  // T has a float member `time`
class CineTimedQueue {
public:
    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }
    const T &front() const {
        const Block &b = m_blocks[m_first];
        return b.items[b.head];
    }

    void pop_front() {
        Block &b = m_blocks[m_first];
        ++b.head;  // the block's latest time may now be too late: it only skips less
        --m_count;
        if (b.head < b.items.size())
            return;
        ++m_first;
        if (m_first == m_blocks.size())
            clear();
        else if (m_first >= 64 && 2 * m_first >= m_blocks.size()) {
            m_blocks.erase(m_blocks.begin(), m_blocks.begin() + (std::ptrdiff_t)m_first);
            m_first = 0;
            Regroup(0);
        }
    }

    void clear() {
        m_blocks.clear();
        m_groups.clear();
        m_first = 0;
        m_count = 0;
    }

    void push_back(const T &item) {
        if (m_first == m_blocks.size() || m_blocks.back().items.size() - m_blocks.back().head >= BLOCK_MAX) {
            m_blocks.emplace_back().items.reserve(BLOCK_CAPACITY);
            if ((m_blocks.size() - 1) % GROUP_BLOCKS == 0)
                m_groups.push_back(-INFINITY);
        }
        Block &b = m_blocks.back();
        b.items.push_back(item);
        b.latest = Later(b.latest, item.time);
        Raise(m_blocks.size() - 1, item.time);
        ++m_count;
    }

    template <typename F>
    void ForEach(F &&proc) const {
        for (size_t i = m_first; i < m_blocks.size(); ++i)
            for (size_t j = m_blocks[i].head; j < m_blocks[i].items.size(); ++j)
                proc(m_blocks[i].items[j]);
    }

    // One walk: Insert places each item past every item at or before its time, starting where
    // the last insertion stopped. The queue must not change otherwise while a walk lives.
    class Walk {
    public:
        explicit Walk(CineTimedQueue &queue)
            : m_queue(queue), m_block(queue.m_first),
              m_offset(queue.m_first < queue.m_blocks.size() ? queue.m_blocks[queue.m_first].head : 0) {}

        void Insert(const T &item) {
            auto &blocks = m_queue.m_blocks;
            const float t = item.time;
            while (m_block < blocks.size()) {
                if (m_offset == 0 && m_block % GROUP_BLOCKS == 0 && m_queue.m_groups[m_block / GROUP_BLOCKS] <= t) {
                    m_block += GROUP_BLOCKS;
                    continue;
                }
                const Block &b = blocks[m_block];
                if (!(b.latest <= t)) {
                    while (m_offset < b.items.size() && b.items[m_offset].time <= t)
                        ++m_offset;
                    if (m_offset < b.items.size())
                        break;
                }
                ++m_block;
                m_offset = 0;
            }
            if (m_block >= blocks.size()) {
                m_queue.push_back(item);
                m_block = blocks.size() - 1;
                m_offset = blocks.back().items.size();
                return;
            }
            if (m_offset == 0 && m_block > m_queue.m_first) {
                // The start of a block is the end of the one before: added there, nothing moves.
                --m_block;
                m_offset = blocks[m_block].items.size();
            }
            Block &b = blocks[m_block];
            b.items.insert(b.items.begin() + (std::ptrdiff_t)m_offset, item);
            b.latest = Later(b.latest, t);
            m_queue.Raise(m_block, t);
            ++m_queue.m_count;
            ++m_offset;  // the walk stays on the item it stopped at
            if (b.items.size() - b.head > 2 * BLOCK_MAX)
                Split();
        }

    private:
        void Split() {
            auto &blocks = m_queue.m_blocks;
            Block &b = blocks[m_block];
            b.items.erase(b.items.begin(), b.items.begin() + (std::ptrdiff_t)b.head);
            m_offset -= b.head;
            b.head = 0;
            Block tail;
            tail.items.reserve(BLOCK_CAPACITY);
            tail.items.assign(b.items.begin() + BLOCK_MAX, b.items.end());
            b.items.resize(BLOCK_MAX);
            b.latest = Latest(b);
            tail.latest = Latest(tail);
            blocks.insert(blocks.begin() + (std::ptrdiff_t)m_block + 1, std::move(tail));
            m_queue.Regroup(m_block);
            if (m_offset >= BLOCK_MAX) {
                ++m_block;
                m_offset -= BLOCK_MAX;
            }
        }

        CineTimedQueue &m_queue;
        size_t m_block, m_offset;
    };

private:
    static constexpr size_t BLOCK_MAX = 64;
    // A block splits once it holds more than twice BLOCK_MAX: room for that many from the start,
    // so filling a block never moves its items to a larger buffer.
    static constexpr size_t BLOCK_CAPACITY = 2 * BLOCK_MAX + 1;
    static constexpr size_t GROUP_BLOCKS = 32;

    struct Block {
        std::vector<T> items;
        size_t head = 0;           // items before it have been executed
        float latest = -INFINITY;  // at or after every time in the block; NaN when one is NaN
    };

    // A NaN time stops every walk that reaches it, so a block holding one is never skipped.
    static float Later(float latest, float t) {
        if (std::isnan(latest) || std::isnan(t))
            return NAN;
        return t > latest ? t : latest;
    }

    static float Latest(const Block &b) {
        float latest = -INFINITY;
        for (size_t i = b.head; i < b.items.size(); ++i)
            latest = Later(latest, b.items[i].time);
        return latest;
    }

    // Group g: at or after every block's latest time in blocks g * GROUP_BLOCKS onward.
    void Raise(size_t block, float t) {
        float &latest = m_groups[block / GROUP_BLOCKS];
        latest = Later(latest, t);
    }

    // The groups from the one holding block onward, after blocks moved.
    void Regroup(size_t block) {
        m_groups.resize((m_blocks.size() + GROUP_BLOCKS - 1) / GROUP_BLOCKS);
        for (size_t g = block / GROUP_BLOCKS; g < m_groups.size(); ++g) {
            float latest = -INFINITY;
            const size_t end = g * GROUP_BLOCKS + GROUP_BLOCKS < m_blocks.size() ? g * GROUP_BLOCKS + GROUP_BLOCKS : m_blocks.size();
            for (size_t i = g * GROUP_BLOCKS; i < end; ++i)
                latest = Later(latest, m_blocks[i].latest);
            m_groups[g] = latest;
        }
    }

    std::vector<Block> m_blocks;
    std::vector<float> m_groups;
    size_t m_first = 0;  // blocks before it are empty
    size_t m_count = 0;
};
