// Unsigned integers of any size with the operations public-key arithmetic needs.
//
// A number's words are stored least significant first and trimmed: the top stored word is
// non-zero and zero has no words. Operations take `this` as the result; where noted an operand may
// be `this` again. Words are wiped before their memory is released, since numbers hold key
// material.
#pragma once

#include "Base/Os/OsTypes.h"

class CBigNum {
public:
    typedef u32 Val;

    CBigNum();
    explicit CBigNum(u32 value);
    CBigNum(unsigned bytes, const void *data);
    ~CBigNum();
    CBigNum(const CBigNum &) = delete;
    CBigNum &operator=(const CBigNum &) = delete;

    unsigned Count() const { return m_count; }
    Val operator[](unsigned index) const {
        ASSERT(index < m_count);
        return m_data[index];
    }

    void Set(const CBigNum *other);
    void SetU32(u32 value);
    // Little-endian bytes; a final partial group of 4 is zero-extended.
    void SetBytes(unsigned bytes, const void *data);
    // The words as a little-endian byte string of 4 x Count() bytes (the top word's leading zero
    // bytes included). Valid until the number changes.
    const void *GetBytes(unsigned *bytes) const;
    // (2^count - 1) x 2^first.
    void SetBitRange(unsigned first, unsigned count);
    // 1, 0 or -1 as this is greater than, equal to or smaller than other.
    int Compare(const CBigNum *other) const;

    // this = a x 2^b and a / 2^b, for b < 32; this may be a.
    void ShiftLeft(const CBigNum *a, unsigned b);
    void ShiftRight(const CBigNum *a, unsigned b);
    // this = a x b; this may be a or b.
    void Mul(const CBigNum *a, const CBigNum *b);
    // this = a x a; this may be a.
    void Square(const CBigNum *a);
    // Quotient and remainder of a non-zero denominator. Either output may be NULL; they must
    // differ. Outputs may be operands.
    static void Div(const CBigNum *numer, const CBigNum *denom, CBigNum *remainder,
                    CBigNum *quotient);
    // this = numer mod denom, for a denominator whose top word has bit 31 set; this may be numer.
    void Mod(const CBigNum *numer, const CBigNum *denom);
    // this = base^exponent mod modulus (0 for modulus 1); this may be base or exponent.
    void PowMod(const CBigNum *base, const CBigNum *exponent, const CBigNum *modulus);

    // this = a pseudo-random value below 2^bits made from the seed's words, which are advanced.
    // This is a linear congruential generator: its output is predictable from the seed and must
    // never be the source of a secret. Key material is seeded from getrandom by its owner.
    void Random(unsigned bits, CBigNum *seed);

    // Drops leading zero words.
    void Trim();

private:
    // A number whose words live in a buffer it does not own (scratch of a larger operation).
    CBigNum(Val *buffer, unsigned alloc);
    // Sets the word count, keeping the existing words; new words are not cleared.
    void SetCount(unsigned count);
    static void ModCore(CBigNum *numer, const CBigNum *denom, CBigNum *remainder,
                        CBigNum *quotient);

    Val *m_data = nullptr;
    unsigned m_alloc = 0;
    unsigned m_count = 0;
    bool m_notOwned = false;
};
