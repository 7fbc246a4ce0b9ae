// Compressed streams against zlib and libdeflate (raw DEFLATE, level 6) on the fixed test
// corpus: compression ratio, compression and expansion speed. A summary of sizes and speed
// ratios follows the table.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Base/Compress/CmpApi.h"

namespace {

// Times three coders at packing and expanding each corpus entry, then prints how they compare. The
// main function registers one benchmark for each direction, entry and coder, under a name built
// from those three parts. The reporter stores speeds under these names while the benchmarks run
// and rebuilds the same names at the end to find them, so both places must form them alike. The
// corpus is loaded once, on first use, and stays unchanged afterwards.
typedef std::vector<unsigned char> Buffer;

// Reads in 64 KiB pieces until fread returns 0. An empty file counts as missing and ends the
// program, so no later ratio divides by a source size of zero.
Buffer ReadFile(const std::string &name) {
    std::string path = std::string(VY_SOURCE_DIR) + "/Tests/Data/Compress/" + name;
    Buffer data;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        unsigned char chunk[65536];
        size_t n;
        while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
            data.insert(data.end(), chunk, chunk + n);
        fclose(f);
    }
    if (data.empty()) {
        fprintf(stderr, "missing corpus file %s\n", path.c_str());
        exit(1);
    }
    return data;
}

// Holds the three files plus their concatenation under the key "all". The map sorts its keys, so
// "all" comes first both in registration and in the summary.
struct CCorpus {
    std::map<std::string, Buffer> files;
    CCorpus() {
        Buffer all;
        for (const char *name : {"text.txt", "binary.bin", "floats.bin"}) {
            files[name] = ReadFile(name);
            all.insert(all.end(), files[name].begin(), files[name].end());
        }
        files["all"] = all;
    }
};

const CCorpus &Corpus() {
    static CCorpus corpus;
    return corpus;
}

// Coders under comparison.
Buffer CmpPack(const Buffer &src) {
    // The output starts at the source's size and is cut to the length that the call stores in
    // bytes.
    Buffer out(src.size());
    unsigned bytes = 0;
    CmpCompress(out.data(), &bytes, src.data(), (unsigned)src.size(), nullptr, 0, 0);
    out.resize(bytes);
    return out;
}

Buffer ZlibPack(const Buffer &src) {
    z_stream z = {};
    // Negative window bits select raw DEFLATE with a 32 KiB window and no zlib header or checksum,
    // the same format the libdeflate calls use.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The bound leaves room for the whole stream, so a single call with Z_FINISH can complete it.
    Buffer out(deflateBound(&z, src.size()));
    z.next_in = const_cast<unsigned char *>(src.data());
    z.avail_in = (uInt)src.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The caller must size out to the expanded length beforehand. Only Z_STREAM_END counts as success,
// so a truncated stream or a too small buffer gives false.
bool ZlibUnpack(const Buffer &packed, Buffer *out) {
    z_stream z = {};
    inflateInit2(&z, -15);
    z.next_in = const_cast<unsigned char *>(packed.data());
    z.avail_in = (uInt)packed.size();
    z.next_out = out->data();
    z.avail_out = (uInt)out->size();
    int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

Buffer DeflatePack(const Buffer &src) {
    libdeflate_compressor *c = libdeflate_alloc_compressor(6);
    Buffer out(libdeflate_deflate_compress_bound(c, src.size()));
    // The compressor runs first, into the full-size buffer, and the length it returns becomes the
    // new size.
    out.resize(libdeflate_deflate_compress(c, src.data(), src.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// The values index s_coderNames and are also produced by casting 0 to 2 in the loops below, so
// enum, names and loops must change together.
enum ECoder { CODER_CMP, CODER_ZLIB, CODER_LIBDEFLATE };
const char *const s_coderNames[] = {"Cmp", "Zlib6", "Libdeflate6"};

Buffer Pack(ECoder coder, const Buffer &src) {
    switch (coder) {
    case CODER_CMP: return CmpPack(src);
    case CODER_ZLIB: return ZlibPack(src);
    default: return DeflatePack(src);
    }
}

// Each pass includes allocating the output and setting up the coder, for all three alike. The
// ratio is packed over source size: 1000 bytes packed to 250 give 0.25, so smaller is better.
void BM_Compress(benchmark::State &state, ECoder coder, const char *file) {
    const Buffer &src = Corpus().files.at(file);
    size_t packed = 0;
    for (auto _ : state) {
        Buffer out = Pack(coder, src);
        packed = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)src.size());
    state.counters["ratio"] = (double)packed / (double)src.size();
}

void BM_Expand(benchmark::State &state, ECoder coder, const char *file) {
    const Buffer &src = Corpus().files.at(file);
    // Packed once outside the loop, so only expansion is timed.
    Buffer packed = Pack(coder, src);
    Buffer out(src.size());
    libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        bool ok = false;
        switch (coder) {
        case CODER_CMP:
            ok = CmpDecompress(out.data(), (unsigned)out.size(), packed.data(), (unsigned)packed.size(), nullptr, 0);
            break;
        case CODER_ZLIB:
            ok = ZlibUnpack(packed, &out);
            break;
        default:
            ok = libdeflate_deflate_decompress(d, packed.data(), packed.size(), out.data(), out.size(), nullptr) ==
                 LIBDEFLATE_SUCCESS;
        }
        // The comparison with the source is inside the timed loop, so it adds the same work to
        // every coder's figure. The first mismatch ends the run.
        if (!ok || out != src) {
            state.SkipWithError("expansion failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(d);
    // Counts expanded bytes, as the compression benchmark counts source bytes, so both directions
    // report speed per uncompressed byte.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)src.size());
}

// Collects bytes per second by name and prints each coder's speed relative to ours.
class CRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            // Present only where a run set its processed bytes. A later run with the same name
            // replaces the stored speed.
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end())
                m_speed[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        printf("\nSizes (bytes) and our size relative to each:\n");
        for (const auto &[file, src] : Corpus().files) {
            size_t sizes[3];
            // Packs everything again, untimed, so the size table is complete even when a filter
            // selected few benchmarks.
            for (int c = 0; c < 3; ++c)
                sizes[c] = Pack((ECoder)c, src).size();
            printf("  %-10s %8zu -> Cmp %7zu  Zlib6 %7zu (Cmp/Zlib6 %.3f)  Libdeflate6 %7zu (Cmp/Libdeflate6 %.3f)\n",
                   file.c_str(), src.size(), sizes[0], sizes[1], (double)sizes[0] / sizes[1], sizes[2],
                   (double)sizes[0] / sizes[2]);
        }
        printf("\nSpeed of Cmp relative to each (above 1: Cmp is faster):\n");
        for (const char *kind : {"Compress", "Expand"}) {
            for (const auto &[file, src] : Corpus().files) {
                // Gives 0 for a benchmark that has no recorded speed. The check below then drops
                // the row, which also avoids dividing by zero. With Cmp at 200 MB/s and Zlib6 at
                // 50, the row shows x4.00.
                auto speed = [&](int c) {
                    auto it = m_speed.find(std::string("BM_") + kind + "/" + s_coderNames[c] + "/" + file);
                    return it == m_speed.end() ? 0.0 : it->second;
                };
                if (speed(0) <= 0 || speed(1) <= 0 || speed(2) <= 0)
                    continue;
                printf("  %-8s %-10s Cmp %7.1f MB/s   vs Zlib6 x%.2f   vs Libdeflate6 x%.2f\n", kind,
                       file.c_str(), speed(0) / 1e6, speed(0) / speed(1), speed(0) / speed(2));
            }
        }
    }

private:
    // Keyed by full benchmark name, such as BM_Compress/Zlib6/text.txt.
    std::map<std::string, double> m_speed;
};

}  // namespace

int main(int argc, char **argv) {
    for (const char *kind : {"Compress", "Expand"}) {
        for (const auto &entry : Corpus().files) {
            for (int c = 0; c < 3; ++c) {
                std::string name = std::string("BM_") + kind + "/" + s_coderNames[c] + "/" + entry.first;
                // The benchmark keeps this pointer until it runs, which works because the key
                // belongs to the static corpus.
                const char *file = entry.first.c_str();
                if (kind[0] == 'C')
                    benchmark::RegisterBenchmark(name.c_str(), BM_Compress, (ECoder)c, file);
                else
                    benchmark::RegisterBenchmark(name.c_str(), BM_Expand, (ECoder)c, file);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
