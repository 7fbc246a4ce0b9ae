// Template codes: skill bars and equipment sets as short texts players paste into chat or keep
// in template files. A code is a bit stream, least significant bit first, six bits a character.
// Codes come from outside (chat links, pasted text, files): decoding accepts any text, and the
// writers refuse a record whose values do not fit their fields.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

class CBitReader;
class CBitWriter;

constexpr unsigned TEMPLATE_ATTRIBS = 12;
constexpr unsigned TEMPLATE_SKILLS = 8;
constexpr unsigned TEMPLATE_ITEMS = 7;
constexpr unsigned TEMPLATE_UPGRADES = 3;
// At most this many characters of a code are decoded.
constexpr unsigned TEMPLATE_CODE_MAX_CHARS = 1024;

struct TemplateSkillData {
    u32 profPrimary;    // 1..10 in a valid template
    u32 profSecondary;  // 0 none
    u32 attribCount;
    u32 attrib[TEMPLATE_ATTRIBS];
    u32 attribValue[TEMPLATE_ATTRIBS];
    u32 skill[TEMPLATE_SKILLS];  // 0 empty slot
};
static_assert(sizeof(TemplateSkillData) == 35 * 4);

struct TemplateEquipItem {
    u32 slot;
    u32 pvpItem;
    u32 upgradeCount;
    u32 unlockId[TEMPLATE_UPGRADES];
    u32 color;
};
struct TemplateEquipData {
    u32 itemCount;
    TemplateEquipItem items[TEMPLATE_ITEMS];
};
static_assert(sizeof(TemplateEquipData) == 50 * 4);

enum : unsigned {
    TEMPLATE_KIND_SKILL = 0,
    TEMPLATE_KIND_EQUIP = 1,
    TEMPLATE_KIND_NONE  = 2,
};

// Error codes of the template calls that take `int *error`.
enum : int {
    ACCOUNT_TEMPLATE_ERROR_DECODE = 0,  // the code does not decode
    ACCOUNT_TEMPLATE_ERROR_NAME   = 1,  // the name is empty or not a usable path
    ACCOUNT_TEMPLATE_ERROR_FILE   = 2,  // a file or folder operation failed
    ACCOUNT_TEMPLATE_OK           = 3,
};

// Characters up to the first one outside the code alphabet (or length) become 6 bits each; the
// stream is flushed.
void AcctTemplateTextToBits(TArray<u8> *bits, const char *text, unsigned length);
// Every 6 bits of the stream (the last group zero-padded) become one character, unterminated.
void AcctTemplateBitsToText(TArray<char> *text, const TArray<u8> &bits);

// Write a template with its header in the narrowest widths. FALSE, writing nothing, when a value
// does not fit the layout.
BOOL AcctTemplateSkillWrite(CBitWriter *writer, const TemplateSkillData *data);
BOOL AcctTemplateEquipWrite(CBitWriter *writer, const TemplateEquipData *data);
// Read a body (after the header): TRUE when every value is valid and nothing was read past the
// end.
BOOL AcctTemplateSkillRead(TemplateSkillData *data, CBitReader *reader);
BOOL AcctTemplateEquipRead(TemplateEquipData *data, CBitReader *reader);
// The header check, then the body.
BOOL AcctTemplateSkillParse(TemplateSkillData *data, CBitReader *reader);
BOOL AcctTemplateEquipParse(TemplateEquipData *data, CBitReader *reader);
// TEMPLATE_KIND_*: which record the stream fills.
unsigned AcctTemplateParse(CBitReader *reader, TemplateSkillData *skillData, TemplateEquipData *equipData);

// The code of a record, terminated, in code (emptied to "" and FALSE when the record is refused).
BOOL AcctTemplateSkillToCode(const TemplateSkillData *data, TArray<char16_t> *code);
BOOL AcctTemplateEquipToCode(const TemplateEquipData *data, TArray<char16_t> *code);
// TRUE with error ACCOUNT_TEMPLATE_OK, or FALSE with the record cleared and error
// ACCOUNT_TEMPLATE_ERROR_DECODE. A unit outside ASCII ends the code.
BOOL AcctTemplateSkillFromCode(const char16_t *code, TemplateSkillData *skillData, int *error);
BOOL AcctTemplateEquipFromCode(const char16_t *code, TemplateEquipData *equipData, int *error);
// TRUE when a secondary profession is set and at least one attribute or skill belongs to it.
BOOL AcctTemplateSkillCheck(const TemplateSkillData *data);

// The account client's names for the same calls; its FromCode calls accept a null error.
BOOL AccountCliSkillsToCode(const TemplateSkillData *data, TArray<char16_t> *code);
BOOL AccountCliEquipToCode(const TemplateEquipData *data, TArray<char16_t> *code);
BOOL AccountCliSkillsFromCode(const char16_t *code, TemplateSkillData *data, int *error);
BOOL AccountCliEquipFromCode(const char16_t *code, TemplateEquipData *data, int *error);
BOOL AccountCliSkillsCheck(const TemplateSkillData *data);
// The kind of a code (TEMPLATE_KIND_NONE when it is neither).
unsigned AccountCliTemplateParseCode(const char16_t *templateCode);
// Drops a secondary profession that no attribute and no skill of the record belongs to.
void AccountCliSkillsNormalize(TemplateSkillData *data);
