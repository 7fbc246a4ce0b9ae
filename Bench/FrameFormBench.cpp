// Loading 45 forms of 8 controls each from a form file against GLib's key files (GKeyFile)
// reading the same text as UTF-8 and every value as a list of integers, timed alternately in
// one run: microseconds per load for both and their ratio.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "Base/File/ExeFileLayer.h"
#include "Engine/Frame/FramePriv.h"
#include "Bench/FrameBenchHost.h"

namespace {

using Clock = std::chrono::steady_clock;

// Owns the running frame system and the two copies of the form text. The host is the first member,
// so it is up before the constructor writes the files and stops only after the destructor has
// deleted them.
struct FormBenchSystem {
    FormBenchSystem() {
        char dir[] = "/tmp/vyformbench-XXXXXX";
        folder = mkdtemp(dir) ? dir : "/tmp";
        WriteFiles();
    }
    ~FormBenchSystem() {
        unlink(utf16.c_str());
        unlink(utf8.c_str());
        rmdir(folder.c_str());
    }
    void WriteFiles() {
        std::string text;
        for (int form = 0; form < 45; ++form) {
            text += "[Window" + std::to_string(form) + "]\r\nDefSize=640,480\r\n";
            // Control 3, for example, becomes "Control3=30,72,120,24,LRT,0,0".
            for (int control = 0; control < 8; ++control)
                text += "Control" + std::to_string(control) + "=" + std::to_string(control * 10) + "," +
                        std::to_string(control * 24) + ",120,24,LRT,0,0\r\n";
            text += "\r\n";
        }
        utf8 = folder + "/forms8.ini";
        utf16 = folder + "/forms16.txt";
        FILE *f = fopen(utf8.c_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        f = fopen(utf16.c_str(), "wb");
        // FF FE is the byte order mark of little-endian UTF-16. The text is plain ASCII, so each
        // character is its own byte followed by a zero: "[" becomes 5B 00.
        fputc(0xFF, f);
        fputc(0xFE, f);
        for (char c : text) {
            fputc(c, f);
            fputc(0, f);
        }
        fclose(f);
        path16.assign(utf16.begin(), utf16.end());
    }
    FrameBenchHost host;
    std::string folder, utf8, utf16;
    std::u16string path16;
};

// Created on the first call, ahead of the timed loop, and destroyed at exit, which removes the
// files.
FormBenchSystem &System() {
    static FormBenchSystem system;
    return system;
}

// The values as the loader reads them: every key of every group as integers.
long ReadKeyFile(const char *path) {
    GKeyFile *file = g_key_file_new();
    // GKeyFile splits lists at semicolons by default. Without this each value would come back as
    // one string.
    g_key_file_set_list_separator(file, ',');
    long sum = 0;
    if (g_key_file_load_from_file(file, path, G_KEY_FILE_NONE, nullptr)) {
        gsize groups = 0;
        gchar **names = g_key_file_get_groups(file, &groups);
        for (gsize g = 0; g < groups; ++g) {
            gsize keys = 0;
            gchar **keyNames = g_key_file_get_keys(file, names[g], &keys, nullptr);
            for (gsize k = 0; k < keys; ++k) {
                gchar **values = g_key_file_get_string_list(file, names[g], keyNames[k], nullptr, nullptr);
                // The list ends with a null pointer and is itself null if the lookup fails. strtol
                // gives 0 for "LRT", so "10,24,120,24,LRT,0,0" adds 178.
                for (gchar **v = values; v && *v; ++v)
                    sum += strtol(*v, nullptr, 0);
                g_strfreev(values);
            }
            g_strfreev(keyNames);
        }
        g_strfreev(names);
    }
    g_key_file_free(file);
    return sum;
}

void BM_FormFileLoadVsKeyFile(benchmark::State &state) {
    FormBenchSystem &system = System();
    Clock::duration forms{}, keyFile{};
    long sum = 0;
    for (auto _ : state) {
        // Forms are only ever added: each load starts from empty tables.
        FrameCtx().formSpecs.clear();
        // Cleared before t0, so emptying the tables is not charged to the load.
        FrameCtx().formControls.clear();
        const auto t0 = Clock::now();
        FrameLoadFormFile(system.path16.c_str());
        const auto t1 = Clock::now();
        sum += ReadKeyFile(system.utf8.c_str());
        const auto t2 = Clock::now();
        forms += t1 - t0;
        keyFile += t2 - t1;
        // Comes after t2, so the wait counts for neither side.
        ExeFileWaitClosedForTest(system.path16.c_str());
    }
    // The tables were emptied before each load, so they hold the last one alone: 45 forms and 360
    // controls.
    if (FrameCtx().formSpecs.size() != 45 || FrameCtx().formControls.size() != 45 * 8)
        state.SkipWithError("the forms did not load whole");
    // Using the sum keeps the compiler from dropping the key file's parsing as dead work.
    benchmark::DoNotOptimize(sum);
    const double n = double(state.iterations());
    const double formsUs = std::chrono::duration<double, std::micro>(forms).count() / n;
    const double keyFileUs = std::chrono::duration<double, std::micro>(keyFile).count() / n;
    state.counters["forms_us"] = formsUs;
    state.counters["gkeyfile_us"] = keyFileUs;
    // Above 1 the form loader is the slower of the two.
    state.counters["forms_over_gkeyfile"] = formsUs / keyFileUs;
}
BENCHMARK(BM_FormFileLoadVsKeyFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
