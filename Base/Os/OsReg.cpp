// The registry store: one text file per root, re-read by every call, replaced whole by every
// change under an exclusive lock.
#include "Base/Os/OsReg.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "Base/Os/CritSect.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsSetting.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

// Keeps named string and dword values under hierarchical keys in text files laid out like registry
// exports, and looks up program settings in them. A key handle holds no file and no data: reading
// calls load the store through ReadStore and Parse, search it with FindSection and FindValue, and
// throw it away. Changes run as callbacks inside ChangeStore, which locks, reads, lets the
// callback edit the RegStore and then has Serialize and WriteStore replace the file. Lines that
// are not understood travel through this cycle as raw text. Readers take no lock; they rely on the
// rename in WriteStore to see either the old file or the new one.
enum : int { ROOT_USER = 0, ROOT_MACHINE = 1 };

// What an HKEY points to. It is only an address within a store, so the key may be deleted while
// handles to it remain: reads then fail, and setting a value creates the section again.
struct OsRegKey {
    int root;
    // Only the KEY_WRITE bit is tested, by CanWrite, before a value is set or deleted.
    REGSAM access;
    char16_t *path;  // without the root, components joined by '\'; NULL for a root
};

// The two roots are static objects that IsRoot recognises by address; OsRegCloseKey must not free
// them.
static OsRegKey s_userRoot{ROOT_USER, KEY_READ | KEY_WRITE, NULL};
static OsRegKey s_machineRoot{ROOT_MACHINE, KEY_READ | KEY_WRITE, NULL};
HKEY const HKEY_CURRENT_USER = &s_userRoot;
HKEY const HKEY_LOCAL_MACHINE = &s_machineRoot;

// Both arrays are indexed by the ROOT_* numbers, so their order must match that enum.
static const char *const s_rootNames[] = {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};
static const char *const s_fileNames[] = {"user.reg", "machine.reg"};
static const char kFileHeader[] = "Windows Registry Editor Version 5.00";
// A store this large is not ours; refusing it keeps a damaged file from exhausting memory.
constexpr size_t kMaxStoreBytes = 64u << 20;

// ---- the store in memory -------------------------------------------------------------------

enum EntryKind { ENTRY_RAW, ENTRY_STRING, ENTRY_DWORD, ENTRY_OTHER };

// One line of a section. Serialize writes raw alone; name, text and number are a decoded copy for
// lookups. Whoever changes them must call FormatEntry, or the change never reaches the file.
struct RegEntry {
    RegEntry() = default;
    explicit RegEntry(std::string line) : raw(std::move(line)) {}
    std::string raw;  // the line as written (continuation lines joined by '\n')
    // ENTRY_RAW marks blanks, comments and lines that do not parse; FindValue passes over them.
    EntryKind kind = ENTRY_RAW;
    // Empty for the default value, written as @.
    std::u16string name;
    // Meaningful only for ENTRY_STRING, as number is only for ENTRY_DWORD.
    std::u16string text;
    u32 number = 0;
};

// A bracketed key line and the lines up to the next one. The header is written back as it was
// read, while lookups use the normalised path.
struct RegSection {
    std::string header;  // empty for the lines before the first section
    // Stays FALSE for section 0 and for headers ParseHeader turns down. Such sections are never
    // found, changed or deleted, but they are still written back.
    BOOL matchable = FALSE;
    std::u16string path;
    std::vector<RegEntry> entries;
};

struct RegStore {
    std::vector<RegSection> sections;  // [0] holds the lines before the first section
};

static CCritSect s_loggedLock;
static std::set<std::string> *s_logged;  // never destroyed: the store may be used during exit

// The file is parsed again on every call, so without this memory one odd line would be logged each
// time. A line holds no '\n', which makes it an unambiguous separator between file name and line
// in the key.
static void LogOnce(const char *file, const std::string &line, const char *why) {
    std::string key = std::string(file) + '\n' + line;
    {
        CCritSectLock lock(s_loggedLock);
        if (!s_logged)
            s_logged = new std::set<std::string>;
        if (!s_logged->insert(key).second)
            return;
    }
    LogMsg(LOG_TYPE_ERROR, "Registry %s: %s, kept as written: %.200s", file, why, line.c_str());
}

static BOOL Utf8ToU16(const std::string &utf8, std::u16string *out) {
    // One unit per byte is enough: sequences of up to three bytes give one unit, and four bytes
    // give two.
    std::vector<char16_t> buf(utf8.size() + 1);
    if (!OsStrFromUtf8Strict(buf.data(), utf8.c_str(), buf.size()))
        return FALSE;
    out->assign(buf.data());
    return TRUE;
}

static BOOL U16ToUtf8(const std::u16string &text, std::string *out) {
    // A unit needs at most three bytes; a surrogate pair takes four bytes for its two units.
    std::vector<char> buf(text.size() * 3 + 1);
    if (!OsStrToUtf8Strict(buf.data(), text.c_str(), buf.size()))
        return FALSE;
    out->assign(buf.data());
    return TRUE;
}

// Names compare with the program's case folding (ASCII and the Latin-1 capitals).
static BOOL EqualPrefixI(const char16_t *a, const char16_t *b, size_t chars) {
    // Both texts must hold at least chars units; the callers compare the lengths first.
    for (size_t i = 0; i < chars; ++i)
        if (StrCharToLower(a[i]) != StrCharToLower(b[i]))
            return FALSE;
    return TRUE;
}

static BOOL EqualI(const std::u16string &a, const std::u16string &b) {
    return a.size() == b.size() && EqualPrefixI(a.c_str(), b.c_str(), a.size());
}

// TRUE when path lies below key (key empty: every non-empty path).
static BOOL IsBelow(const std::u16string &path, const std::u16string &key) {
    if (key.empty())
        return !path.empty();
    // The separator test keeps siblings apart: for the key "Software", "Software\App" has '\' at
    // index 8 and is below it, while "Software2" is not.
    return path.size() > key.size() && path[key.size()] == u'\\' &&
           EqualPrefixI(path.c_str(), key.c_str(), key.size());
}

// Joins key paths, dropping empty components; FALSE for text the store cannot hold.
static BOOL JoinPath(const char16_t *base, const char16_t *name, std::u16string *out) {
    // Base "Software\App" and name "\Sub\" give "Software\App\Sub". A NULL part is skipped, which
    // is how a root's missing path joins.
    out->clear();
    for (const char16_t *part : {base, name}) {
        if (!part)
            continue;
        for (const char16_t *p = part; *p;) {
            while (*p == u'\\')
                ++p;
            const char16_t *start = p;
            while (*p && *p != u'\\') {
                // A line break would split the section header over two lines of the file.
                if (*p == u'\n' || *p == u'\r')
                    return FALSE;
                ++p;
            }
            if (p > start) {
                if (!out->empty())
                    *out += u'\\';
                out->append(start, p);
            }
        }
    }
    // The converted text is dropped; only success matters. AddSection later converts the same path
    // without looking at the result.
    std::string check;
    return U16ToUtf8(*out, &check);
}

// ---- parsing ---------------------------------------------------------------------------------

static void TrimRight(std::string *s) {
    while (!s->empty() && (s->back() == ' ' || s->back() == '\t' || s->back() == '\r'))
        s->pop_back();
}

// A quoted text at *p with \\ and \" escaped; *p moves past the closing quote.
static BOOL ParseQuoted(const std::string &line, size_t *p, std::string *out) {
    // On failure *p is left where it was, though out may hold part of the text.
    if (*p >= line.size() || line[*p] != '"')
        return FALSE;
    out->clear();
    for (size_t i = *p + 1; i < line.size(); ++i) {
        char ch = line[i];
        if (ch == '"') {
            *p = i + 1;
            return TRUE;
        }
        if (ch == '\\') {
            // Only the two escapes AppendEscaped writes are accepted. Any other makes the line
            // unparsable, so it is kept as it stands and not read with a changed meaning.
            if (++i >= line.size() || (line[i] != '\\' && line[i] != '"'))
                return FALSE;
            ch = line[i];
        }
        *out += ch;
    }
    return FALSE;
}

static BOOL OnlyBlanks(const std::string &line, size_t p) {
    return line.find_first_not_of(" \t", p) == std::string::npos;
}

// A value line: "Name"= or @= followed by a string, a dword, or data of another kind.
static BOOL ParseValue(const std::string &lineIn, RegEntry *entry) {
    // Works on a trimmed copy, so a '\r' from a CRLF file does not get in the way; the caller
    // keeps the untouched line in raw.
    std::string line = lineIn;
    TrimRight(&line);
    size_t p = line.find_first_not_of(" \t");
    if (p == std::string::npos)
        return FALSE;
    std::string name;
    // For @ the name stays empty, and an empty value name finds this entry.
    if (line[p] == '@') {
        ++p;
    } else if (!ParseQuoted(line, &p, &name)) {
        return FALSE;
    }
    p = line.find_first_not_of(" \t", p);
    if (p == std::string::npos || line[p] != '=')
        return FALSE;
    p = line.find_first_not_of(" \t", p + 1);
    if (p == std::string::npos)
        return FALSE;
    if (!Utf8ToU16(name, &entry->name))
        return FALSE;
    if (line[p] == '"') {
        std::string text;
        if (!ParseQuoted(line, &p, &text) || !OnlyBlanks(line, p) || !Utf8ToU16(text, &entry->text))
            return FALSE;
        entry->kind = ENTRY_STRING;
        return TRUE;
    }
    if (!strncasecmp(line.c_str() + p, "dword:", 6)) {
        size_t start = p + 6, end = start;
        u32 number = 0;
        // Stops after eight digits, so the number cannot overflow 32 bits; a ninth digit then
        // fails the blank check below. "1f" gives 1 * 16 + 15 = 31, and the | 0x20 folds capital
        // digits to lower case.
        while (end < line.size() && isxdigit((unsigned char)line[end]) && end - start < 8) {
            char ch = line[end++];
            number = number * 16 + (u32)(ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10);
        }
        if (end == start || !OnlyBlanks(line, end))
            return FALSE;
        entry->kind = ENTRY_DWORD;
        entry->number = number;
        return TRUE;
    }
    // Another kind ("hex(2):...", "hex(7):...", "-" for a deletion): kept, never read.
    size_t kindEnd = line.find_first_not_of(
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789()", p);
    // A '-' must stand alone. Otherwise a non-empty run of letters, digits and parentheses must
    // end at a ':', as "hex(2)" does in "hex(2):00".
    if (line[p] == '-' ? OnlyBlanks(line, p + 1)
                       : kindEnd != p && kindEnd != std::string::npos && line[kindEnd] == ':') {
        entry->kind = ENTRY_OTHER;
        return TRUE;
    }
    return FALSE;
}

// Splits "[HKEY_CURRENT_USER\Software\App]" into the root name and "Software\App". On any mismatch
// it logs and leaves the section unmatchable, so its lines survive without belonging to a key.
static void ParseHeader(const std::string &lineIn, int root, const char *file, RegSection *section) {
    std::string line = lineIn;
    TrimRight(&line);
    // Searching from the end lets a key name contain ']' itself.
    size_t close = line.rfind(']');
    std::string inner = line.substr(1, close == std::string::npos ? 0 : close - 1);
    size_t slash = inner.find('\\');
    std::string rootName = inner.substr(0, slash);
    std::string rest = slash == std::string::npos ? std::string() : inner.substr(slash + 1);
    std::u16string path;
    if (close == std::string::npos || !OnlyBlanks(line, close + 1) ||
        strcasecmp(rootName.c_str(), s_rootNames[root]) != 0 || !Utf8ToU16(rest, &path)) {
        LogOnce(file, lineIn, "a key outside this store");
        return;
    }
    // Passing the path through JoinPath drops doubled and outer separators, giving the same form
    // that the API calls look for.
    std::u16string joined;
    if (!JoinPath(path.c_str(), NULL, &joined)) {
        LogOnce(file, lineIn, "a key name the store cannot hold");
        return;
    }
    section->matchable = TRUE;
    section->path = joined;
}

static BOOL IsBlankOrComment(const std::string &line) {
    size_t p = line.find_first_not_of(" \t\r");
    return p == std::string::npos || line[p] == ';';
}

// Turns the whole file into sections without losing a line: whatever is not understood is logged
// and stored raw. Afterwards section 0 exists and is not empty, which AddSection and the loops
// starting at 1 depend on.
static void Parse(const std::string &bytes, int root, RegStore *store) {
    const char *file = s_fileNames[root];
    store->sections.assign(1, RegSection());
    std::vector<std::string> lines;
    // A last line without '\n' still counts, and a final '\n' adds no empty line: "a\nb\n" and
    // "a\nb" both give two lines.
    for (size_t start = 0; start < bytes.size();) {
        size_t nl = bytes.find('\n', start);
        if (nl == std::string::npos)
            nl = bytes.size();
        lines.push_back(bytes.substr(start, nl - start));
        start = nl + 1;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (i == 0) {
            // The byte order mark and a '\r' are ignored for the comparison only; the first line
            // goes back to the file with them. It is never taken as a section or a value, even
            // when it is not the header.
            std::string first = line.compare(0, 3, "\xEF\xBB\xBF") == 0 ? line.substr(3) : line;
            TrimRight(&first);
            store->sections[0].entries.push_back(RegEntry(line));
            if (first != kFileHeader)
                LogOnce(file, line, "not a registry export header");
            continue;
        }
        // Only a '[' in the first column opens a section; an indented one ends up as a raw line.
        if (!line.empty() && line[0] == '[') {
            RegSection section;
            section.header = line;
            ParseHeader(line, root, file, &section);
            store->sections.push_back(std::move(section));
            continue;
        }
        RegEntry entry;
        entry.raw = line;
        if (!IsBlankOrComment(line)) {
            // A value ahead of the first section has no key to belong to, so it is kept raw even
            // if it would parse.
            if (store->sections.size() == 1 || !ParseValue(line, &entry)) {
                entry.kind = ENTRY_RAW;
                LogOnce(file, line, "a line that does not parse");
            } else if (entry.kind == ENTRY_OTHER) {
                // Long data of another kind continues on lines ending in '\'.
                std::string tail = line;
                TrimRight(&tail);
                // The continuation lines are joined into this entry, so that deleting or
                // overwriting the value takes them along. Moving i forward keeps the outer loop
                // from parsing them as lines of their own.
                while (!tail.empty() && tail.back() == '\\' && i + 1 < lines.size()) {
                    tail = lines[++i];
                    entry.raw += '\n' + tail;
                    TrimRight(&tail);
                }
            }
        }
        store->sections.back().entries.push_back(std::move(entry));
    }
    // An empty or missing store starts with the header and a blank line, ready for the first
    // section.
    if (store->sections[0].entries.empty()) {
        store->sections[0].entries.push_back(RegEntry(kFileHeader));
        store->sections[0].entries.push_back(RegEntry(""));
    }
}

// The counterpart of ParseQuoted: the text C:\a is written as "C:\\a".
static void AppendEscaped(std::string *out, const std::u16string &text) {
    std::string utf8;
    U16ToUtf8(text, &utf8);  // checked when the value was accepted
    out->push_back('"');
    for (char ch : utf8) {
        if (ch == '\\' || ch == '"')
            out->push_back('\\');
        out->push_back(ch);
    }
    out->push_back('"');
}

// Rebuilds raw from the decoded fields, dropping the old spacing and any continuation lines. Meant
// for strings and dwords only: every kind but ENTRY_STRING is written as a dword, so 31 becomes
// dword:0000001f.
static void FormatEntry(RegEntry *entry) {
    std::string raw;
    if (entry->name.empty())
        raw = "@";
    else
        AppendEscaped(&raw, entry->name);
    raw += '=';
    if (entry->kind == ENTRY_STRING) {
        AppendEscaped(&raw, entry->text);
    } else {
        char hex[16];
        snprintf(hex, sizeof(hex), "dword:%08x", (unsigned)entry->number);
        raw += hex;
    }
    entry->raw = raw;
}

static std::string Serialize(const RegStore &store) {
    std::string out;
    for (const RegSection &section : store.sections) {
        // Section 0 has no header line of its own; writing one would put an empty line at the top.
        if (&section != &store.sections[0])
            out += section.header + '\n';
        for (const RegEntry &entry : section.entries)
            out += entry.raw + '\n';
    }
    return out;
}

// Returns the first section with this path, so a later duplicate is not consulted. The pointer is
// good only until the section list changes.
static RegSection *FindSection(RegStore *store, const std::u16string &path) {
    for (size_t i = 1; i < store->sections.size(); ++i)
        if (store->sections[i].matchable && EqualI(store->sections[i].path, path))
            return &store->sections[i];
    return NULL;
}

// A key also exists when only something below it has a section: "[HKEY_CURRENT_USER\Software\App]"
// is enough for "Software" to open. FindSection returns NULL for such a key. The root always
// exists.
static BOOL KeyExists(RegStore *store, const std::u16string &path) {
    if (path.empty())
        return TRUE;
    for (size_t i = 1; i < store->sections.size(); ++i) {
        const RegSection &s = store->sections[i];
        if (s.matchable && (EqualI(s.path, path) || IsBelow(s.path, path)))
            return TRUE;
    }
    return FALSE;
}

// Accepts a NULL section, so the result of FindSection can be passed straight in. Values of other
// kinds are found too, which lets them be deleted or overwritten.
static RegEntry *FindValue(RegSection *section, const std::u16string &name) {
    if (section)
        for (RegEntry &entry : section->entries)
            if (entry.kind != ENTRY_RAW && EqualI(entry.name, name))
                return &entry;
    return NULL;
}

static RegSection *AddSection(RegStore *store, int root, const std::u16string &path) {
    // This reference is invalid once the new section has been pushed, so the separating blank line
    // is added first.
    RegSection &last = store->sections.back();
    if (last.entries.empty() ? !last.header.empty() : !IsBlankOrComment(last.entries.back().raw))
        last.entries.push_back(RegEntry(""));
    RegSection section;
    std::string utf8;
    U16ToUtf8(path, &utf8);
    section.header = std::string("[") + s_rootNames[root] + (path.empty() ? "" : "\\") + utf8 + "]";
    section.matchable = TRUE;
    section.path = path;
    // Ends the section with a blank line; SetValue puts new values in front of it.
    section.entries.push_back(RegEntry(""));
    store->sections.push_back(std::move(section));
    return &store->sections.back();
}

// ---- the files -------------------------------------------------------------------------------

BOOL OsRegGetStoreDir(char *dst, size_t dstBytes) {
    int n;
    // A relative XDG_CONFIG_HOME is ignored in favour of HOME; a relative HOME fails, so the store
    // never depends on the current directory.
    if (const char *config = getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        n = snprintf(dst, dstBytes, "%s/Marrowin", config);
    } else {
        const char *home = getenv("HOME");
        if (!home || *home != '/')
            return FALSE;
        n = snprintf(dst, dstBytes, "%s/.config/Marrowin", home);
    }
    // snprintf returns the length it needed, so n >= dstBytes means the path was cut.
    return n > 0 && (size_t)n < dstBytes;
}

static BOOL StorePath(int root, const char *suffix, char *dst, size_t dstBytes) {
    char dir[OS_PATH_BYTES];
    if (!OsRegGetStoreDir(dir, sizeof(dir)))
        return FALSE;
    // The callers' 32 extra bytes cover the longest tail, "/machine.reg.lock", which takes 17
    // characters and the terminator.
    int n = snprintf(dst, dstBytes, "%s/%s%s", dir, s_fileNames[root], suffix);
    return n > 0 && (size_t)n < dstBytes;
}

// A missing store reads as empty; any other failure is FALSE.
static BOOL ReadStore(int root, RegStore *store) {
    char path[OS_PATH_BYTES + 32];
    if (!StorePath(root, "", path, sizeof(path)))
        return FALSE;
    std::string bytes;
    int fd = OsFsInjected(OS_FS_OPEN, path) ? -1 : open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file may pass as empty. If another failure did, ChangeStore would write
        // the nearly empty store over the real one.
        if (errno != ENOENT) {
            LogMsg(LOG_TYPE_ERROR, "Registry %s: open failed [%u]", s_fileNames[root], (unsigned)errno);
            return FALSE;
        }
    } else {
        BOOL ok = TRUE;
        char buf[16384];
        for (;;) {
            ssize_t n = OsFsInjected(OS_FS_READ, path) ? -1 : read(fd, buf, sizeof(buf));
            if (n < 0 && errno == EINTR)
                continue;
            // The size is checked before appending, so the limit is never exceeded. Only n == 0,
            // the end of the file, counts as success.
            if (n <= 0 || bytes.size() + (size_t)n > kMaxStoreBytes) {
                ok = n == 0;
                break;
            }
            bytes.append(buf, (size_t)n);
        }
        close(fd);
        if (!ok) {
            LogMsg(LOG_TYPE_ERROR, "Registry %s: read failed [%u]", s_fileNames[root], (unsigned)errno);
            return FALSE;
        }
    }
    Parse(bytes, root, store);
    return TRUE;
}

// Writes a temporary beside the store, flushes it and renames it over the store.
static BOOL WriteStore(int root, const std::string &bytes) {
    char path[OS_PATH_BYTES + 32], temp[OS_PATH_BYTES + 32];
    // The temporary's name is fixed, so two writers would overwrite each other's data; the lock
    // held by ChangeStore prevents that.
    if (!StorePath(root, "", path, sizeof(path)) || !StorePath(root, ".tmp", temp, sizeof(temp)))
        return FALSE;
    int fd = OsFsInjected(OS_FS_OPEN, temp)
                 ? -1
                 : open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    BOOL ok = fd >= 0 && OsFsWriteAllAndSync(fd, bytes.data(), bytes.size(), temp);
    // Saved at once, because the later close and unlink calls may change errno.
    int err = errno;
    // Some file systems report a failed write only on close, so this must succeed before the
    // rename.
    if (fd >= 0 && close(fd) != 0 && ok) {
        ok = FALSE;
        err = errno;
    }
    if (ok && (OsFsInjected(OS_FS_RENAME, temp) || rename(temp, path) != 0)) {
        ok = FALSE;
        err = errno;
    }
    if (!ok) {
        unlink(temp);
        LogMsg(LOG_TYPE_ERROR, "Registry %s: write failed [%u], the store is unchanged",
               s_fileNames[root], (unsigned)err);
        return FALSE;
    }
    // The rename itself survives a crash once the folder is flushed.
    char dir[OS_PATH_BYTES];
    // Failures from here on are ignored: the new store is already in place.
    if (OsRegGetStoreDir(dir, sizeof(dir))) {
        int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            fsync(dfd);
            close(dfd);
        }
    }
    return TRUE;
}

// Runs change(store) on a fresh read under the store's lock and writes the result when it
// reports a change. change returns an OS_REG_* result and sets *changed.
template <class F>
static int ChangeStore(int root, F &&change) {
    char dir[OS_PATH_BYTES], lockPath[OS_PATH_BYTES + 32];
    // The lock is a separate file because WriteStore replaces the store by a rename. A lock on the
    // store itself would stay with the old file, and the next writer could lock the new one at the
    // same time.
    if (!OsRegGetStoreDir(dir, sizeof(dir)) || !StorePath(root, ".lock", lockPath, sizeof(lockPath))) {
        LogMsg(LOG_TYPE_ERROR, "Registry: no configuration folder");
        return OS_REG_ERROR_STORE;
    }
    OsMakeDirs(dir);
    // The result is not checked: the folder often exists already, and a real failure shows when
    // the lock file is opened.
    mkdir(dir, 0700);
    int fd = OsFsInjected(OS_FS_OPEN, lockPath)
                 ? -1
                 : open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        LogMsg(LOG_TYPE_ERROR, "Registry %s: lock failed [%u]", s_fileNames[root], (unsigned)errno);
        return OS_REG_ERROR_STORE;
    }
    int lockResult;
    // flock waits until the other holder is done; a signal may interrupt the wait, which is then
    // started again.
    while ((lockResult = OsFsInjected(OS_FS_LOCK, lockPath) ? -1 : flock(fd, LOCK_EX)) != 0 &&
           errno == EINTR) {
    }
    int result = OS_REG_ERROR_STORE;
    RegStore store;
    if (lockResult != 0) {
        LogMsg(LOG_TYPE_ERROR, "Registry %s: lock failed [%u]", s_fileNames[root], (unsigned)errno);
    } else if (ReadStore(root, &store)) {
        BOOL changed = FALSE;
        result = change(&store, &changed);
        // Without a change the file is not touched. A failed write replaces the callback's own
        // success.
        if (changed && !WriteStore(root, Serialize(store)))
            result = OS_REG_ERROR_STORE;
    }
    close(fd);  // releases the lock
    return result;
}

// ---- the api ---------------------------------------------------------------------------------

static HKEY NewKey(int root, const std::u16string &path, REGSAM access) {
    // The key owns its copy of the path; OsRegCloseKey frees both.
    HKEY key = (HKEY)ALLOCZERO(sizeof(OsRegKey));
    key->root = root;
    key->access = access;
    key->path = (char16_t *)ALLOC((path.size() + 1) * sizeof(char16_t));
    memcpy(key->path, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    return key;
}

static BOOL IsRoot(HKEY key) {
    return key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
}

// root may be any open key, as keyName is joined to its path. An empty keyName gives a second
// handle to the same key. NULL means either that the key is missing or that the store could not be
// read.
HKEY OsRegOpenKey(HKEY root, const char16_t *keyName, REGSAM access) {
    ASSERT(root);
    ASSERT(keyName);
    std::u16string path;
    RegStore store;
    if (!JoinPath(root->path, keyName, &path) || !ReadStore(root->root, &store) ||
        !KeyExists(&store, path))
        return NULL;
    return NewKey(root->root, path, access);
}

HKEY OsRegCreateKey(HKEY root, const char16_t *keyName, REGSAM access) {
    ASSERT(root);
    ASSERT(keyName);
    std::u16string path;
    if (!JoinPath(root->path, keyName, &path)) {
        LogMsg(LOG_TYPE_ERROR, "Registry: a key name the store cannot hold");
        return NULL;
    }
    // Only the key itself gets a section; its parents exist through it, as KeyExists sees them.
    // When the section is there already, nothing is written.
    int result = ChangeStore(root->root, [&](RegStore *store, BOOL *changed) {
        // A key that exists only through its sub-keys gets a section of its own, so it stays
        // when they are deleted.
        if (!FindSection(store, path)) {
            AddSection(store, root->root, path);
            *changed = TRUE;
        }
        return OS_REG_SUCCESS;
    });
    return result == OS_REG_SUCCESS ? NewKey(root->root, path, access) : NULL;
}

void OsRegCloseKey(HKEY key) {
    if (!key || IsRoot(key))
        return;
    FREE(key->path);
    FREE(key);
}

// Refuses a root and a key that still has keys below it. All sections are checked before the first
// is erased, so a refusal leaves the store as it was.
int OsRegDeleteKey(HKEY root, const char16_t *keyName) {
    ASSERT(keyName);
    if (!root)
        return OS_REG_ERROR_NOT_FOUND;
    std::u16string path;
    if (!JoinPath(root->path, keyName, &path) || path.empty())
        return OS_REG_ERROR_INVALID;
    return ChangeStore(root->root, [&](RegStore *store, BOOL *changed) {
        BOOL found = FALSE;
        for (size_t i = 1; i < store->sections.size(); ++i) {
            const RegSection &s = store->sections[i];
            if (!s.matchable)
                continue;
            if (IsBelow(s.path, path))
                return (int)OS_REG_ERROR_ACCESS;
            found |= EqualI(s.path, path);
        }
        if (!found)
            return (int)OS_REG_ERROR_NOT_FOUND;
        // Removes duplicates of the key too. Going backwards, an erase shifts only sections
        // already visited, and stopping at 1 spares the file's opening lines.
        for (size_t i = store->sections.size(); --i >= 1;)
            if (store->sections[i].matchable && EqualI(store->sections[i].path, path))
                store->sections.erase(store->sections.begin() + (ptrdiff_t)i);
        *changed = TRUE;
        return (int)OS_REG_SUCCESS;
    });
}

static BOOL CanWrite(HKEY key, const char *call) {
    if (key->access & KEY_WRITE)
        return TRUE;
    LogMsg(LOG_TYPE_ERROR, "Registry: %s on a key opened for reading", call);
    return FALSE;
}

int OsRegDeleteValue(HKEY key, const char16_t *value) {
    ASSERT(value);
    if (!key)
        return OS_REG_ERROR_NOT_FOUND;
    if (!CanWrite(key, "OsRegDeleteValue"))
        return OS_REG_ERROR_ACCESS;
    std::u16string name(value), path(key->path ? key->path : u"");
    return ChangeStore(key->root, [&](RegStore *store, BOOL *changed) {
        RegSection *section = FindSection(store, path);
        RegEntry *entry = FindValue(section, name);
        if (!entry)
            return (int)OS_REG_ERROR_NOT_FOUND;
        // entry points into the section's vector, so its distance from data() is its index. A
        // found entry implies a section that is not NULL.
        section->entries.erase(section->entries.begin() + (entry - section->entries.data()));
        *changed = TRUE;
        return (int)OS_REG_SUCCESS;
    });
}

// The value as stored; FALSE when the key or the value is missing.
static BOOL ReadValue(HKEY key, const char16_t *value, RegEntry *out) {
    // Nothing is cached, so each call sees the latest change by any process, at the cost of
    // reading the whole file.
    RegStore store;
    if (!ReadStore(key->root, &store))
        return FALSE;
    RegEntry *entry = FindValue(FindSection(&store, key->path ? key->path : u""), value);
    if (!entry)
        return FALSE;
    *out = *entry;
    return TRUE;
}

BOOL OsRegGetString(HKEY key, const char16_t *value, unsigned chars, char16_t *string) {
    ASSERT(value);
    ASSERT(chars);
    ASSERT(string);
    string[0] = 0;
    string[chars - 1] = 0;
    RegEntry entry;
    // The terminator needs a unit as well: with chars 4, "abc" fits and "abcd" fails. The output
    // then stays empty; text is never cut.
    if (!key || !ReadValue(key, value, &entry) || entry.kind != ENTRY_STRING ||
        entry.text.size() >= chars)
        return FALSE;
    memcpy(string, entry.text.c_str(), (entry.text.size() + 1) * sizeof(char16_t));
    return TRUE;
}

BOOL OsRegGetDword(HKEY key, const char16_t *value, u32 *result) {
    ASSERT(value);
    ASSERT(result);
    *result = 0;
    RegEntry entry;
    // The kind must match; a string holding digits is not converted.
    if (!key || !ReadValue(key, value, &entry) || entry.kind != ENTRY_DWORD)
        return FALSE;
    *result = entry.number;
    return TRUE;
}

// Shared by both setters. It checks the text before the lock is taken, since AppendEscaped has no
// way to report a failed conversion.
static BOOL SetValue(HKEY key, const RegEntry &newEntry) {
    if (!key || !CanWrite(key, "OsRegSet"))
        return FALSE;
    std::string check;
    if (!U16ToUtf8(newEntry.name, &check) || newEntry.name.find_first_of(u"\r\n") != std::u16string::npos ||
        !U16ToUtf8(newEntry.text, &check) || newEntry.text.find_first_of(u"\r\n") != std::u16string::npos) {
        // One value per line: a line break would turn the rest of the text into lines of its own.
        LogMsg(LOG_TYPE_ERROR, "Registry: a value the store cannot hold (line break or bad text)");
        return FALSE;
    }
    std::u16string path(key->path ? key->path : u"");
    int result = ChangeStore(key->root, [&](RegStore *store, BOOL *changed) {
        RegSection *section = FindSection(store, path);
        // Reached when the key exists only through its sub-keys, or was deleted after it was
        // opened.
        if (!section)
            section = AddSection(store, key->root, path);
        RegEntry *entry = FindValue(section, newEntry.name);
        if (!entry) {
            size_t at = section->entries.size();
            // Steps back over the blank lines at the end, so the new value joins the others: with
            // one value and one blank, at goes from 2 to 1. Comments are not passed.
            while (at && section->entries[at - 1].kind == ENTRY_RAW &&
                   IsBlankOrComment(section->entries[at - 1].raw) &&
                   section->entries[at - 1].raw.find(';') == std::string::npos)
                --at;
            // The insertion may move the entries, so the pointer is taken from its result.
            entry = &*section->entries.insert(section->entries.begin() + (ptrdiff_t)at, RegEntry());
            entry->name = newEntry.name;
        }
        // An existing entry keeps its own spelling of the name, and its kind may change, say from
        // dword to string.
        entry->kind = newEntry.kind;
        entry->text = newEntry.text;
        entry->number = newEntry.number;
        FormatEntry(entry);
        *changed = TRUE;
        return (int)OS_REG_SUCCESS;
    });
    return result == OS_REG_SUCCESS;
}

BOOL OsRegSetString(HKEY key, const char16_t *value, const char16_t *string) {
    ASSERT(value);
    ASSERT(string);
    RegEntry entry;
    entry.kind = ENTRY_STRING;
    entry.name = value;
    entry.text = string;
    return SetValue(key, entry);
}

BOOL OsRegSetDword(HKEY key, const char16_t *value, u32 number) {
    ASSERT(value);
    RegEntry entry;
    entry.kind = ENTRY_DWORD;
    entry.name = value;
    entry.number = number;
    return SetValue(key, entry);
}

void OsRegGetProgramString(const char16_t *programName, const char16_t *valueName, char16_t *dest,
                           unsigned chars) {
    ASSERT(programName);
    ASSERT(valueName);
    ASSERT(dest);
    ASSERT(chars);
    dest[0] = 0;
    std::u16string keyName = std::u16string(u"Software\\") + programName;
    // The user's key is tried only when the machine's key cannot be opened, not when it merely
    // lacks the value. On any failure dest stays empty.
    HKEY key = OsRegOpenKey(HKEY_LOCAL_MACHINE, keyName.c_str(), KEY_READ);
    if (!key)
        key = OsRegOpenKey(HKEY_CURRENT_USER, keyName.c_str(), KEY_READ);
    if (key) {
        OsRegGetString(key, valueName, chars, dest);
        OsRegCloseKey(key);
    }
}

// ---- settings --------------------------------------------------------------------------------

BOOL OsSettingGet(const char16_t *name, const char16_t *defaultValue, unsigned chars,
                  char16_t *dest) {
    ASSERT(name);
    ASSERT(chars);
    ASSERT(dest);
    ASSERT(!defaultValue || StrLen(defaultValue) < chars);
    // The user's setting goes before the machine's. A value of the wrong kind or length is logged
    // and the next root is tried.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        HKEY key = OsRegOpenKey(root, OS_REG_PRODUCT_KEY, KEY_READ);
        RegEntry entry;
        // Uses ReadValue, not OsRegGetString, to tell a missing value, which is passed over
        // silently, from an unusable one.
        BOOL found = key && ReadValue(key, name, &entry);
        OsRegCloseKey(key);
        if (!found)
            continue;
        if (entry.kind == ENTRY_STRING && entry.text.size() < chars) {
            memcpy(dest, entry.text.c_str(), (entry.text.size() + 1) * sizeof(char16_t));
            return TRUE;
        }
        LogMsg(LOG_TYPE_ERROR, u"Setting %s is not a text of at most %u characters; not used", name,
               chars - 1);
    }
    // FALSE tells the caller that dest holds the default, or is empty when there is none.
    StrCopy(dest, defaultValue ? defaultValue : u"", chars);
    return FALSE;
}
