// Reads arbitrary bytes as a text file: UTF-16 with either byte-order mark, UTF-8 or
// Windows-1252, always UTF-16 out, starting with the mark and terminated.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Base/File/File.h"
#include "Fuzz/FuzzTempDir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string path = fuzz::WriteTempFile("t", data, size);
    std::u16string path16(path.begin(), path.end());
    HFile file = FileOpen(path16.c_str(), FILE_OPEN_READ, nullptr);
    if (!file)
        abort();
    unsigned bytes;
    const char16_t *text = FileReadText(file, &bytes);
    // The mark, whole units (the odd byte of odd-sized UTF-16 aside), and the terminator behind.
    if (bytes < 2 || text[0] != 0xFEFF)
        abort();
    if (bytes > 2 * size + 2 || ((const uint8_t *)text)[bytes] || ((const uint8_t *)text)[bytes + 1])
        abort();
    FileReleaseData(file, text);
    HandleClose(file);
    unlink(path.c_str());
    return 0;
}
