// The committed MP3 fixtures of the decoder's tests, read whole for the sound benchmarks, and the
// reporter they print their ratios with.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// The bytes of Tests/Data/Sound/<name>; a missing fixture ends the benchmark.
inline std::vector<unsigned char> BenchReadSoundFixture(const char *name) {
    std::string path = std::string(VY_SOURCE_DIR) + "/Tests/Data/Sound/" + name;
    std::vector<unsigned char> bytes;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        unsigned char chunk[65536];
        size_t n;
        while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        fclose(f);
    }
    if (bytes.empty()) {
        fprintf(stderr, "missing fixture %s\n", path.c_str());
        exit(1);
    }
    return bytes;
}

// Keeps each benchmark's time per iteration over its repetitions (processor or wall time), so
// Finalize can print ratios of medians.
class CBenchMedianReporter : public benchmark::ConsoleReporter {
public:
    explicit CBenchMedianReporter(bool realTime) : m_realTime(realTime) {}
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations)
                m_seconds[run.benchmark_name()].push_back(
                    (m_realTime ? run.real_accumulated_time : run.cpu_accumulated_time) / (double)run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    // Seconds per iteration, the median of the repetitions; 0 when name did not run.
    double Median(const std::string &name) const {
        auto it = m_seconds.find(name);
        if (it == m_seconds.end())
            return 0.0;
        std::vector<double> times = it->second;
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        return times[times.size() / 2];
    }

private:
    bool m_realTime;
    std::map<std::string, std::vector<double>> m_seconds;
};
