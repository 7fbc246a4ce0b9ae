// Screenshots: the capture's preparation and restore, the numbered file names of the Screens
// folder, and the JPEG and BMP files, each created new so that no earlier shot is ever replaced.
#include "Client/Ui/UiScreenshot.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "Base/Os/Install/Install.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvView.h"
#include "Client/Param/Param.h"
#include "Client/World/World.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrDdiCmd.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Three digits give 0 to 999, so this value is also free to mean "no number".
constexpr unsigned kShotNumbers = 1000;
constexpr u32 kCaptureShadowQuality = 3;
constexpr u32 kCaptureMapPref = 3;
// A name taken between the listing and the write moves on to the next free number this often.
constexpr unsigned kNameTries = 4;

// True between UiScreenBeginCapture and UiScreenFinishCapture; it guards the saved settings below.
BOOL s_waitComplete;
// Set only when this capture hid the interface, so the finish shows again only what the beginning
// hid.
BOOL s_uiHidden;
struct Saved {
    u32 mapPref1, mapPref2, shadow, textureDetail;
} s_saved;

void PostText(u32 textId, const char16_t *path) {
    const char16_t *coded = path ? TextEncode(textId, TEXT_PARAM_LITERAL_1, path, 0) : TextEncodeId(textId);
    CommCliPostText(UI_SCREENSHOT_CHANNEL, coded);
}

// The number in "vyNNN.ext", or kShotNumbers when the three characters are not digits.
unsigned ShotNumber(const char16_t *name) {
    // The extension pointer stands at the dot, so the digits are the three characters before it:
    // "vy042.jpg" gives 42. The length check keeps the read from starting before the name.
    const char16_t *ext = PathGetExt(name);
    if (ext - name <= 2)
        return kShotNumbers;
    unsigned number = 0;
    for (const char16_t *c = ext - 3; c < ext; ++c) {
        if (*c < u'0' || *c > u'9')
            return kShotNumbers;
        number = number * 10 + unsigned(*c - u'0');
    }
    return number;
}

// Creates the file new, 0600, and writes it whole; 0 or the errno of the failure (a partly
// written file of ours is removed).
int WriteNewFile(const char16_t *path, const TArray<u8> &data) {
    char p[OS_PATH_BYTES];
    if (!OsPathToUtf8(p, path))
        return errno ? errno : EINVAL;
    // O_EXCL makes an existing name fail with EEXIST instead of being overwritten; WriteShot and
    // the retry loop depend on that errno.
    const int fd = OsFsInjected(OS_FS_OPEN, p) ? -1 : open(p, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    BOOL ok = OsFsWriteAllAndSync(fd, data.Ptr(), data.Count(), p);
    // A failure that left errno at 0 still becomes EIO, because 0 would tell the caller the file
    // was written.
    int err = ok ? 0 : (errno ? errno : EIO);
    // An error can surface only at close, so it fails a write that seemed to succeed; an earlier
    // error is kept.
    if (close(fd) != 0 && ok) {
        ok = FALSE;
        err = errno;
    }
    // Reached only after this call created the file, so the removal cannot hit an earlier shot.
    if (!ok)
        unlink(p);
    return err;
}

// Encodes the image by the path's extension and writes it; 0 or an errno.
int SaveImage(const char16_t *path, void **bits, u32 format, const Coord2u *dims) {
    TArray<u8> data;
    if (!GrImageEncode(&data, path, bits, nullptr, format, dims, 1))
        return EINVAL;
    return WriteNewFile(path, data);
}

// Overwrites from the dot on, so the new extension must fit the path's buffer; ".bmp" over ".jpg"
// keeps the length.
void ReplaceExtension(char16_t *path, const char16_t *ext) {
    char16_t *dot = const_cast<char16_t *>(PathGetExt(path));
    for (const char16_t *c = ext; *c; ++c)
        *dot++ = *c;
    *dot = 0;
}

// The back buffer into a named file: JPEG unless "bmp" is given or it fails, then BMP. FALSE with
// errno EEXIST when the name was taken meanwhile.
BOOL WriteShot(char16_t *path, u32 width, u32 height) {
    const Coord2u dims = {width, height};
    void **srcBits = static_cast<void **>(GrImageAlloc(GR_FORMAT_ARGB8888, &dims, 1, nullptr));
    ASSERT(srcBits);
    ASSERT(srcBits[0]);
    const u32 size[2] = {width, height};
    // The screen is captured once, and the BMP fallback converts the same pixels, so they are
    // freed only after the last use.
    GrDeviceCaptureScreen(nullptr, GR_FORMAT_ARGB8888, size, srcBits[0]);
    // Stays EINVAL when the JPEG is skipped, so the errno at the end then depends on the BMP
    // alone.
    int err = EINVAL;
    if (!ParamGetFlag(PARAM_BMP)) {
        err = SaveImage(path, srcBits, GR_FORMAT_XRGB8888, &dims);
        if (!err) {
            GrImageFree(srcBits);
            PostText(UI_TEXT_SCREENSHOT_SAVED, path);
            return TRUE;
        }
        LogMsg(LOG_TYPE_ERROR, "Screenshot: the JPEG file could not be written (errno %d)", err);
    }
    // This changes the caller's path too, so the saved message names the file really written.
    ReplaceExtension(path, u".bmp");
    void **dstBits = static_cast<void **>(GrImageAlloc(GR_FORMAT_RGB888, &dims, 1, nullptr));
    ASSERT(dstBits);
    ASSERT(dstBits[0]);
    GrImageConvert(dstBits, nullptr, GR_FORMAT_RGB888, srcBits, nullptr, GR_FORMAT_ARGB8888, &dims, 1, 0);
    const int bmpErr = SaveImage(path, dstBits, GR_FORMAT_RGB888, &dims);
    GrImageFree(dstBits);
    GrImageFree(srcBits);
    if (!bmpErr) {
        PostText(UI_TEXT_SCREENSHOT_SAVED, path);
        return TRUE;
    }
    LogMsg(LOG_TYPE_ERROR, "Screenshot: the BMP file could not be written (errno %d)", bmpErr);
    // A name taken in either format reports EEXIST, so the caller tries another number even if the
    // BMP failed for a different reason.
    errno = err == EEXIST || bmpErr == EEXIST ? EEXIST : bmpErr;
    return FALSE;
}

// Writes both the fullscreen and the windowed mode's metric, so the value holds in whichever is
// active.
void SetTextureDetail(u32 value) {
    for (u32 mode : {u32(GR_MODE_FULLSCREEN), u32(GR_MODE_WINDOWED)})
        GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_TEXTURE_DETAIL, value);
}

}  // namespace

// Picks the number after the largest in use, whatever the extension: with 001 and 005 present it
// returns 006 and leaves the gap. An empty folder gives 001. The name is not reserved; only the
// exclusive create settles who gets it.
BOOL UiScreenMakeFileName(unsigned chars, char16_t *path) {
    char16_t userData[OS_MAX_PATH];
    InstallGetUserDataPath(userData, OS_MAX_PATH);
    if (!userData[0])
        return FALSE;
    const std::u16string folder = std::u16string(userData) + u"/Screens";
    // A non-zero result from PathCreateDirectory is treated as failure.
    if (folder.size() >= OS_MAX_PATH || PathCreateDirectory(folder.c_str(), PATH_CREATE_PARENTS)) {
        LogMsg(LOG_TYPE_ERROR, "Screenshot: the Screens folder cannot be made");
        return FALSE;
    }
    bool used[kShotNumbers] = {};
    unsigned largest = 0;
    OsFindData found;
    const std::u16string pattern = folder + u"/vy???.???";
    if (HOsFind find = OsFindFirstFile(pattern.c_str(), &found)) {
        do {
            const unsigned number = ShotNumber(found.name);
            // In a do-while, continue goes to the loop's condition, so the search still moves to
            // the next file.
            if (number >= kShotNumbers)
                continue;
            used[number] = true;
            if (number > largest)
                largest = number;
        } while (OsFindNextFile(find, &found));
        OsFindClose(find);
    }
    // Number 0 is never chosen.
    unsigned number = largest + 1;
    // Once 999 is taken the count cannot go on, so the lowest gap from 1 is used: with 001, 002
    // and 999 present that is 003. If 1 to 999 are all taken there is no name.
    if (number >= kShotNumbers) {
        number = 1;
        while (number < kShotNumbers && used[number])
            ++number;
        if (number == kShotNumbers)
            return FALSE;
    }
    char16_t name[16];
    StrPrintf(name, 16, u"/vy%03u.jpg", number);
    const std::u16string full = folder + name;
    // The size leaves out the terminator, so a path exactly as long as the buffer is refused too.
    if (full.size() >= chars || full.size() >= OS_MAX_PATH) {
        LogMsg(LOG_TYPE_ERROR, "Screenshot: the file's path is too long");
        return FALSE;
    }
    StrCopy(path, full.c_str(), chars);
    return TRUE;
}

// Saves the current settings and raises them for the shot; UiScreenFinishCapture takes the picture
// and puts them back.
void UiScreenBeginCapture(BOOL includeUi) {
    // A second call before the finish would save the raised capture settings as if they were the
    // player's.
    if (s_waitComplete)
        return;
    if (!includeUi) {
        s_uiHidden = TRUE;
        FrameShowUi(FALSE);
        AvHideAll();
    }
    FrameShowCursor(false);
    ModelSetHighDetail(TRUE);
    s_saved.mapPref1 = MapGetPref(MAP_PREF_REFLECTIONS);
    s_saved.mapPref2 = MapGetPref(MAP_PREF_TEX_QUALITY);
    s_saved.shadow = AvGetShadowPref(0);
    s_saved.textureDetail = GrDeviceGetMetric(nullptr, GR_METRIC_TEXTURE_DETAIL);
    MapSetPref(MAP_PREF_TEX_QUALITY, kCaptureMapPref);
    MapSetPref(MAP_PREF_REFLECTIONS, kCaptureMapPref);
    // Shadows are only ever raised: 1 becomes 3, while 4 stays 4.
    AvSetShadowPref(0, i32(s_saved.shadow > kCaptureShadowQuality ? s_saved.shadow : kCaptureShadowQuality));
    SetTextureDetail(0);
    // The terrain settings are applied after both map preferences are set, here and in the
    // restore.
    MapApplyTerrainPrefs();
    s_waitComplete = TRUE;
}

void UiScreenFinishCapture() {
    ASSERT(s_waitComplete);
    char16_t path[OS_MAX_PATH];
    BOOL named = UiScreenMakeFileName(OS_MAX_PATH, path);
    const u32 width = GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH), height = GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT);
    if (named && width && height) {
        // Only a taken name is retried. The fresh listing sees the file that took it and moves on;
        // with kNameTries at 4 that makes at most four writes and three new names.
        for (unsigned tries = 1; !WriteShot(path, width, height) && errno == EEXIST && tries < kNameTries; ++tries) {
            named = UiScreenMakeFileName(OS_MAX_PATH, path);
            if (!named)
                break;
        }
    }
    if (!named)
        PostText(UI_TEXT_SCREENSHOT_FAILED, nullptr);

    // The restore runs whether or not a file was written, so a failed shot does not leave the
    // interface hidden or the settings raised.
    if (s_uiHidden) {
        s_uiHidden = FALSE;
        FrameShowUi(TRUE);
        AvShowAll();
    }
    FrameShowCursor(true);
    ModelSetHighDetail(FALSE);
    MapSetPref(MAP_PREF_TEX_QUALITY, s_saved.mapPref2);
    MapSetPref(MAP_PREF_REFLECTIONS, s_saved.mapPref1);
    AvSetShadowPref(0, i32(s_saved.shadow));
    SetTextureDetail(s_saved.textureDetail);
    MapApplyTerrainPrefs();
    // Cleared last, once the saved values are back in place and may be overwritten by the next
    // capture.
    s_waitComplete = FALSE;
}
