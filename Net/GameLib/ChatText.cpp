/*
 * Applies two independent passes to chat text. ChatTextFilter copies a line unit by unit, checks
 * each unit's character block against the territory's permissions and collects failure flags.
 * ChatFilterProfanity builds a normalised copy with exactly one unit per input unit, so an index
 * means the same place in both; FilterWords matches that copy against the trie in g_chatFilterRecs
 * and does the hiding in the original. Neither pass keeps state between calls.
 */
#include "Net/GameLib/ChatText.h"

#include <initializer_list>

#include "Base/Os/Mem.h"
#include "Base/Rtl/Char.h"
#include "Base/Rtl/Str.h"

#define marrsize(type, member) arrsize(((type *)nullptr)->member)

namespace {

constexpr int BLOCK_CONTROL = 0;
constexpr int BLOCK_IDEOGRAPH = 11;

// Bit n stands for block n, so Blocks({1, 2, 3, 4}) is 0x1E.
constexpr u32 Blocks(std::initializer_list<int> blocks) {
    u32 mask = 0;
    for (int block : blocks)
        mask |= 1u << block;
    return mask;
}

struct Territory {
    u32 blocks;
    u8 ideographs;  // CJK flag bits of the ideographs allowed
};

// The last row also serves unrestricted text, so it must stay last. Bit 11 has no effect in any
// row, because ideographs are decided by the second field.
const Territory s_territories[CHAT_TERRITORIES] = {
    {Blocks({1, 2, 3, 4}), 0},
    {Blocks({1, 2, 4, 5, 6, 10, 11, 12, 13, 14, 16}), 0x03},
    {Blocks({1, 2, 3, 4}), 0},
    {Blocks({1, 2, 4, 5, 6, 9, 11, 13, 14, 16}), 0x10},
    {Blocks({1, 2, 3, 4, 5, 6, 7, 8, 11, 13, 14, 15, 16}), 0x0C},
    {Blocks({1, 2, 4, 6, 11, 13, 14, 16}), 0xC0},
    {Blocks({1, 2, 4, 6, 11, 13, 14, 16}), 0xC0},
    {~0u, 0xFF},
};

// Half-width katakana U+FF66..U+FF9F as hiragana. The prolonged mark U+FF70 and the voiced marks
// U+FF9E and U+FF9F have no letter to become: each becomes its full-width (compatibility) form,
// U+30FC, U+3099 and U+309A, which is also what the full-width text holds.
const char16_t s_halfWidthKana[0xFF9F - 0xFF66 + 1] = {
    0x3092, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3083, 0x3085,
    0x3087, 0x3063, 0x30FC, 0x3042, 0x3044, 0x3046, 0x3048, 0x304A,
    0x304B, 0x304D, 0x304F, 0x3051, 0x3053, 0x3055, 0x3057, 0x3059,
    0x305B, 0x305D, 0x305F, 0x3061, 0x3064, 0x3066, 0x3068, 0x306A,
    0x306B, 0x306C, 0x306D, 0x306E, 0x306F, 0x3072, 0x3075, 0x3078,
    0x307B, 0x307E, 0x307F, 0x3080, 0x3081, 0x3082, 0x3084, 0x3086,
    0x3088, 0x3089, 0x308A, 0x308B, 0x308C, 0x308D, 0x308F, 0x3093,
    0x3099, 0x309A,
};

// Candidate matches running at once; a longer match loses its slot before it resolves.
constexpr unsigned CANDIDATES = 17;
// Chat lines fit the stack copy; longer texts borrow the heap.
constexpr unsigned STACK_CHARS = 256;

struct Candidate {
    unsigned first, count;  // children of the node reached
    unsigned start, end;    // end: one past the last character of a recorded word, 0 for none
    bool wordStart, hasSpace, running;
};

// The halving relies on the children being sorted by ch. For a leaf the range is empty and the
// result is -1.
int FindChild(const Candidate &cand, char16_t ch) {
    unsigned low = cand.first, high = cand.first + cand.count;
    while (low < high) {
        unsigned mid = (low + high) / 2;
        if (g_chatFilterRecs[mid].ch < ch)
            low = mid + 1;
        else
            high = mid;
    }
    return low < cand.first + cand.count && g_chatFilterRecs[low].ch == ch ? (int)low : -1;
}

// pos is the index of the letter just matched, so norm[pos + 1] is at worst the terminator.
bool EndsWord(u8 action, const Candidate &cand, const char16_t *norm, unsigned pos) {
    switch (action) {
    case CHAT_FILTER_ANYWHERE:
        return !cand.hasSpace;
    case CHAT_FILTER_ACROSS_SPACES:
        return true;
    case CHAT_FILTER_WORD_START:
        return cand.wordStart && !cand.hasSpace;
    case CHAT_FILTER_WHOLE_WORD:
        return cand.wordStart && !cand.hasSpace && (norm[pos + 1] == ' ' || !norm[pos + 1]);
    default:
        return false;
    }
}

// Hides a resolved candidate's word: its letters, not the blanks a split word spans.
void Resolve(Candidate *cand, char16_t *text, const char16_t *norm) {
    // An end of 0 makes the loop empty, so a candidate that completed no word changes nothing.
    // norm keeps its letters, so overlapping candidates can still match them.
    for (unsigned i = cand->start; i < cand->end; ++i)
        if (norm[i] != ' ')
            text[i] = u'-';
    cand->running = false;
}

// Starts a candidate at each non-blank unit and advances all running ones together, so a single
// pass finds overlapping words. A candidate is resolved only when it cannot go on, which lets the
// longest recorded end win: if "ab" and "abcd" were listed to match anywhere, "abce" would become
// "--ce".
void FilterWords(char16_t *text, const char16_t *norm, unsigned levelIndex) {
    Candidate cands[CANDIDATES] = {};
    unsigned next = 0;
    for (unsigned i = 0;; ++i) {
        char16_t ch = norm[i];
        if (!ch) {
            // Candidates still running here have met no failing letter, so a word at the very end
            // of the text is hidden only by this loop.
            for (Candidate &cand : cands)
                if (cand.running)
                    Resolve(&cand, text, norm);
            return;
        }
        if (ch == ' ') {
            // A blank leaves the trie position alone and only marks the candidates; EndsWord then
            // decides whether a split word counts. Marking idle slots is harmless, since a new
            // candidate resets the flag.
            for (Candidate &cand : cands)
                cand.hasSpace = true;
            continue;
        }
        // The slot taken is the oldest one. Testing i == 0 first keeps norm[i - 1] from reading
        // before the buffer.
        cands[next] = {0, CHAT_FILTER_ROOT_CHILDREN, i, 0, i == 0 || norm[i - 1] == ' ', false,
                       true};
        next = (next + 1) % CANDIDATES;
        // The new candidate takes part at once: ch is its first letter, looked up among the root's
        // children.
        for (Candidate &cand : cands) {
            if (!cand.running)
                continue;
            int child = FindChild(cand, ch);
            if (child < 0) {
                Resolve(&cand, text, norm);
                continue;
            }
            const FilterRec &rec = g_chatFilterRecs[child];
            cand.first = rec.firstChild;
            cand.count = rec.childCount;
            if (EndsWord(rec.level[levelIndex], cand, norm, i))
                cand.end = i + 1;
        }
    }
}

}  // namespace

u32 ChatTextFilter(char16_t *dst, const char16_t *src, unsigned maxDstChars, unsigned territory,
                   BOOL unrestricted, u32 *failureFlags) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(maxDstChars);
    ASSERT(failureFlags);
    if (territory >= CHAT_TERRITORIES)
        territory = 0;
    const Territory &allowed = unrestricted ? s_territories[CHAT_TERRITORIES - 1]
                                            : s_territories[territory];
    u32 failed = 0;
    // No 16-bit unit equals ~0u, so the first unit gets its block looked up; after that a run of
    // equal units shares one lookup.
    unsigned lastCh = ~0u;
    int block = -1;
    unsigned i = 0;
    for (; i < maxDstChars && src[i]; ++i) {
        char16_t ch = src[i];
        if (ch != lastCh) {
            lastCh = ch;
            block = CharGetBlock(ch);
        }
        u32 fail;
        // Has to come before the shift below, for which a negative block would be an invalid
        // count.
        if (block < 0 || block == BLOCK_CONTROL)
            fail = CHAT_TEXT_FAIL_INVALID_CHAR;
        else if (block == BLOCK_IDEOGRAPH)
            fail = unrestricted || (CharGetCjkFlags(ch) & allowed.ideographs)
                       ? 0
                       : CHAT_TEXT_FAIL_NOT_ALLOWED;
        else
            fail = (allowed.blocks & (1u << block)) ? 0 : CHAT_TEXT_FAIL_NOT_ALLOWED;
        failed |= fail;
        dst[i] = fail ? u'#' : ch;
    }
    // No terminator was met within maxDstChars units. With a limit of 5, "hell" fits, while
    // "hello" becomes "hell" and sets the flag. A failure found in the unit given up stays in the
    // flags.
    if (i == maxDstChars) {
        dst[maxDstChars - 1] = 0;
        failed |= CHAT_TEXT_FAIL_TRUNCATED;
    } else {
        dst[i] = 0;
    }
    *failureFlags = failed;
    return failed ? CHAT_TEXT_ERROR : 0;
}

char16_t ChatFilterNormalize(char16_t ch) {
    // The result goes on through the ASCII rules below: U+FF21 becomes 'A' here and then 'a'.
    if (ch >= 0xFF01 && ch <= 0xFF5E)
        ch = (char16_t)(ch - 0xFF01 + '!');
    if (ch < 256) {
        if (ch >= 'A' && ch <= 'Z')
            return (char16_t)(ch + ('a' - 'A'));
        if ((ch >= 32 && ch <= 47) || (ch >= 58 && ch <= 64) || (ch >= 91 && ch <= 96) ||
            (ch >= 123 && ch <= 191))
            return u' ';
        // Digits, units from 192 up and control units stay as they are. That includes the
        // terminator, which FilterWords needs to stop.
        return ch;
    }
    if ((ch >= 0x3000 && ch <= 0x301F) || (ch >= 0x2010 && ch <= 0x2670) ||
        (ch >= 0xFF61 && ch <= 0xFF65))
        return u' ';
    // Hiragana lies 0x60 below katakana: U+30A2 becomes U+3042.
    if (ch >= 0x30A1 && ch <= 0x30F6)
        return (char16_t)(ch - 0x60);
    if (ch >= 0xFF66 && ch <= 0xFF9F)
        return s_halfWidthKana[ch - 0xFF66];
    return ch;
}

void ChatFilterProfanity(char16_t *text, unsigned level) {
    ASSERT(text);
    if (!level || level > 3)
        return;
    const unsigned filterLevelIndex = level - 1;
    ASSERT(filterLevelIndex < marrsize(FilterRec, level));

    // Includes the terminator, so 255 units is the longest text that stays on the stack.
    const unsigned chars = StrLen(text) + 1;
    char16_t local[STACK_CHARS];
    char16_t *norm = chars <= STACK_CHARS
                         ? local
                         : (char16_t *)ALLOC(ARRAY_BYTES(chars, sizeof(char16_t)));
    for (unsigned i = 0; i < chars; ++i)
        norm[i] = ChatFilterNormalize(text[i]);
    FilterWords(text, norm, filterLevelIndex);
    if (norm != local)
        FREE(norm);
}
