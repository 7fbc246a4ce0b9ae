// Coded text: zero-terminated strings of 16-bit words that name localised strings by id with
// their parameters (numbers, literal text, nested coded strings). Results of the TextEncode,
// TextEncodeCoded and TextConcat families live in the thread's scratch buffers until the next
// TextReleaseBuffers; text kept longer goes into a caller's buffer (TextBuffer*). Coded strings
// from outside are checked with TextValidateCoded before anything else reads them.
//
// The parameter lists keep their (code, value, ..., 0) shape, checked at compile time: a number
// goes with TEXT_PARAM_NUM_n and TEXT_PARAM_ID_n, text with TEXT_PARAM_LITERAL_n and
// TEXT_PARAM_CODED_n, and the list ends with 0. Callers that compute their codes pass an array
// of TextParam instead.
#pragma once

#include <type_traits>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

enum : char16_t {
    TERM_FINAL = 0,
    TERM_INTERMEDIATE = 1,
    CONCAT_CODED = 2,
    CONCAT_LITERAL = 3,
    STRING_CHAR_FIRST = 10,
    WORD_VALUE_BASE = 256,
    WORD_BIT_MORE = 0x8000,
};

// Values are written in base 32,512, most significant digit first.
constexpr u32 TEXT_VALUE_RADIX = 0x7F00;

// Nested coded parameters deeper than this make a string invalid.
constexpr unsigned TEXT_MAX_NESTING = 32;

inline bool IsValueWord(char16_t word) {
    return (word & ~WORD_BIT_MORE) >= WORD_VALUE_BASE;
}
inline bool IsParam(const char16_t *data) {
    return *data >= 257 && *data <= 271;
}
inline bool IsParamNumeric(const char16_t *data) {
    return (*data >= 257 && *data <= 262) || (*data >= 269 && *data <= 271);
}
inline bool IsParamSegment(const char16_t *data) {
    return *data >= 266 && *data <= 268;
}
inline bool IsParamLiteral(const char16_t *data) {
    return *data >= 263 && *data <= 265;
}

// Parameter codes, typed by what their value must be.
struct TextParamNumber {
    unsigned code;
    constexpr operator unsigned() const { return code; }
};
struct TextParamText {
    unsigned code;
    constexpr operator unsigned() const { return code; }
};

inline constexpr TextParamNumber TEXT_PARAM_NUM_1{1};
inline constexpr TextParamNumber TEXT_PARAM_NUM_2{2};
inline constexpr TextParamNumber TEXT_PARAM_NUM_3{3};
inline constexpr TextParamNumber TEXT_PARAM_NUM_4{4};
inline constexpr TextParamNumber TEXT_PARAM_NUM_5{5};
inline constexpr TextParamNumber TEXT_PARAM_NUM_6{6};
inline constexpr TextParamText TEXT_PARAM_LITERAL_1{7};
inline constexpr TextParamText TEXT_PARAM_LITERAL_2{8};
inline constexpr TextParamText TEXT_PARAM_LITERAL_3{9};
inline constexpr TextParamText TEXT_PARAM_CODED_1{10};
inline constexpr TextParamText TEXT_PARAM_CODED_2{11};
inline constexpr TextParamText TEXT_PARAM_CODED_3{12};
inline constexpr TextParamNumber TEXT_PARAM_ID_1{13};
inline constexpr TextParamNumber TEXT_PARAM_ID_2{14};
inline constexpr TextParamNumber TEXT_PARAM_ID_3{15};

// One (code, value) pair of a computed list: value is the number, or the text's address.
struct TextParam {
    unsigned code;
    u64 value;
};

// Compile-time check of a (code, value, ..., 0) list.
template <class... A>
struct TextParamList {
    static constexpr bool ok = false;
};
template <class Z>
struct TextParamList<Z> {
    static constexpr bool ok = std::is_same_v<Z, int>;
};
template <class C, class V, class... R>
struct TextParamList<C, V, R...> {
    static constexpr bool number = std::is_same_v<C, TextParamNumber> &&
                                   (std::is_integral_v<V> || std::is_enum_v<V>) &&
                                   !std::is_same_v<V, bool> && sizeof(V) <= sizeof(u32);
    static constexpr bool text = std::is_same_v<C, TextParamText> &&
                                 std::is_convertible_v<V, const char16_t *> &&
                                 !std::is_integral_v<V> && !std::is_null_pointer_v<V>;
    static constexpr bool ok = (number || text) && TextParamList<R...>::ok;
};

// Every argument as one 64-bit slot for the va_list core.
template <class V>
inline u64 TextParamSlot(V value) {
    if constexpr (std::is_same_v<V, TextParamNumber> || std::is_same_v<V, TextParamText>)
        return value.code;
    else if constexpr (std::is_integral_v<V> || std::is_enum_v<V>)
        return (u64)(u32)value;
    else
        return (u64)(uintptr_t)(const char16_t *)value;
}

// The cores: the variadic ones read 64-bit slots, (code, value) pairs ended by code 0.
const char16_t *TextEncodeSlots(unsigned stringId, ...);
const char16_t *TextEncodeCodedSlots(const char16_t *codedId, ...);
const char16_t *TextConcatSlots(const char16_t *existing, unsigned stringId, ...);
const char16_t *TextBufferSetSlots(TArray<char16_t> *buffer, unsigned stringId, ...);
const char16_t *TextBufferAppendSlots(TArray<char16_t> *buffer, unsigned stringId, ...);

const char16_t *TextEncodeId(unsigned stringId);

template <class... A>
    requires TextParamList<A...>::ok
const char16_t *TextEncode(unsigned stringId, A... args) {
    return TextEncodeSlots(stringId, TextParamSlot(args)...);
}

// Like TextEncode, with the id (and key) copied from the start of a coded string.
template <class... A>
    requires TextParamList<A...>::ok
const char16_t *TextEncodeCoded(const char16_t *codedId, A... args) {
    return TextEncodeCodedSlots(codedId, TextParamSlot(args)...);
}

// A scratch copy of existing (empty or valid) followed by a new segment.
const char16_t *TextConcatId(const char16_t *existing, unsigned stringId);
template <class... A>
    requires TextParamList<A...>::ok
const char16_t *TextConcat(const char16_t *existing, unsigned stringId, A... args) {
    return TextConcatSlots(existing, stringId, TextParamSlot(args)...);
}
const char16_t *TextConcatCoded(const char16_t *existing, const char16_t *coded);

// The caller's buffer: Set empties it first, Append joins a segment to the coded string it holds.
// Both return the buffer's data.
const char16_t *TextBufferSetId(TArray<char16_t> *buffer, unsigned stringId);
template <class... A>
    requires TextParamList<A...>::ok
const char16_t *TextBufferSet(TArray<char16_t> *buffer, unsigned stringId, A... args) {
    return TextBufferSetSlots(buffer, stringId, TextParamSlot(args)...);
}
const char16_t *TextBufferAppendId(TArray<char16_t> *buffer, unsigned stringId);
template <class... A>
    requires TextParamList<A...>::ok
const char16_t *TextBufferAppend(TArray<char16_t> *buffer, unsigned stringId, A... args) {
    return TextBufferAppendSlots(buffer, stringId, TextParamSlot(args)...);
}
const char16_t *TextBufferAppendCoded(TArray<char16_t> *buffer, const char16_t *coded);

// Computed parameter lists.
const char16_t *TextEncodeArray(unsigned stringId, const TextParam *params, unsigned count);
const char16_t *TextBufferAppendArray(TArray<char16_t> *buffer, unsigned stringId,
                                      const TextParam *params, unsigned count);

// TRUE when coded starts with an id segment and is valid up to and including its terminator.
// Never asserts: this is the check for coded strings from outside.
BOOL TextValidateCoded(const char16_t *coded);

// Writes one value in the coded form.
void TextWriteValue(TArray<char16_t> *buffer, u32 value);
