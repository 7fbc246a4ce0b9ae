// Key names and the default key map. Key codes name physical keys by their place on a US English
// keyboard; a key's character is always that keyboard's, never the user's layout, so the names
// match the key map whatever layout is active.
#include "Client/Const/Const.h"
#include "Engine/Text/TextCoded.h"

#include "Client/Const/ConstKeyData.inc"

static_assert(arrsize(s_keyInfo) == CONST_KEY_TERM - CONST_KEY_FIRST);
static_assert(arrsize(s_keyLowText) == CONST_KEY_LOW_COUNT);
static_assert(arrsize(s_keyDefaultRemap) == CONST_KEY_REMAP_COUNT);

// The key codes whose names are their characters.
enum : unsigned {
    KEY_QUOTE = 3,
    KEY_BACKSLASH = 4,
    KEY_COMMA = 6,
    KEY_MINUS = 7,
    KEY_EQUALS = 8,
    KEY_ESCAPE = 9,
    KEY_LBRACKET = 10,
    KEY_PERIOD = 12,
    KEY_RBRACKET = 13,
    KEY_SEMICOLON = 14,
    KEY_SLASH = 15,
    KEY_BACKQUOTE = 17,
    KEY_BACKSPACE = 18,
    KEY_ENTER = 20,
    KEY_SPACE = 21,
    KEY_TAB = 22,
    KEY_F1 = 32,
    KEY_F12 = 43,
    KEY_0 = 48,
    KEY_9 = 57,
    KEY_A = 65,
    KEY_Z = 90,
    KEY_NUMPAD_FIRST = 91,
    KEY_NUMPAD_0 = 95,
    KEY_NUMPAD_9 = 104,
    KEY_NUMPAD_LAST = 106,
};

// The text "the key's character": string 8 with the character as its literal.
constexpr u32 KEY_CHAR_TEXT = 8;

unsigned ConstKeyToUsChar(unsigned key) {
    if ((key >= KEY_0 && key <= KEY_9) || (key >= KEY_A && key <= KEY_Z))
        return key;
    switch (key) {
        case KEY_QUOTE: return '\'';
        case KEY_BACKSLASH: return '\\';
        case KEY_COMMA: return ',';
        case KEY_MINUS: return '-';
        case KEY_EQUALS: return '=';
        case KEY_ESCAPE: return 27;
        case KEY_LBRACKET: return '[';
        case KEY_PERIOD: return '.';
        case KEY_RBRACKET: return ']';
        case KEY_SEMICOLON: return ';';
        case KEY_SLASH: return '/';
        case KEY_BACKQUOTE: return '`';
        case KEY_BACKSPACE: return 8;
        case KEY_ENTER: return 13;
        case KEY_SPACE: return ' ';
        case KEY_TAB: return 9;
        default: return 0;
    }
}

namespace {
struct KeyNumberRange {
    unsigned first;
    unsigned last;
    unsigned base;  // the number is key - base
};
}  // namespace

static constexpr KeyNumberRange s_keyNumbered[] = {
    {129, 132, 128}, {150, 157, 149}, {164, 171, 163}, {180, 181, 179}, {198, 201, 189},
};
// Groups of eight keys named by position and group.
static constexpr unsigned s_keyGroupFirst[] = {229, 237, 245, 262, 270, 278, 286};
constexpr unsigned KEY_GROUP_SIZE = 8;

static const char16_t *KeyHighText(unsigned key, u32 text) {
    for (const KeyNumberRange &r : s_keyNumbered) {
        if (key >= r.first && key <= r.last)
            return TextEncode(text, TEXT_PARAM_NUM_1, key - r.base, 0);
    }
    for (unsigned g = 0; g < arrsize(s_keyGroupFirst); ++g) {
        if (key >= s_keyGroupFirst[g] && key < s_keyGroupFirst[g] + KEY_GROUP_SIZE)
            return TextEncode(text, TEXT_PARAM_NUM_1, key - s_keyGroupFirst[g] + 1, TEXT_PARAM_NUM_2, g + 1, 0);
    }
    return TextEncodeId(text);
}

const char16_t *ConstKeyGetText(unsigned key) {
    if (key < CONST_KEY_LOW_COUNT) {
        bool numpad = key >= KEY_NUMPAD_FIRST && key <= KEY_NUMPAD_LAST;
        unsigned ch = numpad ? 0 : ConstKeyToUsChar(key);
        if (ch > 32 && ch != 127) {
            char16_t literal[2] = {(char16_t)ch, 0};
            return TextEncode(KEY_CHAR_TEXT, TEXT_PARAM_LITERAL_1, literal, 0);
        }
        u32 text = s_keyLowText[key];
        if (key >= KEY_F1 && key <= KEY_F12)
            return TextEncode(text, TEXT_PARAM_NUM_1, key - (KEY_F1 - 1), 0);
        if (key >= KEY_NUMPAD_0 && key <= KEY_NUMPAD_9)
            return TextEncode(text, TEXT_PARAM_NUM_1, key - KEY_NUMPAD_0, 0);
        if (key >= 107 && key <= 111)
            return TextEncode(text, TEXT_PARAM_NUM_1, key - 106, 0);
        return TextEncodeId(text);
    }
    ASSERT(key - CONST_KEY_FIRST < arrsize(s_keyInfo));
    return KeyHighText(key, s_keyInfo[key - CONST_KEY_FIRST].nameText);
}

const char16_t *ConstKeyGet(unsigned key) {
    ASSERT(key >= CONST_KEY_FIRST);
    ASSERT(key < CONST_KEY_TERM);
    return KeyHighText(key, s_keyInfo[key - CONST_KEY_FIRST].longNameText);
}

const u32 *ConstKeyGetDefaultRemap() {
    return s_keyDefaultRemap;
}
