// Decoding from string files, each side by side with a plain peer in the same run, as ratios.
// Cold: a fresh context decodes one string of a 1,024-record file (open, read, store, deliver)
// against pread of the same file and a copy of one record. Warm: a decode of a cached string
// against a std::unordered_map lookup and copy of the same text.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Prop.h"
#include "Client/Main/ProgramModules.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextContext.h"
#include "Engine/Text/TextDecode.h"

namespace {

// Measures how long a coded string takes to reach its callback, once with a new context per decode
// and once with the string already loaded. A temporary file holds the records, and CContext makes
// a property context current and points its text settings at that file. Decoding is a request
// followed by TextUpdate calls until OnText raises s_delivered, so the counter must be zeroed
// before each wait. The peers do the bare equivalent: read the file and copy one record, or look
// the text up in a map.
constexpr unsigned STRINGS = 1024;
// Must stay below STRINGS: the file records this id's offset and size, and the warm test looks it
// up in the map without checking for a miss.
constexpr unsigned PICK = 517;

// Supplies both the file and the map, so the two sides handle equal text. It must stay ASCII,
// since each char is widened to one 16-bit unit.
std::string TextOf(unsigned id) {
    return "Ironbark Longbow of the Northern Reaches, number " + std::to_string(id);
}

// A 1,024-record file of UTF-16 strings, written once per run.
class CStringFileOnDisk {
public:
    CStringFileOnDisk() {
        // mkstemp rewrites the X characters in place, so this is a writable array and the path is
        // taken from it afterwards.
        char pattern[] = "/tmp/vytextbench-XXXXXX";
        int fd = mkstemp(pattern);
        if (fd < 0)
            abort();
        m_path = pattern;
        std::vector<u8> data;
        for (unsigned id = 0; id < STRINGS; ++id) {
            std::string text = TextOf(id);
            size_t at = data.size();
            data.resize(at + 6 + 2 * text.size());
            // The stored size includes the 6-byte header, and no terminator is written. The text
            // for id 517 has 52 characters, so its record takes 6 + 104 = 110 bytes.
            StoreU16Le(&data[at], (u16)(6 + 2 * text.size()));
            StoreU16Le(&data[at + 2], 0);
            data[at + 4] = 16;
            data[at + 5] = 0;
            for (size_t i = 0; i < text.size(); ++i)
                StoreU16Le(&data[at + 6 + 2 * i], (u16)text[i]);
            if (id == PICK) {
                // Remembered so that PreadCold can go straight to this record without parsing the
                // ones before it.
                m_recordAt = at;
                m_recordBytes = data.size() - at;
            }
        }
        if (write(fd, data.data(), data.size()) != (ssize_t)data.size())
            abort();
        close(fd);
        m_path16.assign(m_path.begin(), m_path.end());
    }
    ~CStringFileOnDisk() { unlink(m_path.c_str()); }
    const std::string &Path() const { return m_path; }
    const char16_t *Path16() const { return m_path16.c_str(); }
    size_t RecordAt() const { return m_recordAt; }
    size_t RecordBytes() const { return m_recordBytes; }

private:
    std::string m_path;
    std::u16string m_path16;
    size_t m_recordAt = 0;
    size_t m_recordBytes = 0;
};

// The file is written on first use and unlinked when the static object is destroyed at exit.
const CStringFileOnDisk &File() {
    static CStringFileOnDisk s_file;
    return s_file;
}

class CContext {
public:
    CContext() {
        // Contexts are made repeatedly, but the static initialiser registers the modules once per
        // process.
        static bool s_registered = [] {
            ProgramRegisterModules();
            return true;
        }();
        (void)s_registered;
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        // The text calls below take no context argument, so the new context has to be current
        // first. The destructor clears the current context before destroying it for the same
        // reason.
        PropContextSet(m_context);
        TextSetDownloadProc([](unsigned) {}, STRINGS);
        const char16_t *paths[] = {File().Path16()};
        TextSetLanguageFiles(LANGUAGE_ENGLISH, 1, paths);
    }
    ~CContext() {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

private:
    PropContext *m_context;
};

unsigned s_delivered;
void OnText(void *, const char16_t *text) {
    benchmark::DoNotOptimize(text);
    ++s_delivered;
}

// The local context gives each call an empty start, and its creation and destruction are part of
// the measured time. The loop pumps TextUpdate and yields the processor until the text arrives; it
// has no timeout.
void DecodeCold() {
    CContext context;
    s_delivered = 0;
    TextDecodeAsync(TextEncodeId(PICK), OnText, nullptr);
    while (!s_delivered) {
        TextUpdate(0);
        sched_yield();
    }
    TextReleaseBuffers();
}

void PreadCold() {
    int fd = open(File().Path().c_str(), O_RDONLY | O_CLOEXEC);
    off_t size = lseek(fd, 0, SEEK_END);
    std::vector<u8> data((size_t)size);
    // pread takes its own offset, so the lseek to the end used for the size does not matter here.
    if (pread(fd, data.data(), data.size(), 0) != size)
        abort();
    close(fd);
    // Skips the header and converts bytes to units: (110 - 6) / 2 = 52. Record lengths are even,
    // so the text starts at an even offset, and the direct cast relies on a little-endian host.
    std::u16string text((const char16_t *)(data.data() + File().RecordAt() + 6),
                        (File().RecordBytes() - 6) / 2);
    benchmark::DoNotOptimize(text.data());
}

void BM_DecodeColdRatio(benchmark::State &state) {
    double decodeNs = 0, preadNs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        DecodeCold();
        auto t1 = std::chrono::steady_clock::now();
        PreadCold();
        auto t2 = std::chrono::steady_clock::now();
        decodeNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        preadNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    state.counters["decode_ns"] = decodeNs / (double)state.iterations();
    state.counters["decode_over_pread"] = preadNs ? decodeNs / preadNs : 0;
}
BENCHMARK(BM_DecodeColdRatio);

void BM_DecodeWarmRatio(benchmark::State &state) {
    CContext context;
    const char16_t *coded = TextEncodeId(PICK);
    // The copy frees the timed loop from the encoder's own buffer. It takes exactly two units, so
    // an id with a longer coded form would be cut short.
    std::u16string codedCopy(coded, coded + 2);
    s_delivered = 0;
    // This untimed decode loads the string, so the timed requests below find it cached and need no
    // TextUpdate.
    TextDecodeAsync(codedCopy.c_str(), OnText, nullptr);
    while (!s_delivered) {
        TextUpdate(0);
        sched_yield();
    }
    // Holds all 1,024 strings, so the peer searches a table as large as the file's set rather than
    // a single entry.
    std::unordered_map<u32, std::u16string> map;
    for (unsigned id = 0; id < STRINGS; ++id) {
        std::string text = TextOf(id);
        map[id] = std::u16string(text.begin(), text.end());
    }
    double decodeNs = 0, mapNs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        TextDecodeAsync(codedCopy.c_str(), OnText, nullptr);
        auto t1 = std::chrono::steady_clock::now();
        std::u16string copy = map.find(PICK)->second;
        benchmark::DoNotOptimize(copy.data());
        auto t2 = std::chrono::steady_clock::now();
        decodeNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        mapNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    state.counters["decode_ns"] = decodeNs / (double)state.iterations();
    state.counters["decode_over_map"] = mapNs ? decodeNs / mapNs : 0;
}
BENCHMARK(BM_DecodeWarmRatio);

}  // namespace

BENCHMARK_MAIN();
