// The chat dump: the visible chat history decoded and written to the next free numbered file
// ChatDump/vyNNN.txt in the user data folder, as UTF-16LE with CRLF line ends and a closing zero.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "Base/Os/OsStr.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Chat/Chat.h"
#include "Client/Chat/ChatInt.h"
#include "Client/World/World.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextDecode.h"

namespace {

constexpr unsigned kDumpNumbers = 1000;
constexpr u32 kNoticeChannel = 10;

// Numbers below 1000 that "vy???.txt" files of the folder use; 0 always counts as used.
void MarkUsed(const char *folder, std::vector<bool> *used) {
    used->assign(kDumpNumbers, false);
    (*used)[0] = true;
    DIR *dir = opendir(folder);
    if (!dir)
        return;
    while (const dirent *e = readdir(dir)) {
        const char *n = e->d_name;
        if (strlen(n) != 9 || n[0] != 'v' || n[1] != 'y' || strcmp(n + 5, ".txt"))
            continue;
        if (n[2] < '0' || n[2] > '9' || n[3] < '0' || n[3] > '9' || n[4] < '0' || n[4] > '9')
            continue;
        (*used)[(n[2] - '0') * 100 + (n[3] - '0') * 10 + (n[4] - '0')] = true;
    }
    closedir(dir);
}

// The number after the highest used one, else the lowest free one; 0 when none is free.
unsigned NextNumber(const std::vector<bool> &used) {
    unsigned highest = 0;
    for (unsigned i = 0; i < kDumpNumbers; ++i)
        if (used[i])
            highest = i;
    if (highest + 1 < kDumpNumbers)
        return highest + 1;
    for (unsigned i = 1; i < kDumpNumbers; ++i)
        if (!used[i])
            return i;
    return 0;
}

void PostPath(unsigned textId, const char *path) {
    std::vector<char16_t> wide(strlen(path) + 1);
    const bool ok = OsStrFromUtf8Strict(wide.data(), path, wide.size());
    CommCliPostText(kNoticeChannel, TextEncode(textId, TEXT_PARAM_LITERAL_1, ok ? wide.data() : u"?", 0));
}

bool WriteAll(int fd, const void *data, size_t bytes) {
    const u8 *p = (const u8 *)data;
    while (bytes) {
        const ssize_t put = write(fd, p, bytes);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += put;
        bytes -= (size_t)put;
    }
    return true;
}

void OnDecoded(void *, const char16_t *text) {
    ChatLogDumpWrite(text);
}

}  // namespace

void ChatLogDumpWrite(const char16_t *decoded) {
    char folder[4096];
    if (!ChatUserDataPath("ChatDump", folder, sizeof(folder)))
        return;
    if (mkdir(folder, 0700) && errno != EEXIST)
        return;
    // Little-endian units as they stand on x86-64; each line feed preceded by a carriage return.
    std::vector<char16_t> content;
    for (const char16_t *p = decoded; *p; ++p) {
        if (*p == u'\n')
            content.push_back(u'\r');
        content.push_back(*p);
    }
    content.push_back(0);

    std::vector<bool> used;
    MarkUsed(folder, &used);
    // A name taken between the listing and the open moves on to the next free number.
    for (;;) {
        const unsigned number = NextNumber(used);
        if (!number) {
            PostPath(37651, folder);
            return;
        }
        char path[4200];
        snprintf(path, sizeof(path), "%s/vy%03u.txt", folder, number);
        const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno != EEXIST) {
                LogMsg(LOG_TYPE_ERROR, "Chat dump: cannot create a file in the dump folder (errno %d)", errno);
                return;
            }
            used[number] = true;
            continue;
        }
        const bool ok = WriteAll(fd, content.data(), content.size() * sizeof(char16_t)) && !fdatasync(fd);
        if (close(fd) || !ok) {
            LogMsg(LOG_TYPE_ERROR, "Chat dump: writing vy%03u.txt failed (errno %d)", number, errno);
            return;
        }
        PostPath(37650, path);
        return;
    }
}

void ChatLogDump() {
    unsigned position = 0, channel;
    u64 time;
    TArray<char16_t> buffer;
    while (const char16_t *coded = ChatLogEnum(&position, &channel, &time)) {
        if (channel < COMM_TYPES && ChatIsChannelHidden(channel))
            continue;
        TextBufferAppendCoded(&buffer, coded);
        TextBufferAppendId(&buffer, 2);
        TextBufferAppendId(&buffer, 2);
    }
    if (buffer.Count() && buffer[0])
        TextDecodeAsync(buffer.Ptr(), OnDecoded, nullptr);
}
