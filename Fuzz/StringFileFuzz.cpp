// An arbitrary image registered as a string file: every id of it is decoded, plainly and with a
// key, and each request gets exactly one result whatever the records hold.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "Base/File/File.h"
#include "Base/Rtl/Prop.h"
#include "Client/Main/ProgramModules.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextContext.h"
#include "Engine/Text/TextDecode.h"
#include "Fuzz/FuzzTempDir.h"

namespace {

constexpr unsigned kStrings = 16;

unsigned s_results;

void OnText(void *, const char16_t *text) {
    if (!text)
        abort();
    ++s_results;
}

void OnDownload(unsigned) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool s_registered = [] {
        ProgramRegisterModules();
        return true;
    }();
    (void)s_registered;
    if (size > 1 << 20)
        return 0;

    std::string path = fuzz::WriteTempFile("s", data, size);
    std::u16string path16(path.begin(), path.end());

    // Loaded first, so the decoder finds it ready.
    HFile preload = FileOpen(path16.c_str(), FILE_OPEN_READ, nullptr);
    if (!preload)
        abort();
    unsigned bytes;
    FileReleaseData(preload, FileRead(preload, &bytes));

    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContext *previous = PropContextGet();
    PropContextSet(context);
    TextSetDownloadProc(OnDownload, kStrings);
    const char16_t *paths[] = {path16.c_str()};
    TextSetLanguageFiles(LANGUAGE_ENGLISH, 1, paths);
    s_results = 0;
    unsigned requests = 0;
    for (unsigned id = 0; id < kStrings; ++id) {
        TextDecodeAsync(TextEncodeId(id), OnText, nullptr);
        // The same id with a key: 0x0101... in base 32,512, two digits.
        const char16_t keyed[] = {(char16_t)(WORD_VALUE_BASE + id), (char16_t)(0x8000 | 0x0101),
                                  0x0102, 0};
        TextDecodeAsync(keyed, OnText, nullptr);
        requests += 2;
        TextReleaseBuffers();
    }
    if (s_results != requests)
        abort();
    PropContextSet(previous);
    PropContextDestroy(context);

    HandleClose(preload);
    unlink(path.c_str());
    return 0;
}
