// The timed statements of a cinematic script: a list kept in the order statements were added,
// executed from its head. A repeat inserts with a walk from the head that only moves forward,
// past every statement whose time is at or before the new one's. The list is cut into blocks
// that remember the latest time they hold, so a walk skips whole blocks: a script of many repeats
// costs about n * sqrt(n) instead of n * n, in exactly the list's order.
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
        }
    }

    void clear() {
        m_blocks.clear();
        m_first = 0;
        m_count = 0;
    }

    void push_back(const T &item) {
        if (m_first == m_blocks.size() || m_blocks.back().items.size() - m_blocks.back().head >= BLOCK_MAX)
            m_blocks.emplace_back();
        Block &b = m_blocks.back();
        b.items.push_back(item);
        b.latest = Later(b.latest, item.time);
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
            if (m_block == blocks.size()) {
                m_queue.push_back(item);
                m_block = blocks.size() - 1;
                m_offset = blocks.back().items.size();
                return;
            }
            Block &b = blocks[m_block];
            b.items.insert(b.items.begin() + (std::ptrdiff_t)m_offset, item);
            b.latest = Later(b.latest, t);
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
            tail.items.assign(b.items.begin() + BLOCK_MAX, b.items.end());
            b.items.resize(BLOCK_MAX);
            b.latest = Latest(b);
            tail.latest = Latest(tail);
            blocks.insert(blocks.begin() + (std::ptrdiff_t)m_block + 1, std::move(tail));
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

    std::vector<Block> m_blocks;
    size_t m_first = 0;  // blocks before it are empty
    size_t m_count = 0;
};
