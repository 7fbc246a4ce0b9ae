// The install from discs: the archive of every disc of the recorded series is copied into the
// local archive, one disc after another, asking for each disc until the right one is offered.
#include <stdio.h>
#include <stdlib.h>

#include "Base/File/Archive.h"
#include "Base/File/File.h"
#include "Base/Os/Exe.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Profile.h"
#include "Client/Download/DnSeams.h"
#include "Client/Download/Download.h"

namespace {

const unsigned kProgressIntervalMs = 500;

struct DiscSeries {
    BOOL known = FALSE;
    u64 seriesBytes = 0;
    unsigned discs = 0;
    int chapter = 0;
};

struct CopyState {
    const DnPromptProcs *prompt;
    u64 discBytes;
    u64 seriesBytes;
    u64 bytesBefore;
    BOOL shown;
    u32 lastMs;
};

// The share of the series done, in whole percent (0..100).
unsigned SeriesPercent(const CopyState &s, u64 done, u64 total) {
    if (!s.seriesBytes)
        return 100;
    float part = total ? (float)done / (float)total : 1.0f;
    float percent = (part * (float)s.discBytes / (float)s.seriesBytes +
                     (float)s.bytesBefore / (float)s.seriesBytes) * 100.0f;
    if (!(percent >= 0.0f))
        return 0;
    return percent > 100.0f ? 100 : (unsigned)percent;
}

BOOL OnCopyProgress(void *param, u64 done, u64 total) {
    CopyState &s = *(CopyState *)param;
    u32 now = ExeTimeGetMs();
    if (!s.shown || now - s.lastMs > kProgressIntervalMs) {
        s.shown = TRUE;
        s.lastMs = now;
        s.prompt->discSetPercent(SeriesPercent(s, done, total));
    }
    return s.prompt->discPump();
}

// Byte counts of a series pass 4 GiB: read in 64 bits (1 when missing or no number).
u64 ReadBytes(HProfile profile, const char16_t *section, unsigned index) {
    const char16_t *value = ProfileGetString(profile, section, u"Bytes", nullptr, index);
    if (!value)
        return 1;
    char text[32];
    unsigned i = 0;
    for (; value[i] && i + 1 < sizeof(text); ++i)
        text[i] = value[i] < 0x80 ? (char)value[i] : '?';
    text[i] = 0;
    char *end = nullptr;
    unsigned long long bytes = strtoull(text, &end, 0);
    if (end == text || text[0] == '-' || value[i]) {
        LogMsg(LOG_TYPE_ERROR, u"Disc description: Bytes value %s is no byte count", value);
        return 1;
    }
    return bytes;
}

// Reads the disc's description; FALSE when it cannot be read or is not disc n of the series.
BOOL ReadDisc(const char16_t *iniPath, unsigned n, DiscSeries *series, u64 *discBytes) {
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, iniPath)) {
        HandleClose(profile);
        LogMsg(LOG_TYPE_DEBUG, u"Disc description %s not readable", iniPath);
        return FALSE;
    }
    const char16_t *section = u"CDROM";
    *discBytes = ReadBytes(profile, section, 0);
    u64 seriesBytes = ReadBytes(profile, section, 1);
    unsigned disc = ProfileGetUnsigned(profile, section, u"Disc", 1, 0);
    unsigned discs = ProfileGetUnsigned(profile, section, u"Disc", 1, 1);
    int chapter = ProfileGetInt(profile, section, u"Chapter", 0, 0);
    HandleClose(profile);
    // Only the disc asked for fixes the series: a wrong first disc must not lock out the right one.
    if (!series->known && disc == n) {
        series->known = TRUE;
        series->seriesBytes = seriesBytes;
        series->discs = discs;
        series->chapter = chapter;
    }
    if (disc != n || chapter != series->chapter) {
        LogMsg(LOG_TYPE_DEBUG, "Disc %u of chapter %d offered, disc %u of chapter %d wanted", disc,
               chapter, n, series->chapter);
        return FALSE;
    }
    return TRUE;
}

// "Vy.dat" on disc 1, "Vy<n>.dat" on disc n.
BOOL DiscArchivePath(const char16_t *discPath, unsigned n, char16_t *path, unsigned chars) {
    char16_t name[64];
    if (n == 1)
        StrCopy(name, PropGetShortName(), arrsize(name));
    else
        StrPrintf(name, arrsize(name), u"%s%u", PropGetShortName(), n);
    char16_t joined[OS_MAX_PATH];
    return PathMake(joined, discPath, name, arrsize(joined)) &&
           PathSetExt(joined, joined, u".dat", arrsize(joined)) &&
           PathFromString(path, joined, chars);
}

}  // namespace

BOOL DiscInstall() {
    char16_t discPath[OS_MAX_PATH];
    if (!InstallGetDiscPath(arrsize(discPath), discPath))
        return TRUE;
    char16_t iniPath[OS_MAX_PATH];
    char16_t parent[OS_MAX_PATH];
    if (!PathMake(parent, discPath, u"..", arrsize(parent)) ||
        !PathMake(iniPath, parent, u"CDROM.ini", arrsize(iniPath))) {
        LogMsg(LOG_TYPE_ERROR, "The disc path is too long");
        return FALSE;
    }
    const DnPromptProcs *prompt = DnGetPromptProcs();
    prompt->discOpen();
    DiscSeries series;
    u64 bytesBefore = 0;
    BOOL cancelled = FALSE;
    BOOL incomplete = FALSE;
    for (unsigned n = 1; !cancelled;) {
        u64 discBytes = 0;
        HArchive disc = nullptr;
        char16_t archivePath[OS_MAX_PATH];
        if (ReadDisc(iniPath, n, &series, &discBytes) &&
            DiscArchivePath(discPath, n, archivePath, arrsize(archivePath))) {
            disc = FileOpenArchive(archivePath, FILE_OPEN_READ, nullptr, nullptr);
            if (!disc)
                LogMsg(LOG_TYPE_DEBUG, u"Disc archive %s not readable", archivePath);
        }
        // Outside data: a disc whose counts do not fit the series is refused, not copied.
        if (disc && bytesBefore >= series.seriesBytes) {
            LogMsg(LOG_TYPE_ERROR, "Disc %u refused: %llu bytes before it in a series of %llu", n,
                   (unsigned long long)bytesBefore, (unsigned long long)series.seriesBytes);
            HandleClose(disc);
            disc = nullptr;
            if (n == 1)
                series.known = FALSE;
        }
        if (!disc) {
            cancelled = prompt->discPrompt(n) == DN_PROMPT_CANCEL;
            continue;
        }
        CopyState state = {prompt, discBytes, series.seriesBytes, bytesBefore, FALSE, 0};
        TArray<ArchiveFileRecord> files;
        ExeArchiveEnumFiles(FileGetImpl(disc), &files);
        if (!files.Count()) {
            // A blank or badly made disc: refused like an unreadable one.
            LogMsg(LOG_TYPE_ERROR, "Disc %u refused: its archive holds no files", n);
            HandleClose(disc);
            if (n == 1)
                series.known = FALSE;
            cancelled = prompt->discPrompt(n) == DN_PROMPT_CANCEL;
            continue;
        }
        ExeArchiveCopyFiles(FileGetImpl(disc), ArchiveGetObject(), &files, OnCopyProgress, &state,
                            &cancelled);
        HandleClose(disc);
        // The copy skips streams that fail their check (a scratched disc): the download fetches
        // them later, but the chapter is not recorded as installed.
        if (!cancelled)
            for (const ArchiveFileRecord &file : files)
                if (!ExeArchiveHasStream(ArchiveGetObject(), file.lowestId, file.stream)) {
                    LogMsg(LOG_TYPE_ERROR, "Disc %u: file %#x stream %u not copied", n, file.lowestId,
                           file.stream);
                    incomplete = TRUE;
                }
        if (cancelled || n >= series.discs)
            break;
        bytesBefore += discBytes;
        ++n;
    }
    if (!cancelled && !incomplete) {
        LogMsg(LOG_TYPE_DEBUG, "Chapter %d installed from %u discs", series.chapter, series.discs);
        InstallSetChapter(series.chapter);
    }
    prompt->discClose();
    return !cancelled;
}
