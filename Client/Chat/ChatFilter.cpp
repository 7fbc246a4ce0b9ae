// The chat filter: the network layer's word filter, then the player's own lists from
// ChatFilter.ini in the user data folder, then the archive's lists (file 10).
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Profile.h"
#include "Client/Chat/Chat.h"
#include "Client/Chat/ChatInt.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Net/GameLib/ChatText.h"

namespace {

struct FilterEntry {
    bool wholeWord;
    std::u16string word;
};
typedef std::vector<FilterEntry> FilterList;

struct FilterState {
    FilterList userCensor, userSuppress, archiveCensor, archiveSuppress;
    bool userLoaded = false;
    bool userChecked = false;  // a missing file is also looked at only once a second
    u32 userLastCheck = 0;
    u64 userFileSize = 0;
    i64 userFileMtimeNs = 0;
    bool archiveLoaded = false;
};
FilterState s_filter;
int (*s_listState)() = VcGetStoredFileState;

constexpr unsigned kUserRecheckMs = 999;
// A user file larger than this is not a word list.
constexpr u64 kUserFileMaxBytes = 1u << 20;
constexpr char16_t kSection[] = u"ChatFilter";

bool IsWordBoundary(char16_t ch) {
    switch (ch) {
        case 0:
        case u' ':
        case u'"':
        case u',':
        case u'-':
        case u'.':
        case u':':
        case u';':
        case u'<':
        case u'>':
            return true;
        default:
            return false;
    }
}

// Every occurrence of every entry is judged, not only the first: a word hidden behind an
// earlier occurrence inside a longer word must not pass.
BOOL ApplyList(char16_t *text, const FilterList &list, bool suppress) {
    for (const FilterEntry &e : list) {
        const unsigned len = (unsigned)e.word.size();
        for (char16_t *at = StrStrI(text, e.word.c_str()); at; at = StrStrI(at, e.word.c_str())) {
            if (e.wholeWord && ((at > text && !IsWordBoundary(at[-1])) || !IsWordBoundary(at[len]))) {
                ++at;
                continue;
            }
            if (suppress) {
                text[0] = 0;
                return 1;
            }
            for (unsigned i = 0; i < len; ++i)
                at[i] = u'-';
            at += len;
        }
    }
    return 0;
}

BOOL ApplyPair(char16_t *text, const FilterList &suppress, const FilterList &censor) {
    if (ApplyList(text, suppress, true))
        return 1;
    ApplyList(text, censor, false);
    return 0;
}

// The keys of section ChatFilter in the profile's order: first value Censor (default) or
// Suppress, second value Word for whole-word matching.
void LoadProfile(HProfile profile, FilterList *censor, FilterList *suppress) {
    HProfKeyEnum keys = ProfileKeyEnumCreate(profile, kSection);
    while (const char16_t *key = ProfileKeyEnumNext(keys)) {
        if (!*key)
            continue;
        const char16_t *action = ProfileGetString(profile, kSection, key, u"Censor", 0);
        const char16_t *mode = ProfileGetString(profile, kSection, key, u"", 1);
        FilterList *list;
        if (!StrCmpI(action, u"Censor"))
            list = censor;
        else if (!StrCmpI(action, u"Suppress"))
            list = suppress;
        else
            continue;
        list->push_back({!StrCmpI(mode, u"Word"), key});
    }
    HandleClose((HHandle)keys);
}

// The user file is UTF-16LE with its byte-order mark, or strict UTF-8 (a UTF-8 mark is skipped).
bool DecodeUserFile(const std::string &bytes, std::u16string *text) {
    const u8 *b = (const u8 *)bytes.data();
    const size_t n = bytes.size();
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        if (n & 1)
            return false;
        text->resize((n - 2) / 2);
        memcpy(text->data(), b + 2, n - 2);
        text->insert(text->begin(), u'\xFEFF');
        return text->find(u'\0') == std::u16string::npos;
    }
    size_t start = n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF ? 3 : 0;
    std::string utf8 = bytes.substr(start);
    if (utf8.find('\0') != std::string::npos)
        return false;
    // At most one unit per byte, the mark and the terminator.
    std::u16string out(utf8.size() + 2, u'\0');
    out[0] = u'\xFEFF';
    if (!OsStrFromUtf8Strict(out.data() + 1, utf8.c_str(), out.size() - 1))
        return false;
    out.resize(StrLen(out.c_str()));
    *text = std::move(out);
    return true;
}

bool ReadAll(int fd, std::string *out) {
    char buf[8192];
    for (;;) {
        ssize_t got = read(fd, buf, sizeof(buf));
        if (got < 0)
            return false;
        if (!got)
            return true;
        out->append(buf, (size_t)got);
        if (out->size() > kUserFileMaxBytes)
            return false;
    }
}

void LoadUserFile(int fd) {
    s_filter.userCensor.clear();
    s_filter.userSuppress.clear();
    std::string bytes;
    std::u16string text;
    if (!ReadAll(fd, &bytes) || !DecodeUserFile(bytes, &text)) {
        LogMsg(LOG_TYPE_ERROR, "ChatFilter.ini is unreadable, over 1 MiB, or neither UTF-16LE with a byte-order mark "
                               "nor UTF-8; no user lists");
        return;
    }
    HProfile profile = ProfileCreate();
    ProfileParse(profile, text.c_str());
    LoadProfile(profile, &s_filter.userCensor, &s_filter.userSuppress);
    HandleClose((HHandle)profile);
}

// Looked at no more than once a second; a file that changed in size or time is read again.
void CheckUserFile() {
    const u32 now = TimeGetMs();
    if (s_filter.userChecked && (i32)(now - s_filter.userLastCheck) <= (i32)kUserRecheckMs)
        return;
    s_filter.userChecked = true;
    s_filter.userLastCheck = now;
    char path[4096];
    if (!ChatUserDataPath("ChatFilter.ini", path, sizeof(path)))
        return;
    // Non-blocking: a pipe in the file's place must not stop the interactive thread.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) || !S_ISREG(st.st_mode)) {
        close(fd);
        return;
    }
    const i64 mtimeNs = (i64)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
    if (!s_filter.userLoaded || (u64)st.st_size != s_filter.userFileSize || mtimeNs != s_filter.userFileMtimeNs) {
        s_filter.userFileSize = (u64)st.st_size;
        s_filter.userFileMtimeNs = mtimeNs;
        LoadUserFile(fd);
        s_filter.userLoaded = true;
    }
    close(fd);
}

void LoadArchiveLists() {
    char16_t path[3];
    FileMakeArchivePath(10, path);
    HProfile profile = ProfileCreate();
    if (!FileHasDefaultArchive() || !ProfileAddFile(profile, path))
        LogMsg(LOG_TYPE_PERF, "Failed to load message of the day file.");
    else
        LoadProfile(profile, &s_filter.archiveCensor, &s_filter.archiveSuppress);
    HandleClose((HHandle)profile);
}

}  // namespace

BOOL ChatUserDataPath(const char *name, char *path, unsigned bytes) {
    char16_t folder[1024];
    InstallGetUserDataPath(folder, 1024);
    if (!folder[0])
        return FALSE;
    char folder8[4096];
    if (!OsStrToUtf8Strict(folder8, folder, sizeof(folder8)))
        return FALSE;
    const int n = snprintf(path, bytes, "%s/%s", folder8, name);
    return n > 0 && (unsigned)n < bytes;
}

BOOL ChatFilterText(char16_t *text, unsigned level) {
    ASSERT(text);
    ChatFilterProfanity(text, level);
    CheckUserFile();
    BOOL result = s_filter.userLoaded ? ApplyPair(text, s_filter.userSuppress, s_filter.userCensor) : 0;
    if (result || !level)
        return result;
    if (!s_filter.archiveLoaded) {
        // The archive's list is ours to read only once the connection layer has started; until
        // then the user lists' result stands (a nonzero state is no suppression).
        if (s_listState())
            return result;
        LoadArchiveLists();
        s_filter.archiveLoaded = true;
    }
    return ApplyPair(text, s_filter.archiveSuppress, s_filter.archiveCensor);
}

void ChatFilterResetForTest() {
    s_filter = FilterState();
}

void ChatFilterSetListStateForTest(int (*state)()) {
    s_listState = state ? state : VcGetStoredFileState;
}
