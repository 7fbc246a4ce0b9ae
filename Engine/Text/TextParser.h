// The passes that walk coded strings: validation, collecting the ids that can be decoded now,
// finding a segment's key, substituting a loaded string's template, and resolving numeric id
// parameters into string parameters. Passes other than Validate run only on valid strings (a
// fault met there is ours: the string is dumped to the log and an assertion fails), and they do
// not nest on one thread.
//
// Templates: '%' name '%' receives a parameter, the name recognised by StrHashI over its four
// letters and the closing '%' (num1..num6, str1..str3); "%%" is one '%'. Numbers are written with
// "[sep]" between groups of three digits and "[plur]" or "[sing]" after them, for the fix-ups.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Engine/Text/TextCoded.h"

// Keys of the template placeholders.
enum : u32 {
    TEXT_KEY_NUM1 = 0x5829E095,
    TEXT_KEY_NUM2 = 0x7C9A0264,
    TEXT_KEY_NUM3 = 0xA8306315,
    TEXT_KEY_NUM4 = 0x7D560162,
    TEXT_KEY_NUM5 = 0x24A97EA7,
    TEXT_KEY_NUM6 = 0xA9970028,
    TEXT_KEY_STR1 = 0x91B35395,
    TEXT_KEY_STR2 = 0xEE949334,
    TEXT_KEY_STR3 = 0x11325663,
};

class CParser {
public:
    // The position after the string's terminating word, or NULL when invalid. With assertOnError
    // an invalid string is also dumped to the log, for the caller's assertion on the result.
    static const char16_t *Validate(const char16_t *data, const char16_t *term,
                                    BOOL assertOnError);

    // Appends the ids of the segments none of whose nested strings holds an id segment.
    static const char16_t *CollectIds(const char16_t *data, const char16_t *term, TArray<u32> *ids);

    // The key of the last segment naming stringId (0 when it carries none); *key is untouched
    // when no segment names it.
    static void FindKey(const char16_t *data, const char16_t *term, unsigned stringId, u64 *key);

    // Writes data into dest with every ready segment of stringId replaced by its expanded text,
    // and appends to ids the ids of segments that became decodable.
    static void Substitute(const char16_t *data, const char16_t *term, unsigned stringId,
                           const char16_t *text, TArray<char16_t> *dest, TArray<u32> *ids);

    // Writes the template text with the parameters at data (the segment's first parameter word)
    // and returns the position of the word that ends the segment.
    static const char16_t *ExpandTemplate(const char16_t *data, const char16_t *term,
                                          const char16_t *text, TArray<char16_t> *dest);

    // Writes the value at data in the number format; returns the position after it.
    static const char16_t *FormatNumber(const char16_t *data, const char16_t *term,
                                        TArray<char16_t> *dest);

    static const char16_t *ReadValue(const char16_t *data, const char16_t *term, u32 *result);
    static const char16_t *ReadValue64(const char16_t *data, const char16_t *term, u64 *result);

    // Appends the characters of a literal run; returns the position after its TERM_INTERMEDIATE.
    static const char16_t *CopyLiteral(const char16_t *data, const char16_t *term,
                                       TArray<char16_t> *dest);

    // Logs the walked string (and the substitute text) with LOG_TYPE_ERROR.
    static void Dump();
};

// Returns a coded string or NULL for an id; must not use the text calls itself.
typedef const char16_t *(*TextResolveProc)(unsigned value);

// A scratch copy of coded with every numeric parameter of a code in firstCode..lastCode replaced
// by a string parameter made from resolveProc(value). Never fails: an invalid result becomes the
// coded string of id 0.
const char16_t *TextResolveParams(const char16_t *coded, unsigned firstCode, unsigned lastCode,
                                  TextResolveProc resolveProc);
