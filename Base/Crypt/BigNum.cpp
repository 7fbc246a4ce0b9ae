/*
 * Does multi-word arithmetic for public-key work: conversions, shifts, products, division and
 * modular powers over arrays of 32-bit words. Results are sized with SetCount, filled and, where
 * the top may come out zero, trimmed, because Compare and the division rely on a non-zero top
 * word. Div and Mod share ModCore, which wants a denominator with its top bit set: Div shifts
 * copies into that form, while Mod expects it from the caller. PowMod ties these together, keeping
 * its intermediates in numbers laid over one scratch block that must be large enough for the
 * biggest of them.
 */
#include "Base/Crypt/BigNum.h"

#include <string.h>

#include <bit>

#include "Base/Os/ByteOrder.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Math.h"

static_assert(std::endian::native == std::endian::little, "GetBytes hands out the word storage");

typedef unsigned __int128 u128;

// Any fixed values serve: the generated numbers are private exponents, not secrets of their own.
static constexpr u32 RANDOM_SEED_MASK = 0x5C3A96E1;
static constexpr u32 RANDOM_EMPTY_SEED = 0x2F6B1D47;

/****************************************************************************
*
*   Scratch words for the temporaries of one operation: on the stack up to a size that covers
*   2,048-bit arithmetic, on the heap beyond. Wiped when the operation ends.
*
***/

namespace {

// Hands out consecutive slices of one block whose size is fixed at construction. Slices are not
// given back singly, so the caller adds up its needs beforehand.
class CBigNumScratch {
public:
    explicit CBigNumScratch(unsigned words) {
        m_words = words;
        m_next = words <= arrsize(m_inline) ? m_inline
                                              : (u32 *)ALLOC(ARRAY_BYTES(words, sizeof(u32)));
        m_base = m_next;
    }
    ~CBigNumScratch() {
        // The full requested size is wiped, whether or not Take handed it all out, and before FREE
        // gives up the block.
        explicit_bzero(m_base, (size_t)m_words * sizeof(u32));
        if (m_base != m_inline)
            FREE(m_base);
    }
    // A copy would point into the other object's inline array or free the same heap block twice.
    CBigNumScratch(const CBigNumScratch &) = delete;
    CBigNumScratch &operator=(const CBigNumScratch &) = delete;

    u32 *Take(unsigned words) {
        ASSERT(m_next + words <= m_base + m_words);
        u32 *p = m_next;
        m_next += words;
        return p;
    }

private:
    u32 m_inline[1024];
    u32 *m_base;
    u32 *m_next;
    unsigned m_words;
};

}  // namespace

/****************************************************************************
*
*   Storage
*
***/

CBigNum::CBigNum() = default;

CBigNum::CBigNum(u32 value) {
    SetU32(value);
}

CBigNum::CBigNum(unsigned bytes, const void *data) {
    SetBytes(bytes, data);
}

// The number starts as zero. Its destructor leaves the buffer alone; wiping and freeing are left
// to the scratch block.
CBigNum::CBigNum(Val *buffer, unsigned alloc) : m_data(buffer), m_alloc(alloc), m_notOwned(true) {}

CBigNum::~CBigNum() {
    if (m_notOwned || !m_data)
        return;
    // All m_alloc words are wiped, not just m_count, since lowering the count leaves old words
    // behind.
    explicit_bzero(m_data, (size_t)m_alloc * sizeof(Val));
    FREE(m_data);
}

void CBigNum::SetCount(unsigned count) {
    if (count > m_alloc) {
        // A borrowed buffer cannot grow, so Div and PowMod must size theirs for the largest count
        // an operation sets, even if Trim lowers it again.
        ASSERT(!m_notOwned);
        // Grow in steps of at least 64 words; the old words are wiped before they are released.
        unsigned alloc = count > m_alloc + 64 ? count : m_alloc + 64;
        // From an empty number, a count of 3 allocates 64 words and a count of 100 allocates 100.
        Val *data = (Val *)ALLOC(ARRAY_BYTES(alloc, sizeof(Val)));
        if (m_data) {
            memcpy(data, m_data, (size_t)m_count * sizeof(Val));
            explicit_bzero(m_data, (size_t)m_alloc * sizeof(Val));
            FREE(m_data);
        }
        m_data = data;
        m_alloc = alloc;
    }
    m_count = count;
}

void CBigNum::Trim() {
    while (m_count && !m_data[m_count - 1])
        --m_count;
}

void CBigNum::Set(const CBigNum *other) {
    if (other == this)
        return;
    SetCount(other->m_count);
    if (m_count)
        memcpy(m_data, other->m_data, (size_t)m_count * sizeof(Val));
}

void CBigNum::SetU32(u32 value) {
    if (!value) {
        m_count = 0;
        return;
    }
    SetCount(1);
    m_data[0] = value;
}

void CBigNum::SetBytes(unsigned bytes, const void *data) {
    ASSERT(data || !bytes);
    const u8 *src = (const u8 *)data;
    // Rounds up to whole words, 5 bytes giving 2; the 64-bit sum keeps a huge byte count from
    // wrapping.
    SetCount((unsigned)(((u64)bytes + 3) / 4));
    unsigned whole = bytes / 4;
    for (unsigned k = 0; k < whole; ++k)
        m_data[k] = LoadU32Le(src + 4 * k);
    // The 1 to 3 left-over bytes go through a zeroed buffer, so the load does not read past the
    // end of data.
    if (bytes & 3) {
        u8 last[4] = {};
        memcpy(last, src + 4 * whole, bytes & 3);
        m_data[whole] = LoadU32Le(last);
    }
    Trim();
}

const void *CBigNum::GetBytes(unsigned *bytes) const {
    *bytes = m_count * (unsigned)sizeof(Val);
    // The pointer is null, with a length of 0, for a number that never had storage.
    return m_data;
}

void CBigNum::SetBitRange(unsigned first, unsigned count) {
    if (!count) {
        m_count = 0;
        return;
    }
    // For first 30 and count 4 the end is 34, so two words are set: bits 30 and 31 of word 0, then
    // bits 0 and 1 of word 1. Bit end - 1 lies in the top word, so no trim is needed.
    u64 end = (u64)first + count;
    ASSERT(end <= 0xFFFFFFFF);
    unsigned words = (unsigned)((end + 31) / 32);
    SetCount(words);
    memset(m_data, 0, (size_t)words * sizeof(Val));
    for (unsigned bit = first; bit < end;) {
        unsigned inWord = bit & 31;
        unsigned take = 32 - inWord;
        if (take > end - bit)
            take = (unsigned)(end - bit);
        // A full word gets its own case because shifting a 32-bit value by 32 is undefined.
        u32 mask = take == 32 ? 0xFFFFFFFF : ((1u << take) - 1);
        m_data[bit / 32] |= mask << inWord;
        bit += take;
    }
}

int CBigNum::Compare(const CBigNum *other) const {
    unsigned thisCount = Count();
    ASSERT(!thisCount || (*this)[thisCount - 1]);
    const CBigNum &a = *other;
    unsigned compCount = a.Count();
    ASSERT(!compCount || a[compCount - 1]);
    // With both numbers trimmed, the one with more words is the larger; equal counts are decided
    // by the highest word that differs.
    if (thisCount != compCount)
        return thisCount > compCount ? 1 : -1;
    for (unsigned k = thisCount; k-- > 0;) {
        if (m_data[k] != a.m_data[k])
            return m_data[k] > a.m_data[k] ? 1 : -1;
    }
    return 0;
}

/****************************************************************************
*
*   Shifts, products
*
***/

void CBigNum::ShiftLeft(const CBigNum *a, unsigned b) {
    ASSERT(b < 8 * sizeof(Val));
    // Read before SetCount, which changes a's count when a is this.
    unsigned n = a->m_count;
    // A shift of 0 must not reach the loop, where 32 - b would be an undefined shift by 32.
    if (!b || !n) {
        Set(a);
        return;
    }
    SetCount(n + 1);  // may move a's words when a is this
    const Val *src = a->m_data;
    Val *dst = m_data;
    // From the top down, so that a may be this.
    dst[n] = src[n - 1] >> (32 - b);
    for (unsigned k = n - 1; k > 0; --k)
        dst[k] = (src[k] << b) | (src[k - 1] >> (32 - b));
    dst[0] = src[0] << b;
    // The extra top word is zero when no bits were shifted into it. The buffer still needs room
    // for n + 1 words.
    Trim();
}

void CBigNum::ShiftRight(const CBigNum *a, unsigned b) {
    ASSERT(b < 8 * sizeof(Val));
    unsigned n = a->m_count;
    if (!b || !n) {
        Set(a);
        return;
    }
    SetCount(n);
    const Val *src = a->m_data;
    Val *dst = m_data;
    // From the bottom up, so that a may be this.
    for (unsigned k = 0; k + 1 < n; ++k)
        dst[k] = (src[k] >> b) | (src[k + 1] << (32 - b));
    dst[n - 1] = src[n - 1] >> b;
    Trim();
}

// Adds a carry of up to 96 bits into the words from index up.
static inline void AddCarryUp(u32 *words, unsigned index, u128 carry) {
    // Cannot run past the end of the product: the columns added so far never exceed the full
    // product, which fits in the result.
    while (carry) {
        carry += words[index];
        words[index++] = (u32)carry;
        carry >>= 32;
    }
}

// The product is built column by column from the most significant column down. A column reads
// only operand words at or below its own index and writes only words at or above it, so the
// result may share storage with an operand.
void CBigNum::Mul(const CBigNum *a, const CBigNum *b) {
    unsigned ca = a->m_count, cb = b->m_count;
    if (!ca || !cb) {
        m_count = 0;
        return;
    }
    unsigned total = ca + cb;
    SetCount(total);
    const Val *x = a->m_data, *y = b->m_data;
    Val *r = m_data;
    // The top word has no column of its own and receives only carries. SetCount does not clear it,
    // and it lies above both operands' words, so clearing it is harmless when they share storage.
    r[total - 1] = 0;
    for (unsigned k = total - 1; k-- > 0;) {
        // Limits i so that both i and k - i are valid indexes. With ca 2, cb 3 and k 3, lo and hi
        // are both 1, leaving only x[1] * y[2].
        unsigned lo = k >= cb ? k - cb + 1 : 0;
        unsigned hi = k < ca ? k : ca - 1;
        // One product can nearly fill 64 bits, so a column of several needs the wider sum.
        u128 sum = 0;
        for (unsigned i = lo; i <= hi; ++i)
            sum += (u64)x[i] * y[k - i];
        // A plain store is enough, as carries into word k come only from lower columns, which are
        // handled later.
        r[k] = (u32)sum;
        AddCarryUp(r, k + 1, sum >> 32);
    }
    Trim();
}

void CBigNum::Square(const CBigNum *a) {
    unsigned n = a->m_count;
    if (!n) {
        m_count = 0;
        return;
    }
    unsigned total = 2 * n;
    SetCount(total);
    const Val *x = a->m_data;
    Val *r = m_data;
    r[total - 1] = 0;
    for (unsigned k = total - 1; k-- > 0;) {
        unsigned lo = k >= n ? k - n + 1 : 0;
        u128 sum = 0;
        // Each unequal pair occurs twice in a column, so it is multiplied once and the sum
        // doubled. For n 3 and k 2 that gives 2 * x[0] * x[2], and the even column then adds x[1]
        // squared.
        for (unsigned i = lo; i < k - i; ++i)
            sum += (u64)x[i] * x[k - i];
        sum <<= 1;
        if (!(k & 1))
            sum += (u64)x[k / 2] * x[k / 2];
        r[k] = (u32)sum;
        AddCarryUp(r, k + 1, sum >> 32);
    }
    Trim();
}

/****************************************************************************
*
*   Division
*
***/

// num[0..n) < den[0..n), compared from the top.
static inline bool WordsBelow(const u32 *num, const u32 *den, unsigned n) {
    for (unsigned k = n; k-- > 0;) {
        if (num[k] != den[k])
            return num[k] < den[k];
    }
    return false;
}

// Schoolbook division by a normalised denominator (top bit set). The working numerator becomes
// the remainder in place.
void CBigNum::ModCore(CBigNum *numer, const CBigNum *denom, CBigNum *remainder,
                      CBigNum *quotient) {
    ASSERT(remainder == numer);
    unsigned numerCount = numer->m_count;
    unsigned denomCount = denom->m_count;
    // A numerator below the denominator already is the remainder, and the quotient is zero.
    if (numerCount < denomCount || denom->Compare(numer) > 0) {
        if (quotient)
            quotient->m_count = 0;
        return;
    }
    unsigned digits = numerCount - denomCount + 1;
    if (quotient)
        quotient->SetCount(digits);

    u32 *num = numer->m_data;
    const u32 *den = denom->m_data;
    // Rounding the top denominator word up makes the estimate too small rather than too large. It
    // is 64 bits wide because 0xFFFFFFFF + 1 must not wrap.
    u64 t = (u64)den[denomCount - 1] + 1;
    for (unsigned quotientIndex = digits; quotientIndex-- > 0;) {
        unsigned top = quotientIndex + denomCount;
        u32 *part = num + quotientIndex;
        u64 high = top < numerCount ? num[top] : 0;
        // What is left above this digit is below the denominator, so high is at most its top word.
        // This also keeps the estimate within 32 bits.
        ASSERT(high < t);
        u32 digit = (u32)(((high << 32) | num[top - 1]) / t);

        // Subtract digit x denominator; the estimate never exceeds the true digit.
        if (digit) {
            u64 carry = 0;
            u32 borrow = 0;
            for (unsigned k = 0; k < denomCount; ++k) {
                u64 product = (u64)digit * den[k] + carry;
                carry = product >> 32;
                // A negative difference wraps in 64 bits and sets bit 63, which becomes the next
                // borrow.
                u64 diff = (u64)part[k] - (u32)product - borrow;
                part[k] = (u32)diff;
                borrow = (u32)(diff >> 63);
            }
            // The first digit has no word above it in the numerator; there the carry and borrow
            // must already be zero.
            if (top < numerCount) {
                u64 diff = (u64)num[top] - carry - borrow;
                num[top] = (u32)diff;
                borrow = (u32)(diff >> 63);
                carry = 0;
            }
            ASSERT(!carry);
            ASSERT(!borrow);
        }

        // Correct the estimate upward.
        while ((top < numerCount && num[top]) || !WordsBelow(part, den, denomCount)) {
            ++digit;
            u32 borrow = 0;
            for (unsigned k = 0; k < denomCount; ++k) {
                u64 diff = (u64)part[k] - den[k] - borrow;
                part[k] = (u32)diff;
                borrow = (u32)(diff >> 63);
            }
            if (top < numerCount) {
                num[top] -= borrow;
                borrow = 0;
            }
            ASSERT(!borrow);
        }
        ASSERT((quotientIndex + denomCount == numerCount) || !(*numer)[quotientIndex + denomCount]);
        if (quotient)
            quotient->m_data[quotientIndex] = digit;
    }

    // The words from denomCount up have been reduced to zero by now, so cutting them off loses
    // nothing.
    numer->m_count = denomCount;
    numer->Trim();
    if (quotient)
        quotient->Trim();
}

void CBigNum::Div(const CBigNum *numer, const CBigNum *denom, CBigNum *remainder,
                  CBigNum *quotient) {
    if (quotient) {
        CBigNum *instance = quotient;
        ASSERT(instance != remainder);
    }
    const CBigNum &b = *denom;
    ASSERT(b.Count() && b[b.Count() - 1]);

    // Normalise copies of both operands, so that the outputs may be any of them.
    unsigned shift = 8 * sizeof(Val) - 1 - MathHighBitPos(b[b.Count() - 1]);
    // Each copy gets one word more than its operand, for the word ShiftLeft adds.
    CBigNumScratch scratch(numer->m_count + 1 + denom->m_count + 1);
    CBigNum work(scratch.Take(numer->m_count + 1), numer->m_count + 1);
    CBigNum den(scratch.Take(denom->m_count + 1), denom->m_count + 1);
    // Shifting both operands equally keeps the quotient and scales the remainder by 2^shift, which
    // the final ShiftRight undoes. For 7 / 3 the shift is 30: 0x1C0000000 / 0xC0000000 gives 2 and
    // remainder 0x40000000, which shifts back to 1.
    work.ShiftLeft(numer, shift);
    den.ShiftLeft(denom, shift);
    ModCore(&work, &den, &work, quotient);
    if (remainder)
        remainder->ShiftRight(&work, shift);
}

void CBigNum::Mod(const CBigNum *numer, const CBigNum *denom) {
    const CBigNum &b = *denom;
    ASSERT(MathHighBitPos(b[b.Count() - 1]) == 8 * sizeof(Val) - 1);
    // Set would overwrite the denominator before it is used.
    ASSERT(denom != this);
    Set(numer);
    ModCore(this, denom, this, nullptr);
}

/****************************************************************************
*
*   Exponentiation
*
***/

void CBigNum::PowMod(const CBigNum *base, const CBigNum *exponent, const CBigNum *modulus) {
    // Scans the exponent from the top two bits at a time: square the accumulator twice, then
    // multiply by base^1, base^2 or base^3 unless the digit is 0.
    const CBigNum &b = *modulus;
    ASSERT(b.Count() && b[b.Count() - 1]);
    ASSERT(modulus != this);
    // Must precede the zero-exponent test, which would otherwise answer 1 for modulus 1.
    if (b.Count() == 1 && b[0] == 1) {
        m_count = 0;
        return;
    }
    if (!exponent->m_count) {
        SetU32(1);
        return;
    }

    unsigned n = b.Count();
    unsigned baseCount = base->m_count;
    unsigned shift = 8 * sizeof(Val) - 1 - MathHighBitPos(b[n - 1]);
    // Covers base squared as well as base2 times base, the latter with up to n + baseCount words.
    unsigned productWords = 2 * (baseCount > n ? baseCount : n) + 1;
    // The accumulator holds up to n words after a reduction; this leaves room for its square and
    // for its product with the unreduced base.
    unsigned accWords = n + (baseCount > n ? baseCount : n) + 1;
    // A 2,048-bit base and modulus have 64 words each, which makes 129 + 128 + 65 + 129 = 451
    // words and stays on the stack.
    CBigNumScratch scratch(productWords + 2 * n + (n + 1) + accWords);

    // base^1 stays unreduced; base^2 and base^3 are reduced. None of them is written to this
    // before the end, so base and exponent may be this.
    CBigNum product(scratch.Take(productWords), productWords);
    CBigNum base2(scratch.Take(n), n);
    CBigNum base3(scratch.Take(n), n);
    product.Square(base);
    Div(&product, modulus, &base2, nullptr);
    product.Mul(&base2, base);
    Div(&product, modulus, &base3, nullptr);
    const CBigNum *powers[4] = {nullptr, base, &base2, &base3};

    // The accumulator carries every value times 2^shift, so each reduction is by the normalised
    // modulus without normalising again.
    CBigNum modShifted(scratch.Take(n + 1), n + 1);
    modShifted.ShiftLeft(modulus, shift);
    CBigNum acc(scratch.Take(accWords), accWords);
    // This is the value 1 in scaled form.
    acc.SetBitRange(shift, 1);

    const Val *exp = exponent->m_data;
    bool started = false;
    for (unsigned word = exponent->m_count; word-- > 0;) {
        for (int bit = 30; bit >= 0; bit -= 2) {
            // Leading zero digits are skipped. Exponent 65537 then takes 16 squarings and 2
            // multiplications.
            if (started) {
                for (int twice = 0; twice < 2; ++twice) {
                    acc.Square(&acc);
                    // Squaring doubles the scale to 2^(2 * shift); the shift brings it back to
                    // 2^shift and loses nothing, since those low bits are zero.
                    acc.ShiftRight(&acc, shift);
                    acc.Mod(&acc, &modShifted);
                }
            }
            unsigned digit = (exp[word] >> bit) & 3;
            if (digit) {
                started = true;
                // The power is unscaled, so the product keeps the single factor 2^shift and needs
                // no shift back.
                acc.Mul(&acc, powers[digit]);
                acc.Mod(&acc, &modShifted);
            }
        }
    }
    ShiftRight(&acc, shift);
}

/****************************************************************************
*
*   Pseudo-random fill
*
***/

static inline u32 RandomStep(u32 state) {
    // The product wraps modulo 2^32 and the result keeps 31 bits. A state of 0 steps to 0.
    return (state * 48271u + state / 44488u) & 0x7FFFFFFF;
}

void CBigNum::Random(unsigned bits, CBigNum *seed) {
    ASSERT(seed != this);
    // A zero seed has no words to step, so it is given one fixed word.
    if (!seed->m_count) {
        seed->SetCount(1);
        seed->m_data[0] = RANDOM_EMPTY_SEED;
    }
    unsigned words = (unsigned)(((u64)bits + 31) / 32);
    SetCount(words);
    unsigned seedCount = seed->m_count;
    Val *seedWords = seed->m_data;
    unsigned i = 0;
    for (unsigned j = 0; j < words; ++j) {
        // During the first pass over the seed i equals j, so a seed word is masked once per call,
        // just before its first use.
        if (j < seedCount)
            seedWords[i] ^= RANDOM_SEED_MASK;
        u32 state = RandomStep(seedWords[i]);
        u32 low = state & 0xFFFF;
        state = RandomStep(state);
        // The low 16 bits of two successive states make one output word, the first state in the
        // lower half.
        m_data[j] = low | (state << 16);
        seedWords[i] = state;
        if (++i == seedCount)
            i = 0;
    }
    // For 33 bits there are two words and the mask is 1, keeping a single bit of the upper one.
    if (bits & 31)
        m_data[words - 1] &= (1u << (bits & 31)) - 1;
    Trim();

    // The next seed word to use comes first.
    if (i) {
        CBigNumScratch scratch(seedCount);
        u32 *old = scratch.Take(seedCount);
        memcpy(old, seedWords, (size_t)seedCount * sizeof(Val));
        // With 2 seed words and 3 output words i ends at 1, so the seed becomes old[1], old[0] and
        // the next call goes on with the word due next.
        for (unsigned k = 0; k < seedCount; ++k)
            seedWords[k] = old[(i + k) % seedCount];
    }
}
