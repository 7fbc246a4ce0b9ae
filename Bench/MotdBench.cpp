// Building the message of the day's list from a 32 KiB file of 100 sections (parse, flag tokens,
// the client's sections) against GLib's key files (GKeyFile) loading the same text as UTF-8 and
// reading the same keys of every group, timed alternately in one run: both rates and their ratio
// (above 1 means the list is built faster than the key file is read).
#include <benchmark/benchmark.h>
#include <glib.h>

#include <chrono>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Profile.h"
#include "Client/Ui/Account/ActMotd.h"

namespace {

// 100 sections with flag conditions, a header and a body of about 300 units: 32 KiB as UTF-8.
std::string MakeFile() {
    static const char *const tokens[] = {"LangEnglish", "LangGerman LocEurope", "LocAmerica", "LangFrench LangSpanish",
                                         ""};
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text += "[Section" + std::to_string(i) + "]\n";
        text += std::string(i % 2 ? "exact" : "partial") + " = " + tokens[i % 5] + "\n";
        text += "header = Announcement number " + std::to_string(i) + " of the season\n";
        std::string body = "text = \"";
        while (body.size() < 225)
            body += "Visit <a=1>the site</a> for news; ";
        text += body + "\"\n";
    }
    return text;
}

std::u16string Widen(const std::string &text) {
    std::u16string wide(text.size() + 1, u'\0');
    wide.resize(StrFromUtf8(wide.data(), text.c_str(), unsigned(wide.size())));
    return wide;
}

}  // namespace

static void BM_MotdListVsGKeyFile(benchmark::State &state) {
    const std::string utf8 = MakeFile();
    const std::u16string text = u"\xFEFF" + Widen(utf8);
    const u32 flags = ActMotdClientFlags(2, 0);
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, glib{};
    size_t runs = 0, kept = 0, read = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        HProfile profile = ProfileCreate();
        ProfileParse(profile, text.c_str());
        std::vector<ActMotdEntry> entries;
        ActMotdCollectFile(profile, flags, &entries);
        HandleClose(profile);
        kept += entries.size();
        const auto t1 = Clock::now();
        GKeyFile *file = g_key_file_new();
        if (g_key_file_load_from_data(file, utf8.data(), utf8.size(), G_KEY_FILE_NONE, nullptr)) {
            gsize groups = 0;
            gchar **names = g_key_file_get_groups(file, &groups);
            for (gsize g = 0; g < groups; ++g)
                for (const char *key : {"exact", "partial", "header", "text"})
                    if (gchar *value = g_key_file_get_string(file, names[g], key, nullptr)) {
                        ++read;
                        g_free(value);
                    }
            g_strfreev(names);
        }
        g_key_file_free(file);
        const auto t2 = Clock::now();
        ours += t1 - t0;
        glib += t2 - t1;
        ++runs;
    }
    benchmark::DoNotOptimize(kept + read);
    const double oursPerSec = double(runs) / std::chrono::duration<double>(ours).count();
    const double glibPerSec = double(runs) / std::chrono::duration<double>(glib).count();
    state.counters["MotdList_per_s"] = oursPerSec;
    state.counters["GKeyFile_per_s"] = glibPerSec;
    state.counters["ratio"] = oursPerSec / glibPerSec;
    state.counters["file_bytes"] = double(utf8.size());
}
BENCHMARK(BM_MotdListVsGKeyFile)->MinTime(1.0);

BENCHMARK_MAIN();
