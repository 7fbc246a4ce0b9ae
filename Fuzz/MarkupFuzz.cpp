// Any bytes (up to 64 KiB, UTF-16LE, an odd last byte ignored) laid out as a decoded markup text
// with callbacks of the harness's own, without and then with a bullet: markup is outside data and
// may never reach an assertion nor grow without bound.
#include <stdio.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlTextMlPriv.h"
#include "Fuzz/FuzzTempDir.h"
#include "Tools/FrameDriver/FrameDriverHost.h"

namespace {

// Filled once by EnsureFrames, shared by all inputs and released by End at exit.
FrameDriverHost *s_host;
HArchive s_archive;
std::string s_archivePath;
std::u16string s_bulletPath;

// A 2 x 2 32-bit TGA for the bullet.
void WriteBullet() {
    // An 18-byte header, then 2 x 2 pixels of 4 bytes. Width, height and depth sit in the low
    // bytes of their fields; the high bytes stay 0.
    unsigned char tga[18 + 16] = {0, 0, 2};
    tga[12] = 2;
    tga[14] = 2;
    tga[16] = 32;
    tga[17] = 8;
    for (int i = 18; i < 34; ++i)
        tga[i] = 0xFF;
    const std::string path = fuzz::WriteTempFile("bullet", tga, sizeof(tga));
    s_bulletPath.assign(path.begin(), path.end());
}

// Undoes the set-up in reverse: the bullet goes while the host still runs, the archive closes
// after the host stops, and the files are removed last.
void End() {
    CtlTextMlSetBullet(nullptr, nullptr, nullptr, nullptr, nullptr);
    s_host->Stop();
    delete s_host;
    HandleClose(s_archive);
    remove(s_archivePath.c_str());
    remove(std::string(s_bulletPath.begin(), s_bulletPath.end()).c_str());
}

void EnsureFrames() {
    static bool s_ready = [] {
        // The default archive is set before any context exists.
        s_archivePath = std::string(fuzz::TempDir()) + "/local.dat";
        char16_t path16[1024];
        StrCopy(path16, std::u16string(s_archivePath.begin(), s_archivePath.end()).c_str(), 1024);
        s_archive = FileOpenArchive(path16, FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        if (!s_archive)
            abort();
        FileSetDefaultArchive(s_archive);
        s_host = new FrameDriverHost;
        if (!s_host->Start())
            abort();
        FrameTextStyleSet(0, 0, 0, 0xFFF0F0F0u, u"Body");
        FrameTextStyleSet(1, 1, 0, 0xFFF0F0F0u, u"Big");
        WriteBullet();
        // Registered last, so End only runs after a complete set-up; abort skips exit handlers.
        atexit(End);
        return true;
    }();
    (void)s_ready;
}

// Reaches both callbacks through the param pointer given to Markup.
struct Counts {
    size_t chars = 0;
    size_t images = 0;
};

// Fixed advance per unit, a line break at the rect's right edge.
void Text(const CtlTextMlStyle *, const Rect2f *rect, Coord2f *offset, Rect2f *bounds, u32 *charCount,
          const char16_t *, void *param) {
    const float advance = 7, line = 14;
    *bounds = {1, 1, 0, 0};
    u32 n = 0;
    for (; n < *charCount; ++n) {
        // With a rect from 0 to 300, 42 units fill 294; the 43rd would end at 301, so it wraps.
        if (rect->x0 + offset->x + advance > rect->x1) {
            // Y grows upward and the offset falls by 16 a line. When the next line would not fit
            // above y0, the loop stops and the caller gets back only the number of units placed.
            if (rect->y1 + offset->y - 2 * line < rect->y0)
                break;
            offset->y -= line + 2;
            offset->x = 0;
        }
        const float x = rect->x0 + offset->x, top = rect->y1 + offset->y;
        const Rect2f box = {x, top - line, x + advance, top};
        // Bounds start inverted (x0 1, x1 0) to mean empty, so the first box replaces them and
        // later ones widen them. With no units placed they stay inverted.
        if (bounds->x0 > bounds->x1)
            *bounds = box;
        bounds->x0 = std::min(bounds->x0, box.x0);
        bounds->y0 = std::min(bounds->y0, box.y0);
        bounds->x1 = std::max(bounds->x1, box.x1);
        bounds->y1 = std::max(bounds->y1, box.y1);
        offset->x += advance;
    }
    *charCount = n;
    static_cast<Counts *>(param)->chars += n;
}

void Image(const CtlTextMlStyle *, HGrMaterial material, const Coord2f *, const Coord2f *size, const Coord2f *,
           const Coord2f *, const Coord2f *, void *param) {
    // Written as a negated comparison so that a NaN size aborts too.
    if (!material || !(size->x > 0) || !(size->y > 0))
        abort();
    static_cast<Counts *>(param)->images++;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536)
        return 0;
    EnsureFrames();
    std::u16string text(size / 2, u'\0');
    // Low byte first: 41 00 becomes u'A'.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
    // Cut at the first null, so that text.size() is the length Markup sees through c_str() and the
    // check on chars compares like with like.
    text.resize(std::char_traits<char16_t>::length(text.c_str()));

    CtlTextMlStyle base;
    CtlTextMlDefaultStyle(&base);
    // Made-up handles that Image only tests for null; there is no material behind them.
    const HGrMaterial images[] = {reinterpret_cast<HGrMaterial>(uintptr_t(0x1000)),
                                  reinterpret_cast<HGrMaterial>(uintptr_t(0x2000))};
    const Rect2f rect = {0, 0, 300, 400};
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            const Coord2f art = {16, 16}, pos = {0, 0}, view = {8, 8}, offset = {1, -1};
            CtlTextMlSetBullet(s_bulletPath.c_str(), &art, &pos, &view, &offset);
        }
        // Without its material the second pass would not exercise the bullet.
        if (pass == 1 && !CtlTextMlGetBullet().material)
            abort();
        Counts counts;
        Rect2f bounds;
        CtlTextMl::Markup(&base, 14, &rect, &bounds, text.c_str(), images, 2, Image, Text, &counts);
        // No unit may be laid out twice; counts start at zero in each pass.
        if (counts.chars > text.size())
            abort();
    }
    // The next input's first pass must run without a bullet again.
    CtlTextMlSetBullet(nullptr, nullptr, nullptr, nullptr, nullptr);
    return 0;
}
