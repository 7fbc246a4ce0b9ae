// The template store: folder and template records with their ids, the walk of a type's folder,
// and reading, saving, renaming and deleting template files.
#include "Client/Account/AcctStore.h"

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/Install/Install.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/BitIo.h"
#include "Client/Account/AcctCliInt.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/World/World.h"

namespace {

// Indexed by template type, so the order must follow ACCOUNT_TEMPLATE_TYPE_SKILL (0) and
// ACCOUNT_TEMPLATE_TYPE_EQUIP (1).
const char16_t *const s_directory[ACCOUNT_TEMPLATE_TYPES] = {u"Templates/Skills", u"Templates/Equipment"};
// std::size gives 5 here because it counts the terminator: code that wants the length subtracts 1,
// and the name filter uses the full 5 to keep room for the terminator.
constexpr char16_t EXTENSION[] = u".txt";
constexpr unsigned MAX_COMPONENT_BYTES = 255;

AcctTemplateStore &Store() {
    return AccountCliGetContext()->templates;
}

// The message carries the address of this function's own parameter, which is good only until
// WorldUiPost returns.
void PostValue(u32 id, u32 value) {
    WorldUiPost(id, &value);
}

// Folds ASCII letters only, so 'a' (97) becomes 'A' (65) while accented letters that differ in
// case stay different names.
char16_t Fold(char16_t ch) {
    return ch >= u'a' && ch <= u'z' ? (char16_t)(ch - 32) : ch;
}

std::u16string Folded(const std::u16string &text) {
    std::u16string out = text;
    for (char16_t &ch : out)
        ch = Fold(ch);
    return out;
}

// The zero unit keeps the path apart from the type. Filtered names hold no zero unit, so two
// different pairs cannot give the same key.
std::u16string DirKey(const std::u16string &path, u32 type) {
    return Folded(path) + u'\0' + (char16_t)type;
}

// Built like DirKey with the store added: "Fire" in store 0 as type 1 gives "FIRE" followed by the
// units 0, 0, 1. Records must be found, added and erased through this one form, or the index loses
// them.
std::u16string TemplateKey(const std::u16string &name, u32 store, u32 type) {
    return Folded(name) + u'\0' + (char16_t)store + (char16_t)type;
}

// The type's folder, with a trailing '/'; "" when unknown or too long.
std::u16string TypeDir(u32 type) {
    ASSERT(type < ACCOUNT_TEMPLATE_TYPES);
    char16_t data[OS_MAX_PATH];
    InstallGetUserDataPath(data, OS_MAX_PATH);
    // Without this test an unknown user data folder would give a path that starts at the root of
    // the file system.
    if (!data[0])
        return u"";
    std::u16string dir = std::u16string(data) + u"/" + s_directory[type] + u"/";
    // Strictly less than OS_MAX_PATH, so a caller can copy the result and a terminator into a
    // buffer of that size.
    return dir.size() < OS_MAX_PATH ? dir : u"";
}

// A record's file as a full path ("" when it does not fit).
std::u16string FullPath(u32 type, const std::u16string &file) {
    // Records keep '\' between folders, as names do; the separators are turned into '/' only here,
    // when a path for the file system is needed.
    std::u16string dir = TypeDir(type);
    if (dir.empty())
        return u"";
    std::u16string full = dir + file;
    for (char16_t &ch : full)
        if (ch == u'\\')
            ch = u'/';
    return full.size() < OS_MAX_PATH ? full : u"";
}

// '\' is missing from the list because it separates sub-folders in a name. Dropping every dot also
// means that no component can be "." or "..".
bool Refused(char16_t ch) {
    return ch < 32 || std::u16string_view(u".*:/<>|\"?").find(ch) != std::u16string_view::npos;
}

// Components between '\': none empty, none over 255 bytes of UTF-8, all valid UTF-16.
BOOL ComponentsUsable(const std::u16string &name) {
    // Takes one component per pass: "PvP\Fire" is checked as "PvP" and then "Fire". A leading,
    // doubled or trailing '\' gives an empty part and refuses the whole name.
    size_t start = 0;
    for (;;) {
        size_t end = name.find(u'\\', start);
        std::u16string part = name.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        // A UTF-16 unit needs at most 3 bytes of UTF-8, and the size test below runs before the
        // conversion, so a part that reaches the conversion fits in this buffer.
        char utf8[MAX_COMPONENT_BYTES * 4 + 4];
        if (part.empty() || part.size() > MAX_COMPONENT_BYTES ||
            !OsStrToUtf8Strict(utf8, part.c_str(), sizeof(utf8)) || std::strlen(utf8) > MAX_COMPONENT_BYTES)
            return FALSE;
        if (end == std::u16string::npos)
            return TRUE;
        start = end + 1;
    }
}

// The iterators' rule: the path contains the filter, with no '\' after it.
BOOL FilterMatches(const std::u16string &path, const char16_t *filterPath) {
    // With the filter "pvp\" the path "PvP\Fire" matches and "PvP\Monk\Heal" does not. An empty
    // filter is found at 0 and so matches just the paths without a '\'. Only the first place where
    // the filter occurs is tried.
    std::u16string folded = Folded(path), filter = Folded(filterPath);
    size_t at = folded.find(filter);
    return at != std::u16string::npos && folded.find(u'\\', at + filter.size()) == std::u16string::npos;
}

// The pointer is borrowed: the store owns the record, and it dies in TemplateDestroy.
AcctTemplateRecord *TemplateGet(unsigned templateId) {
    AcctTemplateStore &s = Store();
    ASSERT(s.templateIds.IsValid(templateId));
    return s.templateIds.Get(templateId);
}

// Returns null when no record has this name in this store and type. The key is folded but not
// filtered, so pass a name that has been through AccountCliTemplateFilterName.
AcctTemplateRecord *TemplateFind(const std::u16string &name, u32 store, u32 type) {
    AcctTemplateStore &s = Store();
    auto it = s.templateByKey.find(TemplateKey(name, store, type));
    return it == s.templateByKey.end() ? nullptr : s.templateIds.Get(it->second);
}

// Callers look the name up first: a second record under the same key would take over the index
// entry and leave the older one reachable by id only. No message is posted here, so the caller can
// fill in the data before it announces the template.
AcctTemplateRecord *TemplateAdd(const std::u16string &name, const std::u16string &file, u32 store, u32 type) {
    AcctTemplateStore &s = Store();
    AcctTemplateRecord *record = new AcctTemplateRecord{};
    record->store = store;
    record->type = type;
    record->name = name;
    record->file = file;
    record->id = s.templateIds.Add(record);
    s.templateByKey[TemplateKey(name, store, type)] = record->id;
    return record;
}

// post is FALSE while the context itself ends: no window is left to tell.
void TemplateDestroy(AcctTemplateStore &s, AcctTemplateRecord *record, BOOL post = TRUE) {
    // Copied out because the record is gone by the time the message is posted.
    unsigned id = record->id;
    // The key is built from the record's own fields, so it must be erased before the delete. The
    // message goes last, when neither the name nor the id leads to the record.
    s.templateByKey.erase(TemplateKey(record->name, record->store, record->type));
    s.templateIds.Remove(id);
    delete record;
    if (post)
        PostValue(UI_MSG_TEMPLATE_REMOVED, id);
}

// Follows the order of TemplateDestroy, but folders leave without a message.
void DirDestroy(AcctTemplateStore &s, AcctTemplateDir *dir) {
    s.dirByKey.erase(DirKey(dir->path, dir->type));
    s.dirIds.Remove(dir->id);
    delete dir;
}

// ---- the walk ------------------------------------------------------------------------------------
struct Walk {
    u32 type;
    // Counted over the whole walk, across all folders, not for each folder anew.
    unsigned entries = 0;
    // Set by either limit, so that the loader can log once after the walk that the list is
    // incomplete.
    bool stopped = false;
};

// A name must be longer than the extension: "Fire.TXT" passes, ".txt" alone does not.
bool EndsWithTxt(const std::u16string &name) {
    size_t n = std::size(EXTENSION) - 1;
    if (name.size() <= n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (Fold(name[name.size() - n + i]) != Fold(EXTENSION[i]))
            return false;
    return true;
}

// The folder is listed under its filtered name, so "My.Builds" appears as "MyBuilds". When two
// folders filter to the same name, the first one found keeps the entry.
void FoundDir(u32 type, const std::u16string &relative) {
    char16_t name[OS_MAX_PATH];
    if (!AccountCliTemplateFilterName(relative.c_str(), name, OS_MAX_PATH))
        return;
    AcctTemplateStore &s = Store();
    std::u16string key = DirKey(name, type);
    if (s.dirByKey.count(key))
        return;
    // The id is not known until the table has taken the pointer, so the folder starts with 0 and
    // gets its id on the next line.
    AcctTemplateDir *dir = new AcctTemplateDir{0, type, name};
    dir->id = s.dirIds.Add(dir);
    s.dirByKey[key] = dir->id;
}

// The caller has already checked the extension, so the subtraction cannot wrap. "PvP\Fire.v2.txt"
// gets the name "PvP\Firev2", while the record's file keeps the real spelling, without which the
// file could not be opened again.
void FoundFile(u32 type, const std::u16string &relative) {
    char16_t name[OS_MAX_PATH];
    std::u16string stem = relative.substr(0, relative.size() - (std::size(EXTENSION) - 1));
    if (!AccountCliTemplateFilterName(stem.c_str(), name, OS_MAX_PATH))
        return;
    // Of several files whose names filter to the same text, the first in walk order gets the
    // record and the others are not listed.
    if (!TemplateFind(name, ACCOUNT_TEMPLATE_STORE_LOCAL, type))
        TemplateAdd(name, relative, ACCOUNT_TEMPLATE_STORE_LOCAL, type);
}

// One folder, relative to the type's folder ("" for itself, else ending in '\'). Links are never
// followed, hidden entries (our temporaries too) are skipped, and the walk ends at its depth and
// entry limits.
void WalkDir(Walk *walk, const std::u16string &base, const std::u16string &relative, unsigned depth) {
    std::u16string pattern = base + relative + u"*";
    for (char16_t &ch : pattern)
        if (ch == u'\\')
            ch = u'/';
    OsFindData data;
    HOsFind find = OsFindFirstFile(pattern.c_str(), &data);
    if (!find) {
        // A missing folder is normal, for instance before the first save, so only other errors are
        // logged.
        if (errno != ENOENT && errno != ENOTDIR)
            LogMsg(LOG_TYPE_ERROR, "Templates: cannot list a folder [%d]", errno);
        return;
    }
    // The whole folder is collected and the search closed before any sub-folder is entered, so the
    // recursion holds no more than one search open at a time.
    std::vector<std::pair<std::u16string, u32>> entries;
    for (BOOL more = TRUE; more; more = OsFindNextFile(find, &data)) {
        if (data.attributes & (OS_FILE_ATTRIBUTE_HIDDEN | OS_FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        if (data.name[0] == u'.')
            continue;
        // Entry 10000 is still taken and the next one stops the listing. The count then stays over
        // the limit, so folders entered later stop at their first entry, while entries already
        // collected are still handled.
        if (++walk->entries > ACCOUNT_TEMPLATE_MAX_ENTRIES) {
            walk->stopped = true;
            break;
        }
        entries.emplace_back(data.name, data.attributes);
    }
    OsFindClose(find);
    // Sorting makes the result independent of the order in which the system lists files, including
    // which of two clashing names wins.
    std::sort(entries.begin(), entries.end());
    for (const auto &[name, attributes] : entries) {
        std::u16string path = relative + name;
        if (attributes & OS_FILE_ATTRIBUTE_DIRECTORY) {
            FoundDir(walk->type, path);
            // The type's own folder is depth 0, so with a limit of 16 the deepest folder listed is
            // at depth 15. A folder found there is still recorded, but not entered.
            if (depth + 1 < ACCOUNT_TEMPLATE_MAX_DEPTH)
                WalkDir(walk, base, path + u"\\", depth + 1);
            else
                walk->stopped = true;
        } else if (EndsWithTxt(name)) {
            FoundFile(walk->type, path);
        }
    }
}

// ---- data ----------------------------------------------------------------------------------------
BOOL Loaded(const AcctTemplateRecord *record) {
    // A skill template read from a file has a primary profession from 1 to 10, so 0 in this field
    // marks data that have not been read.
    return record->data.skill.profPrimary != 0;
}

// Reads the record's file into its cache. Errors: 2 unreadable, 0 not a code of its type.
BOOL ReadTemplate(AcctTemplateRecord *record, int *error) {
    ASSERT(ACCOUNT_TEMPLATE_STORE_LOCAL == record->store);
    std::u16string path = FullPath(record->type, record->file);
    char bytes[ACCOUNT_TEMPLATE_MAX_FILE_BYTES];
    unsigned count = 0;
    if (path.empty() || !OsFileReadSmall(path.c_str(), bytes, sizeof(bytes), &count)) {
        LogMsg(LOG_TYPE_ERROR, "Templates: cannot read a template file [%d]", errno);
        *error = ACCOUNT_TEMPLATE_ERROR_FILE;
        return FALSE;
    }
    TArray<u8> bits;
    // Decoding ends at the first character outside the code alphabet, so a line break after the
    // code does no harm.
    AcctTemplateTextToBits(&bits, bytes, std::min(count, TEMPLATE_CODE_MAX_CHARS));
    CBitReader reader;
    reader.Init(bits);
    BOOL ok = record->type == ACCOUNT_TEMPLATE_TYPE_SKILL ? AcctTemplateSkillParse(&record->data.skill, &reader)
                                                          : AcctTemplateEquipParse(&record->data.equip, &reader);
    // A refused parse can leave some fields filled. Clearing them keeps Loaded false, so the next
    // request reads the file again instead of returning half a template.
    if (!ok) {
        std::memset(&record->data, 0, sizeof(record->data));
        *error = ACCOUNT_TEMPLATE_ERROR_DECODE;
    }
    return ok;
}

BOOL GetData(unsigned templateId, u32 type, void *out, size_t bytes, int *error) {
    int ignored;
    if (!error)
        error = &ignored;
    *error = ACCOUNT_TEMPLATE_OK;
    // Cleared before anything can fail, so a caller that ignores the result sees zeros and not
    // leftovers.
    std::memset(out, 0, bytes);
    AcctTemplateRecord *record = TemplateGet(templateId);
    // The byte count comes from the caller's struct, so the record must be of the matching type
    // for the copy below to make sense.
    ASSERT(record->type == type);
    if (!Loaded(record) && !ReadTemplate(record, error))
        return FALSE;
    std::memcpy(out, &record->data, bytes);
    return TRUE;
}

// Writes the code to the name's file and updates or makes its record.
BOOL Save(u32 store, u32 type, const char16_t *name, const void *data, BOOL overwrite, int *error) {
    // The name is checked, the data encoded and the file written before any record is touched, so
    // a save that fails leaves the records and their cached data as they were.
    ASSERT(store < ACCOUNT_TEMPLATE_STORES);
    ASSERT(name);
    int ignored;
    if (!error)
        error = &ignored;
    *error = ACCOUNT_TEMPLATE_OK;
    char16_t filtered[OS_MAX_PATH];
    if (!AccountCliTemplateFilterName(name, filtered, OS_MAX_PATH)) {
        *error = ACCOUNT_TEMPLATE_ERROR_NAME;
        return FALSE;
    }
    TArray<u8> bits;
    CBitWriter writer;
    writer.Init(&bits);
    BOOL fits = type == ACCOUNT_TEMPLATE_TYPE_SKILL ? AcctTemplateSkillWrite(&writer, (const TemplateSkillData *)data)
                                                     : AcctTemplateEquipWrite(&writer, (const TemplateEquipData *)data);
    if (!fits) {
        *error = ACCOUNT_TEMPLATE_ERROR_DECODE;
        return FALSE;
    }
    writer.Flush();
    TArray<char> code;
    AcctTemplateBitsToText(&code, bits);

    // A record whose name differs only in case keeps its own file.
    AcctTemplateRecord *record = TemplateFind(filtered, store, type);
    // Saving "fire" when "Fire" exists writes to Fire.txt again. Where file names are
    // case-sensitive, a new fire.txt would be a second file with the same key, and the next walk
    // would list only one of them.
    std::u16string file = record ? record->file : std::u16string(filtered) + EXTENSION;
    std::u16string path = FullPath(type, file);
    // The name may contain sub-folders that do not exist yet. A folder made here gets no folder
    // record, since only the walk adds those.
    if (path.empty() || PathCreateDirectory(path.c_str(), PATH_CREATE_PARENTS | PATH_CREATE_FILE) != 0) {
        LogMsg(LOG_TYPE_ERROR, "Templates: cannot make the folder of a template [%d]", errno);
        *error = ACCOUNT_TEMPLATE_ERROR_FILE;
        return FALSE;
    }
    if (!OsFileWriteAtomic(path.c_str(), code.Ptr(), code.Count(), overwrite)) {
        LogMsg(LOG_TYPE_ERROR, "Templates: cannot write a template file [%d]", errno);
        *error = ACCOUNT_TEMPLATE_ERROR_FILE;
        return FALSE;
    }
    // The caller's pointer refers to one of the two structs, so the copy takes the size of that
    // struct and not of the record's whole data.
    size_t bytes = type == ACCOUNT_TEMPLATE_TYPE_SKILL ? sizeof(TemplateSkillData) : sizeof(TemplateEquipData);
    if (record) {
        // The cache is brought in line with the file just written. The record keeps its id and its
        // earlier spelling of the name.
        std::memcpy(&record->data, data, bytes);
        PostValue(UI_MSG_TEMPLATE_CHANGED, record->id);
    } else {
        record = TemplateAdd(filtered, file, store, type);
        // The data are in place before the message goes out, so a window that asks for them at
        // once is served from the cache.
        std::memcpy(&record->data, data, bytes);
        PostValue(UI_MSG_TEMPLATE_ADDED, record->id);
    }
    return TRUE;
}

}  // namespace

// ---- names ---------------------------------------------------------------------------------------
BOOL AccountCliTemplateFilterName(const char16_t *name, char16_t *out, unsigned outChars) {
    ASSERT(name);
    ASSERT(out && outChars);
    // Emptied first, so that every later refusal leaves an empty string behind.
    out[0] = 0;
    const char16_t *p = name;
    while (*p && *p <= 32)
        ++p;
    while (*p == u'.')
        ++p;
    // For example, the text `  .My "Fire" v1.5 ` comes out as `My Fire v15`: the blanks and dot in
    // front, the quotes, the inner dot and the last blank go, and the inner blanks stay.
    std::u16string kept;
    for (; *p; ++p)
        if (!Refused(*p))
            kept += *p;
    // Done after the refused characters are gone, because dropping one can expose a blank: "Fire
    // :" first becomes "Fire " and then "Fire".
    while (!kept.empty() && kept.back() <= 32)
        kept.pop_back();
    // A name cut to fit would name another file: too long is refused.
    if (kept.empty() || kept.size() + std::size(EXTENSION) > outChars || !ComponentsUsable(kept))
        return FALSE;
    // The size test above counted the extension and terminator too, so a kept name of 20 units
    // needs a buffer of at least 25.
    std::copy(kept.begin(), kept.end(), out);
    out[kept.size()] = 0;
    return TRUE;
}

// ---- loading -------------------------------------------------------------------------------------
void AccountCliTemplateLoad(u32 type) {
    ASSERT(type < ACCOUNT_TEMPLATE_TYPES);
    AcctTemplateStore &s = Store();
    // The state is 0 for not loaded, 1 while the walk runs and 2 when ready.
    if (s.state[type])
        return;
    // Set before the walk, so a second call made meanwhile returns at once and does not start
    // another.
    s.state[type] = 1;
    std::u16string base = TypeDir(type);
    // An unknown folder still ends in the ready state, with nothing listed.
    if (!base.empty()) {
        Walk walk;
        walk.type = type;
        WalkDir(&walk, base, u"", 0);
        if (walk.stopped)
            LogMsg(LOG_TYPE_ERROR, "Templates: the folder walk stopped at its limits (%u entries, depth %u)",
                   ACCOUNT_TEMPLATE_MAX_ENTRIES, ACCOUNT_TEMPLATE_MAX_DEPTH);
    }
    // Set before the message, so a receiver that asks AccountCliTemplateIsReady gets TRUE. The
    // templates found are announced by this single message, not one by one.
    s.state[type] = 2;
    PostValue(UI_MSG_TEMPLATES_LOADED, type);
}

BOOL AccountCliTemplateIsReady(u32 type) {
    AcctTemplateStore &s = Store();
    ASSERT(type < arrsize(s.state));
    return s.state[type] == 2;
}

void AccountCliTemplateUnload(u32 type) {
    ASSERT(type < ACCOUNT_TEMPLATE_TYPES);
    AcctTemplateStore &s = Store();
    // Ids start at 1, since the iterators use 0 for "none", and removed ones leave gaps, so each
    // id is tested before use.
    for (unsigned id = 1; id < s.dirIds.Count(); ++id)
        if (s.dirIds.IsValid(id) && s.dirIds.Get(id)->type == type)
            DirDestroy(s, s.dirIds.Get(id));
    for (unsigned id = 1; id < s.templateIds.Count(); ++id)
        if (s.templateIds.IsValid(id)) {
            AcctTemplateRecord *record = s.templateIds.Get(id);
            if (record->type == type && record->store == ACCOUNT_TEMPLATE_STORE_LOCAL)
                TemplateDestroy(s, record);
        }
    // Back to 0, so the next AccountCliTemplateLoad walks the folder again; the files themselves
    // were not touched.
    s.state[type] = 0;
}

// Works on the store it is given and never looks it up through the account context, which is why
// it can run while that context ends.
void AcctStoreDestroy(AcctTemplateStore *store) {
    for (unsigned id = 1; id < store->dirIds.Count(); ++id)
        if (store->dirIds.IsValid(id))
            DirDestroy(*store, store->dirIds.Get(id));
    for (unsigned id = 1; id < store->templateIds.Count(); ++id)
        if (store->templateIds.IsValid(id))
            TemplateDestroy(*store, store->templateIds.Get(id), FALSE);
    store->state[0] = store->state[1] = 0;
}

// ---- enumeration and names -----------------------------------------------------------------------
BOOL AccountCliTemplateFolderEnum(u32 type, const char16_t *filterPath, unsigned *dirId) {
    ASSERT(dirId);
    ASSERT(filterPath);
    AcctTemplateStore &s = Store();
    // The id handed back must still exist: an iteration cannot go on from a folder that was
    // destroyed since the last call.
    ASSERT(!*dirId || s.dirIds.IsValid(*dirId));
    for (unsigned id = *dirId + 1; id < s.dirIds.Count(); ++id) {
        if (!s.dirIds.IsValid(id))
            continue;
        const AcctTemplateDir *record = s.dirIds.Get(id);
        if (record->type == type && FilterMatches(record->path, filterPath)) {
            *dirId = id;
            return TRUE;
        }
    }
    *dirId = 0;
    return FALSE;
}

BOOL AccountCliTemplateFileEnum(u32 type, const char16_t *filterPath, unsigned *templateId) {
    ASSERT(filterPath);
    ASSERT(templateId);
    AcctTemplateStore &s = Store();
    // As with folders, deleting the current template breaks the iteration, so fetch the next id
    // before deleting this one.
    ASSERT(!*templateId || s.templateIds.IsValid(*templateId));
    for (unsigned id = *templateId + 1; id < s.templateIds.Count(); ++id) {
        if (!s.templateIds.IsValid(id))
            continue;
        const AcctTemplateRecord *record = s.templateIds.Get(id);
        if (record->type == type && record->store == ACCOUNT_TEMPLATE_STORE_LOCAL &&
            FilterMatches(record->name, filterPath)) {
            *templateId = id;
            return TRUE;
        }
    }
    *templateId = 0;
    return FALSE;
}

// The text belongs to the folder record and is gone once the type is unloaded.
const char16_t *AccountCliTemplateDirGetName(unsigned dirId) {
    AcctTemplateStore &s = Store();
    ASSERT(s.dirIds.IsValid(dirId));
    return s.dirIds.Get(dirId)->path.c_str();
}

// "PvP\Monk\Heal" gives "Heal", and a name without '\' is returned whole. The pointer leads into
// the record's own string, so it lasts no longer than the record.
const char16_t *AccountCliTemplateGetName(unsigned templateId) {
    const std::u16string &name = TemplateGet(templateId)->name;
    size_t slash = name.rfind(u'\\');
    return name.c_str() + (slash == std::u16string::npos ? 0 : slash + 1);
}

u32 AccountCliTemplateGetStore(unsigned templateId) {
    return TemplateGet(templateId)->store;
}

// The value returned is the template's type.
u32 AccountCliTemplateGetValue(unsigned templateId) {
    return TemplateGet(templateId)->type;
}

// The trailing '/' is taken off, and the bound kept by TypeDir leaves room for the terminator. An
// unknown folder gives an empty string.
void AccountCliTemplateGetDirPath(u32 type, unsigned, char16_t path[OS_MAX_PATH]) {
    std::u16string dir = TypeDir(type);
    if (!dir.empty())
        dir.pop_back();
    std::copy(dir.begin(), dir.end(), path);
    path[dir.size()] = 0;
}

// ---- data, save, rename, delete ------------------------------------------------------------------
BOOL AccountCliTemplateGetSkills(unsigned templateId, TemplateSkillData *data, int *error) {
    ASSERT(data);
    return GetData(templateId, ACCOUNT_TEMPLATE_TYPE_SKILL, data, sizeof(*data), error);
}

BOOL AccountCliTemplateGetEquip(unsigned templateId, TemplateEquipData *data, int *error) {
    ASSERT(data);
    return GetData(templateId, ACCOUNT_TEMPLATE_TYPE_EQUIP, data, sizeof(*data), error);
}

BOOL AccountCliSkillsSave(u32 store, const char16_t *name, const TemplateSkillData *data, int *error) {
    ASSERT(data);
    return Save(store, ACCOUNT_TEMPLATE_TYPE_SKILL, name, data, TRUE, error);
}

BOOL AccountCliEquipSave(u32 store, const char16_t *name, const TemplateEquipData *data, int *error) {
    ASSERT(data);
    return Save(store, ACCOUNT_TEMPLATE_TYPE_EQUIP, name, data, TRUE, error);
}

BOOL AccountCliTemplateRename(unsigned templateId, const char16_t *newName, int *error) {
    ASSERT(newName);
    ASSERT(templateId);
    int ignored;
    if (!error)
        error = &ignored;
    *error = ACCOUNT_TEMPLATE_OK;
    // A rename is a save under the new name followed by a delete of the old one, so the template
    // comes out with a new id, and windows see one added and one removed.
    AcctTemplateRecord *record = TemplateGet(templateId);
    // Data never read would be saved empty under the new name: read them first.
    if (!Loaded(record) && !ReadTemplate(record, error))
        return FALSE;
    // A copy of its own, so the data handed to Save do not depend on the record about to be
    // deleted.
    auto data = record->data;
    // With overwrite off, an existing file makes the save fail and the old template stays. A
    // change of case alone fails too, because the lookup finds this very record and its file
    // already exists.
    if (!Save(record->store, record->type, newName, &data, FALSE, error))
        return FALSE;
    // If the old file cannot be deleted, the result is FALSE although the new template already
    // exists, and both stay listed.
    return AccountCliTemplateDelete(templateId, error);
}

BOOL AccountCliTemplateDelete(unsigned templateId, int *error) {
    int ignored;
    if (!error)
        error = &ignored;
    *error = ACCOUNT_TEMPLATE_OK;
    AcctTemplateRecord *record = TemplateGet(templateId);
    // The file goes first and the record second, so when the file cannot be removed the template
    // stays listed and the delete can be tried again.
    if (record->store == ACCOUNT_TEMPLATE_STORE_LOCAL) {
        std::u16string path = FullPath(record->type, record->file);
        // A file already gone is no reason to keep the record.
        if (path.empty() || (!OsDeleteFile(path.c_str()) && errno != ENOENT)) {
            LogMsg(LOG_TYPE_ERROR, "Templates: cannot delete a template file [%d]", errno);
            *error = ACCOUNT_TEMPLATE_ERROR_FILE;
            return FALSE;
        }
    }
    TemplateDestroy(Store(), record);
    return TRUE;
}
