/*
 * Turns the account or character preferences into a byte record and back. A record is a u16
 * version followed by sections, each a tag byte, a u16 length and its payload. PrefBuildRecord
 * writes the current version; PrefReadRecord first raises an older record one version at a time
 * through the step tables, then hands each section to its reader with a cursor that ends where the
 * section ends. Flags, values and windows are found by key id, strings by table order. Readers
 * store with flush FALSE, so reading a record schedules no write.
 */
#include "Client/Pref/PrefRecord.h"

#include <string.h>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Services/BitIo.h"
#include "Base/Services/VersionUpgrade.h"
#include "Client/Const/Const.h"
#include "Client/Pref/Pref.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Pref/PrefTable.h"

namespace {

// ---- bytes ---------------------------------------------------------------------------------------

void PutU8(TArray<u8> *out, unsigned v) {
    out->Add((u8)v);
}
void PutU16(TArray<u8> *out, unsigned v) {
    u8 b[2];
    StoreU16Le(b, (u16)v);
    out->AddN(b, 2);
}

// A bounded cursor over outside bytes: every read checks what is left.
struct CCursor {
    const u8 *p;
    const u8 *end;
    unsigned Left() const { return (unsigned)(end - p); }
    bool U8(unsigned *v) {
        if (Left() < 1)
            return false;
        *v = *p++;
        return true;
    }
    bool U16(unsigned *v) {
        if (Left() < 2)
            return false;
        *v = LoadU16Le(p);
        p += 2;
        return true;
    }
    // Hands out a pointer into the source bytes, valid only as long as they are; nothing is
    // copied.
    bool Take(unsigned n, const u8 **out) {
        if (Left() < n)
            return false;
        *out = p;
        p += n;
        return true;
    }
};

// Bit sets in whole 32-bit words, large enough for the highest bit set.
void SetBit(TArray<u8> *set, unsigned bit) {
    // Bit 37 needs (37 / 32 + 1) * 4 = 8 bytes and lands in byte 4 as bit 5.
    unsigned need = (bit / 32 + 1) * 4;
    while (set->Count() < need)
        set->Add(0);
    (*set)[bit / 8] |= (u8)(1u << (bit % 8));
}
// A bit beyond the n bytes reads as clear.
bool TestBit(const u8 *set, unsigned n, unsigned bit) {
    return bit / 8 < n && (set[bit / 8] >> (bit % 8)) & 1;
}

// A section: tag, u16 length patched when it ends.
unsigned BeginSection(TArray<u8> *out, char tag) {
    PutU8(out, (u8)tag);
    PutU16(out, 0);
    // An offset, because a pointer would go stale if the array moves while it grows.
    return out->Count();
}
void EndSection(TArray<u8> *out, unsigned start) {
    unsigned bytes = out->Count() - start;
    ASSERT(bytes <= 0xFFFF);
    // The length field is the two bytes before start. In a record's first section, after version
    // and tag, start is 5 and the field is bytes 3 and 4.
    StoreU16Le(out->Ptr() + start - 2, (u16)bytes);
}

// ---- writers -------------------------------------------------------------------------------------

void PrefWriteFlags(unsigned location, TArray<u8> *out) {
    // present gets the key id of each flag of the location and values only those that are on, so a
    // reader can tell a flag that is off from one the record does not mention.
    TArray<u8> present, values;
    PrefFlagInfo info;
    for (unsigned i = 0; PrefNextFlag(location, &i, &info); ++i) {
        SetBit(&present, info.keyId);
        if (PrefGetFlag(i))
            SetBit(&values, info.keyId);
    }
    // One byte count serves both sets, so values is filled up to the size of present. It cannot be
    // longer, as its bits are all set in present too.
    while (values.Count() < present.Count())
        values.Add(0);
    unsigned start = BeginSection(out, 'f');
    PutU8(out, present.Count());
    out->AddArray(present);
    out->AddArray(values);
    EndSection(out, start);
}

// Writes only the keys that differ from the default map, as u16 pairs after a u16 count: two
// changed keys give a payload of 2 + 2 * 4 = 10 bytes. PrefReadKeys lays the pairs over the
// current map, so the defaults must be in place before a load for the omitted keys to come out
// right.
void PrefWriteKeys(unsigned location, TArray<u8> *out) {
    if (location != PREF_LOCATION_ACCT)
        return;
    const u32 *keys = PrefGetKeyMap();
    const u32 *defaults = ConstKeyGetDefaultRemap();
    unsigned start = BeginSection(out, 'K');
    unsigned countAt = out->Count();
    PutU16(out, 0);
    unsigned count = 0;
    for (unsigned i = 0; i < PREF_KEYS; ++i) {
        if (keys[i] == defaults[i])
            continue;
        PutU16(out, i);
        PutU16(out, keys[i]);
        ++count;
    }
    // The number of pairs is known only after the loop, so the zero written above is patched here.
    StoreU16Le(out->Ptr() + countAt, (u16)count);
    EndSection(out, start);
}

// Strings carry no key id. The reader matches them to rows by order, so each row of the location
// is written, an empty one as count 1 and a lone terminator.
void PrefWriteStrings(unsigned location, TArray<u8> *out) {
    unsigned start = BeginSection(out, 's');
    PrefStringInfo info;
    for (unsigned i = 0; PrefNextString(location, &i, &info); ++i) {
        // The count is one byte and includes the terminator: at most 254 units fit.
        const char16_t *text = PrefGetString(i);
        unsigned units = 0;
        while (units < 254 && text[units])
            ++units;
        PutU8(out, units + 1);
        for (unsigned u = 0; u < units; ++u)
            PutU16(out, text[u]);
        PutU16(out, 0);
    }
    EndSection(out, start);
}

// After the presence set, the values follow as one bit stream in ascending key order, the order in
// which the reader walks the set.
void PrefWriteValues(unsigned location, TArray<u8> *out) {
    TArray<u8> present;
    PrefValueInfo info;
    for (unsigned i = 0; PrefNextValue(location, &i, &info); ++i)
        SetBit(&present, info.keyId);
    unsigned start = BeginSection(out, 'v');
    PutU8(out, present.Count());
    out->AddArray(present);
    TArray<u8> bits;
    CBitWriter writer;
    writer.Init(&bits);
    for (unsigned key = 0; key < present.Count() * 8; ++key) {
        unsigned pref;
        if (!TestBit(present.Ptr(), present.Count(), key) || !PrefFindValueByKey(key, &pref, nullptr))
            continue;
        u32 v = PrefGetStoredValue(pref);
        // The two-bit code picks a field of 4, 8, 16 or 32 bits. 100 gets code 1 and takes 2 + 8
        // bits. 8 gets code 1 as well, since the three narrower widths are used for only the lower
        // half of their range.
        unsigned code = v < 8 ? 0 : v < 128 ? 1 : v < 32768 ? 2 : 3;
        writer.Write(2, code);
        writer.Write(4u << code, v);
    }
    // Must come before bits is appended, or the bits still held by the writer would be missing.
    writer.Flush();
    out->AddArray(bits);
    EndSection(out, start);
}

// Stores each axis as one edge and a second number: the distance to the other edge, or the sum of
// both edges when the axis has no anchor. A left anchor with left 10 and right 210 gives 10 and
// 200; a right anchor with right 5 and left 105 gives 5 and 100; no anchor with left -50 and right
// 80 gives -50 and 30. With both edges anchored, left and bottom take precedence.
void PrefWriteWindowRecord(const PrefWindow &w, TArray<u8> *out) {
    const int L = (i16)MathRoundToInt(w.left), B = (i16)MathRoundToInt(w.bottom);
    const int R = (i16)MathRoundToInt(w.right), T = (i16)MathRoundToInt(w.top);
    int x0, x1, y0, y1;
    if (w.flags & PREF_WINDOW_ANCHOR_LEFT)
        x0 = L, x1 = R - L;
    else if (w.flags & PREF_WINDOW_ANCHOR_RIGHT)
        x0 = R, x1 = L - R;
    else
        x0 = L, x1 = L + R;
    if (w.flags & PREF_WINDOW_ANCHOR_BOTTOM)
        y0 = B, y1 = T - B;
    else if (w.flags & PREF_WINDOW_ANCHOR_TOP)
        y0 = T, y1 = B - T;
    else
        y0 = B, y1 = T + B;
    // The second number is read back as unsigned, so a negative one is written as 0.
    x1 = x1 < 0 ? 0 : x1;
    y1 = y1 < 0 ? 0 : y1;
    // An axis takes two bytes if its numbers fit a signed and an unsigned byte, else four: 10 and
    // 200 are short, 10 and 300 are not.
    const bool xShort = x1 <= 254 && x0 >= -126 && x0 <= 126;
    const bool yShort = y1 <= 254 && y0 >= -126 && y0 <= 126;
    // The four anchor flags (0x3C) move down to bits 1 to 4, and bits 5 and 6 mark the short axes.
    // Visible with left and top anchors is 0x25 and becomes 0x13, or 0x73 with both axes short.
    // The default bit is not part of the byte.
    PutU8(out, (w.flags & PREF_WINDOW_VISIBLE) | ((w.flags & 0x3C) >> 1) | (xShort ? 0x20 : 0) | (yShort ? 0x40 : 0));
    auto pair = [out](bool isShort, int a, int b) {
        if (isShort) {
            PutU8(out, (u8)(i8)a);
            PutU8(out, (u8)b);
        } else {
            PutU16(out, (u16)(i16)a);
            PutU16(out, (u16)b);
        }
    };
    pair(xShort, x0, x1);
    pair(yShort, y0, y1);
}

void PrefWriteWindows(unsigned location, TArray<u8> *out) {
    TArray<u8> present;
    PrefWindowInfo info;
    for (unsigned i = 0; PrefNextWindow(location, &i, &info); ++i) {
        PrefWindow w;
        PrefGetWindow(i, &w);
        const u32 both = PREF_WINDOW_VISIBLE | PREF_WINDOW_DEFAULT;
        // A window that is both visible and default is left out, and the reader does not touch
        // windows that are left out.
        if ((w.flags & both) != both)
            SetBit(&present, info.keyId);
    }
    unsigned start = BeginSection(out, 'w');
    PutU8(out, present.Count());
    out->AddArray(present);
    for (unsigned key = 0; key < present.Count() * 8; ++key) {
        unsigned pref;
        if (!TestBit(present.Ptr(), present.Count(), key) || !PrefFindWindowByKey(key, &pref, nullptr))
            continue;
        PrefWindow w;
        PrefGetWindow(pref, &w);
        PrefWriteWindowRecord(w, out);
    }
    EndSection(out, start);
}

// ---- readers (each bounded by its section; FALSE ends the whole record) --------------------------

bool PrefReadKeys(unsigned location, CCursor c, bool wide) {
    // Starts from the current map, so keys the section does not name stay. Data cut short ends the
    // loop without failing, while an index out of range fails the record; the pairs read before
    // that point still count.
    u32 keys[PREF_KEYS];
    memcpy(keys, PrefGetKeyMap(), sizeof(keys));
    unsigned count;
    bool ok = true;
    if (wide ? c.U16(&count) : c.U8(&count)) {
        for (unsigned i = 0; i < count; ++i) {
            unsigned index, key;
            if (!(wide ? c.U16(&index) && c.U16(&key) : c.U8(&index) && c.U8(&key)))
                break;
            if (index >= PREF_KEYS) {
                ok = false;
                break;
            }
            keys[index] = key;
        }
    }
    // The keys of a character record are read and checked but not stored.
    if (location == PREF_LOCATION_ACCT)
        PrefStoreKeyMap(keys, FALSE);
    return ok;
}

void PrefReadFlags(unsigned location, CCursor c) {
    unsigned n;
    const u8 *present, *values;
    if (!c.U8(&n) || !c.Take(n, &present))
        return;
    // A value set cut short reads as off beyond its end.
    unsigned valueBytes = c.Left() < n ? c.Left() : n;
    // Cannot fail, because valueBytes is at most what is left, so values is set in any case.
    c.Take(valueBytes, &values);
    for (unsigned key = 0; key < n * 8; ++key) {
        unsigned pref;
        PrefFlagInfo info;
        // A key id without a row, or with a row in another location, is skipped, so a record
        // changes no flag outside its own location.
        if (!TestBit(present, n, key) || !PrefFindFlagByKey(key, &pref, &info) || info.location != location)
            continue;
        PrefStoreFlag(pref, TestBit(values, valueBytes, key), FALSE);
    }
}

void PrefReadStrings(unsigned location, CCursor c) {
    PrefStringInfo info;
    for (unsigned i = 0; PrefNextString(location, &i, &info); ++i) {
        unsigned count;
        const u8 *units;
        // Takes the whole text before any of it is cut, so the next string starts in the right
        // place even if this one is longer than the buffer.
        if (!c.U8(&count) || !c.Take(count * 2, &units))
            return;
        // A count of 0 lacks even a terminator and keeps the current text; an empty string comes
        // with count 1.
        if (!count)
            continue;
        char16_t text[PREF_STRING_CHARS];
        unsigned n = 0;
        for (; n < count && n < PREF_STRING_CHARS - 1; ++n) {
            text[n] = LoadU16Le(units + 2 * n);
            if (!text[n])
                break;
        }
        text[n] = 0;
        PrefStoreString(i, text, n, FALSE);
    }
}

void PrefReadValues(unsigned location, CCursor c) {
    unsigned n;
    const u8 *present;
    if (!c.U8(&n) || !c.Take(n, &present))
        return;
    CBitReader reader;
    reader.Init(c.p, c.Left());
    for (unsigned key = 0; key < n * 8; ++key) {
        if (!TestBit(present, n, key))
            continue;
        // Read for unknown keys too, or the values behind them would be taken from the wrong bits.
        unsigned code = reader.Read(2);
        u32 value = reader.Read(4u << code);
        // Tested before the store, so a value cut off by the end of the section is not used. Those
        // stored earlier stay.
        if (reader.overrun)
            return;
        unsigned pref;
        PrefValueInfo info;
        if (PrefFindValueByKey(key, &pref, &info) && info.location == location)
            PrefStoreValueFromRecord(pref, value, FALSE);
    }
}

// The first number is signed and the second unsigned: the short pair 0xF6, 0xC8 gives -10 and 200.
bool PrefReadCoordPair(CCursor *c, bool isShort, int *a, int *b) {
    unsigned first, second;
    if (isShort) {
        if (!c->U8(&first) || !c->U8(&second))
            return false;
        *a = (i8)first;
    } else {
        if (!c->U16(&first) || !c->U16(&second))
            return false;
        *a = (i16)first;
    }
    *b = (int)second;
    return true;
}

// Undoes PrefWriteWindowRecord: the flags byte 0x73 gives back 0x25. Without an anchor the second
// number is the sum, so -50 and 30 give right = 30 + 50 = 80.
bool PrefReadWindowRecord(CCursor *c, PrefWindow *w) {
    unsigned flags;
    int x0, x1, y0, y1;
    if (!c->U8(&flags) || !PrefReadCoordPair(c, flags & 0x20, &x0, &x1) || !PrefReadCoordPair(c, flags & 0x40, &y0, &y1))
        return false;
    w->flags = (flags & 1) | ((flags & 0x1E) << 1);
    int L, R, B, T;
    if (w->flags & PREF_WINDOW_ANCHOR_LEFT)
        L = x0, R = x0 + x1;
    else if (w->flags & PREF_WINDOW_ANCHOR_RIGHT)
        R = x0, L = x0 + x1;
    else
        L = x0, R = x1 - x0;
    if (w->flags & PREF_WINDOW_ANCHOR_BOTTOM)
        B = y0, T = y0 + y1;
    else if (w->flags & PREF_WINDOW_ANCHOR_TOP)
        T = y0, B = y0 + y1;
    else
        B = y0, T = y1 - y0;
    w->left = (float)L;
    w->bottom = (float)B;
    w->right = (float)R;
    w->top = (float)T;
    return true;
}

void PrefReadWindows(unsigned location, CCursor c) {
    unsigned n;
    const u8 *present;
    if (!c.U8(&n) || !c.Take(n, &present))
        return;
    for (unsigned key = 0; key < n * 8; ++key) {
        if (!TestBit(present, n, key))
            continue;
        PrefWindow w;
        // Read before the lookup, because the size depends on the flags byte and an unknown window
        // can be passed only by reading it.
        if (!PrefReadWindowRecord(&c, &w))
            return;
        unsigned pref;
        PrefWindowInfo info;
        if (PrefFindWindowByKey(key, &pref, &info) && info.location == location)
            PrefStoreWindow(pref, &w, FALSE);
    }
}

// ---- upgrade steps -------------------------------------------------------------------------------

// Starts the next version's record: the version, then the sections after the old version field.
bool BeginStep(unsigned bytes, const void *data, TArray<u8> *dst, CCursor *c) {
    *c = {(const u8 *)data, (const u8 *)data + bytes};
    unsigned version;
    if (!c->U16(&version))
        return false;
    PutU16(dst, version + 1);
    return true;
}

bool CopyBytes(CCursor *c, unsigned n, TArray<u8> *dst) {
    const u8 *p;
    if (!c->Take(n, &p))
        return false;
    dst->AddN(p, n);
    return true;
}

// 'k' with a byte count and byte pairs, tag included.
bool CopyShortKeys(CCursor *c, TArray<u8> *dst, bool withLength) {
    unsigned count;
    // Checked before the tag is written, so dst gets no half section. With a length, 3 pairs give
    // 1 + 3 * 2 = 7, count byte included.
    if (!c->U8(&count) || c->Left() < count * 2)
        return false;
    PutU8(dst, 'k');
    if (withLength)
        PutU16(dst, 1 + count * 2);
    PutU8(dst, count);
    return CopyBytes(c, count * 2, dst);
}

// The size of a window record's pairs from its flags byte.
unsigned WindowPairBytes(unsigned flags) {
    // Flags 0x20 mean a short x axis and a long y axis: 2 + 4 = 6 bytes.
    return ((flags & 0x20) ? 2 : 4) + ((flags & 0x40) ? 2 : 4);
}

// Runs a step over the old sections, each a tag byte followed by content convert reads and
// rewrites; convert returns false for an unknown tag or content cut short.
template <typename Fn>
BOOL ConvertSections(unsigned bytes, const void *data, TArray<u8> *dst, Fn convert) {
    CCursor c;
    if (!BeginStep(bytes, data, dst, &c))
        return FALSE;
    while (c.Left()) {
        unsigned tag;
        c.U8(&tag);
        // The sections read here have no length field, so an unknown tag cannot be skipped and
        // ends the conversion.
        if (!convert(tag, &c))
            return FALSE;
    }
    return TRUE;
}

// Version 1 has one u16 of flags. Bits 3 to 6 (0x78) are marked present; bits 3 to 5 keep their
// value and bit 6 is inverted. Old 0x48 becomes 0x08, and old 0x08 becomes 0x48.
BOOL AccountFrom1(unsigned bytes, const void *data, void *, TArray<u8> *dst) {
    return ConvertSections(bytes, data, dst, [dst](unsigned tag, CCursor *c) {
        if (tag != 'f')
            return tag == 'k' && CopyShortKeys(c, dst, false);
        unsigned old;
        if (!c->U16(&old))
            return false;
        PutU8(dst, 'f');
        PutU16(dst, 0x0078);
        PutU16(dst, (old & 0x38) | (~old & 0x40));
        return true;
    });
}

// The present and values sets, two bytes each, are copied as they are behind a new byte count of
// 2.
BOOL AccountFrom2(unsigned bytes, const void *data, void *, TArray<u8> *dst) {
    return ConvertSections(bytes, data, dst, [dst](unsigned tag, CCursor *c) {
        if (tag != 'f')
            return tag == 'k' && CopyShortKeys(c, dst, false);
        PutU8(dst, 'f');
        PutU8(dst, 2);
        return CopyBytes(c, 4, dst);
    });
}

// Version 3's window section: the set, then per key a flags byte and its pairs.
bool CopyOldWindows(CCursor *c, unsigned n, TArray<u8> *dst) {
    const u8 *set;
    if (!c->Take(n, &set))
        return false;
    dst->AddN(set, n);
    for (unsigned key = 0; key < n * 8; ++key) {
        if (!TestBit(set, n, key))
            continue;
        unsigned flags;
        if (!c->U8(&flags))
            return false;
        unsigned pref;
        // These windows start hidden in version 4.
        if (PrefFindWindowByKey(key, &pref, nullptr) && pref >= 44 && pref <= 72)
            flags &= ~1u;
        PutU8(dst, flags);
        // flags may have lost bit 0 above, but the size depends only on 0x20 and 0x40, so it still
        // matches the old bytes.
        if (!CopyBytes(c, WindowPairBytes(flags), dst))
            return false;
    }
    return true;
}

// Puts a u16 length after each tag, which lets PrefReadRecord pass a section it does not know.
BOOL AccountFrom3(unsigned bytes, const void *data, void *, TArray<u8> *dst) {
    return ConvertSections(bytes, data, dst, [dst](unsigned tag, CCursor *c) {
        if (tag == 'k')
            return CopyShortKeys(c, dst, true);
        unsigned n;
        if ((tag != 'f' && tag != 's' && tag != 'w') || !c->U8(&n))
            return false;
        unsigned start = BeginSection(dst, (char)tag);
        PutU8(dst, n);
        // For 'f', n is the size of each of two sets; for 's' it counts two-byte units. Either way
        // 2 * n bytes follow.
        bool ok = tag == 'w' ? CopyOldWindows(c, n, dst) : CopyBytes(c, 2 * n, dst);
        // EndSection asserts the same limit, so data that is too long has to fail the conversion
        // before that call.
        if (!ok || dst->Count() - start > 0xFFFF)
            return false;
        EndSection(dst, start);
        return true;
    });
}

// For steps where the section bytes carry over unchanged and only the version number rises.
BOOL RaiseVersion(unsigned bytes, const void *data, void *, TArray<u8> *dst) {
    CCursor c;
    if (!BeginStep(bytes, data, dst, &c))
        return FALSE;
    return CopyBytes(&c, c.Left(), dst);
}

// Version 2 has no tags: one flags byte, then key pairs up to the end.
BOOL CharacterFrom2(unsigned bytes, const void *data, void *, TArray<u8> *dst) {
    CCursor c;
    if (!BeginStep(bytes, data, dst, &c))
        return FALSE;
    unsigned bits;
    if (!c.U8(&bits))
        return FALSE;
    // An odd byte would be half a pair, and more than 255 pairs would not fit the count byte
    // written below.
    if (c.Left() % 2 || c.Left() / 2 > 255)
        return FALSE;
    PutU8(dst, 'f');
    // Bits 0 to 2 move to bits 3 to 5, so 5 becomes 0x28.
    PutU16(dst, (bits & 7) << 3);
    if (c.Left()) {
        PutU8(dst, 'k');
        PutU8(dst, c.Left() / 2);
        CopyBytes(&c, c.Left(), dst);
    }
    return TRUE;
}

// The old set serves as both present and values. A set bit therefore reads as on, and a clear one
// as absent, which leaves that flag alone.
BOOL CharacterFrom3(unsigned bytes, const void *data, void *, TArray<u8> *dst) {
    return ConvertSections(bytes, data, dst, [dst](unsigned tag, CCursor *c) {
        if (tag != 'f')
            return tag == 'k' && CopyShortKeys(c, dst, false);
        unsigned set;
        if (!c->U16(&set))
            return false;
        PutU8(dst, 'f');
        PutU16(dst, set);
        PutU16(dst, set);
        return true;
    });
}

BOOL CharacterFrom4(unsigned bytes, const void *data, void *, TArray<u8> *dst) {
    return ConvertSections(bytes, data, dst, [dst](unsigned tag, CCursor *c) {
        unsigned count, present, values;
        // Dropped content must still be walked, as nothing else says where the next section
        // starts.
        const u8 *skipped;
        if (tag == 'f') {
            if (!c->U16(&present) || !c->U16(&values))
                return false;
            unsigned start = BeginSection(dst, 'f');
            PutU8(dst, 2);
            PutU16(dst, present);
            PutU16(dst, values);
            EndSection(dst, start);
            return true;
        }
        // Key maps and windows of this version are dropped.
        if (tag == 'k')
            return c->U8(&count) && c->Take(count * 2, &skipped);
        if (tag != 'w' || !c->U8(&count))
            return false;
        // Here count is a number of windows, each with its own key byte, not the size of a set.
        for (unsigned i = 0; i < count; ++i) {
            unsigned key, flags;
            if (!c->U8(&key) || !c->U8(&flags) || !c->Take(WindowPairBytes(flags), &skipped))
                return false;
        }
        return true;
    });
}

// Indexed by the version a step starts from; a null entry means that no step leads on from that
// version.
const VersionUpgradeStep s_accountSteps[PREF_ACCOUNT_RECORD_VERSION] = {
    nullptr, AccountFrom1, AccountFrom2, AccountFrom3, RaiseVersion, RaiseVersion, RaiseVersion, RaiseVersion,
};
const VersionUpgradeStep s_characterSteps[PREF_CHARACTER_RECORD_VERSION] = {
    nullptr, nullptr, CharacterFrom2, CharacterFrom3, CharacterFrom4,
};

}  // namespace

unsigned PrefUpgradeAccount(unsigned bytes, const void *data, unsigned fromVersion, TArray<u8> *out) {
    return VersionUpgrade(bytes, data, fromVersion, PREF_ACCOUNT_RECORD_VERSION, s_accountSteps, nullptr, out);
}

unsigned PrefUpgradeCharacter(unsigned bytes, const void *data, unsigned fromVersion, TArray<u8> *out) {
    return VersionUpgrade(bytes, data, fromVersion, PREF_CHARACTER_RECORD_VERSION, s_characterSteps, nullptr, out);
}

// Empties out first, so an array can be used again. The order of the sections is free, since the
// reader goes by tag.
void PrefBuildRecord(unsigned location, TArray<u8> *out) {
    ASSERT(location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR);
    out->SetGrowStep(256);
    out->SetCountFewer(0);
    PutU16(out, location == PREF_LOCATION_ACCT ? PREF_ACCOUNT_RECORD_VERSION : PREF_CHARACTER_RECORD_VERSION);
    PrefWriteFlags(location, out);
    PrefWriteKeys(location, out);
    PrefWriteStrings(location, out);
    PrefWriteValues(location, out);
    PrefWriteWindows(location, out);
}

// Null until PrefSetCharacterSend is called.
static PrefCharacterSendFunc s_characterSend;

void PrefSetCharacterSend(PrefCharacterSendFunc send) {
    s_characterSend = send;
}

static void PrefSendCharacterRecord(unsigned bytes, const void *data) {
    if (!s_characterSend) {
        LogMsg(LOG_TYPE_DEBUG, "Character preferences not sent: no character client");
        return;
    }
    s_characterSend(bytes, data);
}

// record is local, so the bytes passed on are valid only during the call.
void PrefWriteRecord(unsigned location) {
    TArray<u8> record;
    PrefBuildRecord(location, &record);
    if (location == PREF_LOCATION_ACCT)
        VcSetAuthData(record.Count(), record.Ptr());
    else
        PrefSendCharacterRecord(record.Count(), record.Ptr());
}

void PrefReadRecord(unsigned location, unsigned bytes, const void *data) {
    unsigned version;
    switch (location) {
        case PREF_LOCATION_ACCT:
            version = PREF_ACCOUNT_RECORD_VERSION;
            break;
        case PREF_LOCATION_CHAR:
            version = PREF_CHARACTER_RECORD_VERSION;
            break;
        default:
            FATAL("No valid case for switch variable 'location'");
    }
    if (!data || bytes < 2)
        return;
    const unsigned recordVersion = LoadU16Le(data);
    if (recordVersion > version)
        return;
    // Declared at this level because data points into it for the rest of the function after an
    // upgrade.
    TArray<u8> converted;
    if (recordVersion < version) {
        unsigned reached = location == PREF_LOCATION_ACCT ? PrefUpgradeAccount(bytes, data, recordVersion, &converted)
                                                          : PrefUpgradeCharacter(bytes, data, recordVersion, &converted);
        // An upgrade that stops short is dropped here, before anything has been stored.
        if (reached != version || converted.Count() < 2)
            return;
        data = converted.Ptr();
        bytes = converted.Count();
    }

    CCursor c = {(const u8 *)data + 2, (const u8 *)data + bytes};
    bool complete = true;
    while (c.Left()) {
        unsigned tag, length;
        const u8 *payload;
        // A section cut short ends the loop; the sections before it have already been stored.
        if (!c.U8(&tag) || !c.U16(&length) || !c.Take(length, &payload)) {
            complete = false;
            break;
        }
        CCursor section = {payload, payload + length};
        bool goOn = true;
        switch (tag) {
            case 'K':
                goOn = PrefReadKeys(location, section, true);
                break;
            case 'k':
                goOn = PrefReadKeys(location, section, false);
                break;
            case 'f':
                PrefReadFlags(location, section);
                break;
            case 's':
                PrefReadStrings(location, section);
                break;
            case 'v':
                PrefReadValues(location, section);
                break;
            case 'w':
                PrefReadWindows(location, section);
                break;
            // An unknown tag needs no work, as its length has already carried c past it.
            default:
                break;
        }
        if (!goOn) {
            complete = false;
            break;
        }
    }

    // Has to follow the loop, which has just stored the record's own placements. A broken record
    // skips this part.
    if (location != PREF_LOCATION_ACCT || !complete)
        return;
    // Windows whose layout changed since the record's version start again from their defaults.
    static const struct {
        unsigned version;
        unsigned windows[2];
        // How many entries of windows are in use.
        unsigned count;
    } s_resets[] = {{4, {18, 56}, 2}, {5, {7}, 1}, {6, {73}, 1}, {7, {55}, 1}};
    for (const auto &r : s_resets) {
        // recordVersion is still the version the bytes arrived with, as the upgrade wrote to a
        // separate array: a version 5 record resets window 7.
        if (r.version != recordVersion)
            continue;
        for (unsigned i = 0; i < r.count; ++i) {
            PrefWindow w;
            PrefGetDefaultWindow(r.windows[i], &w);
            PrefStoreWindow(r.windows[i], &w, FALSE);
        }
    }
}
