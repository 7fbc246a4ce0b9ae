// The template store: skill and equipment templates kept as small text files, one code a file,
// under <user data>/Templates/Skills and <user data>/Templates/Equipment. Folders and templates get
// small ids; a template's code is read on first use; saves are crash-safe. Names may hold '\'
// (sub-folders) and compare without case; every record keeps the real path of its file.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/Account/AcctTemplate.h"

enum : u32 {
    ACCOUNT_TEMPLATE_TYPE_SKILL = 0,
    ACCOUNT_TEMPLATE_TYPE_EQUIP = 1,
    ACCOUNT_TEMPLATE_TYPES      = 2,
};
enum : u32 {
    ACCOUNT_TEMPLATE_STORE_LOCAL = 0,
    ACCOUNT_TEMPLATE_STORES      = 1,
};
// The walk of a type's folder stops at this depth and after this many entries.
constexpr unsigned ACCOUNT_TEMPLATE_MAX_DEPTH = 16;
constexpr unsigned ACCOUNT_TEMPLATE_MAX_ENTRIES = 10000;
// A template file larger than this is refused unread.
constexpr unsigned ACCOUNT_TEMPLATE_MAX_FILE_BYTES = 4096;

// Lists the type's folders and templates once; a type loading or ready is left alone.
void AccountCliTemplateLoad(u32 type);
BOOL AccountCliTemplateIsReady(u32 type);
// Destroys the type's records (UI_MSG_TEMPLATE_REMOVED for each template) and forgets the load.
void AccountCliTemplateUnload(u32 type);

// Iterators: from after *id (0 starts), the next folder or template of the type whose path
// contains filterPath with no '\' after it; FALSE with *id 0 at the end.
BOOL AccountCliTemplateFolderEnum(u32 type, const char16_t *filterPath, unsigned *dirId);
BOOL AccountCliTemplateFileEnum(u32 type, const char16_t *filterPath, unsigned *templateId);
const char16_t *AccountCliTemplateDirGetName(unsigned dirId);
// The part of the name after its last '\'.
const char16_t *AccountCliTemplateGetName(unsigned templateId);
u32 AccountCliTemplateGetStore(unsigned templateId);
u32 AccountCliTemplateGetValue(unsigned templateId);
// The type's folder; "" when the user data folder is unknown or the path does not fit.
void AccountCliTemplateGetDirPath(u32 type, unsigned ignored, char16_t path[OS_MAX_PATH]);

// The template's data, read from its file on first use. Errors ACCOUNT_TEMPLATE_* (error may be
// null).
BOOL AccountCliTemplateGetSkills(unsigned templateId, TemplateSkillData *data, int *error);
BOOL AccountCliTemplateGetEquip(unsigned templateId, TemplateEquipData *data, int *error);
// Save under a name, replacing a template of the same name.
BOOL AccountCliSkillsSave(u32 store, const char16_t *name, const TemplateSkillData *data, int *error);
BOOL AccountCliEquipSave(u32 store, const char16_t *name, const TemplateEquipData *data, int *error);
// Rename never replaces another template (error ACCOUNT_TEMPLATE_ERROR_FILE when the name is
// taken, in any case).
BOOL AccountCliTemplateRename(unsigned templateId, const char16_t *newName, int *error);
BOOL AccountCliTemplateDelete(unsigned templateId, int *error);

// The store's name filter: leading blanks and dots, control characters and . * : / < > | " ?
// dropped, trailing blanks cut. FALSE (name emptied) when nothing usable is left: an empty
// result or component, a component over 255 bytes of UTF-8, text that is not valid UTF-16, or
// a name too long for a path.
BOOL AccountCliTemplateFilterName(const char16_t *name, char16_t *out, unsigned outChars);
