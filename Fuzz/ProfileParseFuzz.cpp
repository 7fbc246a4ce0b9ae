// Parses arbitrary UTF-16LE units (the input's bytes, an odd last byte dropped) as a profile,
// enumerates it, reads every value with every getter and saves it. A save that reports
// everything written must read back to the same values.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Profile.h"
#include "Fuzz/FuzzTempDir.h"

namespace {

// Values are read up to this index; later ones are left alone.
constexpr unsigned MAX_INDEX = 8;

struct Entry {
    std::u16string section, key;
    std::vector<std::u16string> values;  // "" for missing or empty
};

std::vector<Entry> ReadAll(HProfile profile) {
    std::vector<Entry> entries;
    std::vector<std::u16string> sections;
    HProfSectionEnum sectionEnum = ProfileSectionEnumCreate(profile);
    while (const char16_t *section = ProfileSectionEnumNext(sectionEnum))
        sections.push_back(section);
    HandleClose(sectionEnum);
    for (const std::u16string &section : sections) {
        HProfKeyEnum keyEnum = ProfileKeyEnumCreate(profile, section.c_str());
        while (const char16_t *key = ProfileKeyEnumNext(keyEnum)) {
            Entry entry{section, key, {}};
            for (unsigned i = 0; i < MAX_INDEX; ++i) {
                entry.values.push_back(ProfileGetString(profile, section.c_str(), key, u"", i));
                ProfileGetInt(profile, section.c_str(), key, 0, i);
                ProfileGetUnsigned(profile, section.c_str(), key, 0, i);
                ProfileGetFloat(profile, section.c_str(), key, 0.0f, i);
            }
            entries.push_back(entry);
        }
        HandleClose(keyEnum);
    }
    return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::u16string text(size / 2, u'\0');
    memcpy(text.data(), data, text.size() * 2);
    HProfile profile = ProfileCreate();
    ProfileParse(profile, text.c_str());
    std::vector<Entry> entries = ReadAll(profile);

    static unsigned s_count;
    std::string path = std::string(fuzz::TempDir()) + "/p" + std::to_string(s_count++);
    std::u16string path16(path.begin(), path.end());
    BOOL whole = ProfileSave(profile, path16.c_str());
    HandleClose(profile);
    ExeFileWaitClosedForTest(path16.c_str());

    HProfile loaded = ProfileCreate();
    if (!ProfileAddFile(loaded, path16.c_str()))
        abort();
    std::vector<Entry> reread = ReadAll(loaded);
    HandleClose(loaded);
    ExeFileWaitClosedForTest(path16.c_str());
    unlink(path.c_str());
    if (whole) {
        if (reread.size() != entries.size())
            abort();
        for (size_t i = 0; i < entries.size(); ++i) {
            if (StrCmpI(reread[i].section.c_str(), entries[i].section.c_str()) ||
                StrCmpI(reread[i].key.c_str(), entries[i].key.c_str()) ||
                reread[i].values != entries[i].values)
                abort();
        }
    }
    return 0;
}
