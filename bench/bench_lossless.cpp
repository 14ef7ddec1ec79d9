// Lossless packing against FLAC on the same samples, in one run: for each
// recording, the exact coding's encode and decode (in records of 10 s, as
// pack --lossless writes them, container framing included) beside `flac -8`
// and `flac -d` on the samples as 16-bit raw (without padding or seek
// table, so that both sizes hold the samples and little else). Each
// benchmark reports its size ("bytes") and ratio against the raw samples;
// the times are those of the whole job, FLAC's including its process start.
//
//   build/bench/ecgdsp_lossless_bench --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true   (one command line)
//
// Recordings: 100 and test01_00s of ../shared/data (when there), the
// synthetic 8-lead ECG (60 s, 500 Hz) and the same extended to 12 leads.
// FLAC takes at most 8 channels: the 12-lead record goes to it as 12 mono
// files in one flac call.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "records/formats/container.hpp"
#include "records/formats/wfdb.hpp"
#include "records/host/pack_container.hpp"
#include "records/model/synth.hpp"

namespace {

using ecgtool::Recording;

struct Subject {
    std::string name;
    Recording rec;
};

// A directory of this run's files, removed with them at exit.
class Scratch {
public:
    Scratch() {
        char tmpl[] = "/tmp/ecgdsp-lossless-bench-XXXXXX";
        if (mkdtemp(tmpl)) path = tmpl;
    }
    ~Scratch() {
        if (!path.empty() && std::system(("rm -rf '" + path + "'").c_str()) != 0) std::perror(path.c_str());
    }
    std::string path;
};

std::string scratch() {
    static Scratch dir;
    return dir.path;
}

void write_raw(const std::string& path, const std::int16_t* s, std::size_t n) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(s), static_cast<std::streamsize>(n * 2));
}

std::uint64_t size_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// The files flac is given: the interleaved samples, or one per channel
// beyond its 8 channels.
std::vector<std::string> flac_inputs(const Subject& s) {
    const std::string base = scratch() + "/" + s.name;
    const int ch = s.rec.channel_count();
    std::vector<std::string> files;
    if (ch <= 8) {
        files.push_back(base + ".raw");
        write_raw(files.back(), s.rec.samples.data(), s.rec.samples.size());
        return files;
    }
    for (int c = 0; c < ch; ++c) {
        std::vector<std::int16_t> one(s.rec.frames());
        for (std::size_t k = 0; k < one.size(); ++k) one[k] = s.rec.at(k, c);
        files.push_back(base + "-" + std::to_string(c) + ".raw");
        write_raw(files.back(), one.data(), one.size());
    }
    return files;
}

std::string flac_format(const Subject& s) {
    const int ch = s.rec.channel_count();
    return " --force-raw-format --endian=little --sign=signed --bps=16 --channels=" + std::to_string(ch <= 8 ? ch : 1) +
           " --sample-rate=" + std::to_string(s.rec.rate);
}

std::vector<Subject>& subjects() {
    static std::vector<Subject> all = [] {
        std::vector<Subject> out;
        const std::string shared = ECGDSP_SHARED_DATA;
        for (const char* name : {"100", "test01_00s"}) {
            if (size_of(shared + "/" + name + ".hea") == 0) continue;
            out.push_back({name, ecgtool::read_wfdb(shared + "/" + name, nullptr)});
        }
        ecgtool::SynthOptions o;
        o.seconds = 60;
        const Recording eight = ecgtool::synth_ecg(o);
        out.push_back({"synthetic-8", eight});
        out.push_back({"synthetic-12", ecgtool::twelve_lead_ecg(eight, 1)});
        return out;
    }();
    return all;
}

ecgtool::PackParams exact_params() {
    ecgtool::PackParams p;
    p.seconds = 10;
    p.zero_given = false;
    p.container_version = ecgtool::exact_container_version();
    return p;
}

void report(benchmark::State& state, const Subject& s, std::uint64_t bytes) {
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["ratio"] = static_cast<double>(s.rec.samples.size() * 2) / static_cast<double>(bytes);
    state.counters["bits_per_sample"] = 8.0 * static_cast<double>(bytes) / static_cast<double>(s.rec.samples.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(s.rec.samples.size()));
}

ecgtool::Bytes pack(const Subject& s) {
    ecgtool::Bytes file;
    ecgtool::Progress quiet("pack", false);
    ecgtool::pack_container(s.rec, exact_params(), quiet,
                            [&](const ecgtool::Bytes& b) { file.insert(file.end(), b.begin(), b.end()); });
    return file;
}

void BM_LosslessEncode(benchmark::State& state, const Subject* s) {
    ecgtool::Bytes file;
    for (auto _ : state) {
        file = pack(*s);
        benchmark::DoNotOptimize(file.data());
    }
    report(state, *s, file.size());
}

void BM_LosslessDecode(benchmark::State& state, const Subject* s) {
    const ecgtool::Bytes file = pack(*s);
    std::vector<std::int16_t> out;
    for (auto _ : state) {
        const ecgtool::MemorySource source(file.data(), file.size());
        ecgtool::ContainerReader reader(source, s->name);
        ecgtool::PackedRecord r;
        out.clear();
        while (reader.next(r)) out.insert(out.end(), r.samples.begin(), r.samples.end());
        benchmark::DoNotOptimize(out.data());
    }
    if (out != s->rec.samples) state.SkipWithError("lossless decode differs from the samples");
    report(state, *s, file.size());
}

std::uint64_t flac_bytes(const std::vector<std::string>& inputs) {
    std::uint64_t n = 0;
    for (const auto& f : inputs) n += size_of(f.substr(0, f.size() - 4) + ".flac");
    return n;
}

void BM_FlacEncode(benchmark::State& state, const Subject* s) {
    const std::vector<std::string> inputs = flac_inputs(*s);
    std::string cmd = "flac -8 -f -s --no-padding --no-seektable" + flac_format(*s);
    for (const auto& f : inputs) cmd += " '" + f + "'";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("flac -8 failed (is flac installed?)");
    }
    report(state, *s, flac_bytes(inputs));
}

void BM_FlacDecode(benchmark::State& state, const Subject* s) {
    const std::vector<std::string> inputs = flac_inputs(*s);
    std::string enc = "flac -8 -f -s --no-padding --no-seektable" + flac_format(*s);
    std::string cmd = "flac -d -f -s --force-raw-format --endian=little --sign=signed";
    for (const auto& f : inputs) {
        const std::string flac = f.substr(0, f.size() - 4) + ".flac";
        enc += " '" + f + "'";
        cmd += " '" + flac + "' -o '" + f + ".back'";
    }
    // flac -d takes one -o per call: one call per file.
    if (inputs.size() > 1) {
        cmd.clear();
        for (const auto& f : inputs) {
            if (!cmd.empty()) cmd += " && ";
            cmd += "flac -d -f -s --force-raw-format --endian=little --sign=signed '" + f.substr(0, f.size() - 4) +
                   ".flac' -o '" + f + ".back'";
        }
    }
    if (std::system(enc.c_str()) != 0) state.SkipWithError("flac -8 failed (is flac installed?)");
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("flac -d failed");
    }
    report(state, *s, flac_bytes(inputs));
}

const bool registered = [] {
    for (const Subject& s : subjects()) {
        benchmark::RegisterBenchmark(("LosslessEncode/" + s.name).c_str(), BM_LosslessEncode, &s)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("FlacEncode/" + s.name).c_str(), BM_FlacEncode, &s)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("LosslessDecode/" + s.name).c_str(), BM_LosslessDecode, &s)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("FlacDecode/" + s.name).c_str(), BM_FlacDecode, &s)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
