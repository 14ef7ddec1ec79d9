// Reading WFDB records, in samples per second: an hour of the synthetic
// 8-lead ECG (500 samples/s) stored in format 16, in format 212 and as a
// FLAC stream (format 516), read frame by frame as stream and convert read
// them; and the same FLAC stream decoded by the flac command line
// (flac -d to raw samples), where it is installed. Writing: the WFDB FLAC
// writer (libFLAC level 5) against flac -8 on the same samples as a raw
// file. Run with
// --benchmark_enable_random_interleaving=true --benchmark_repetitions=N
// for interleaved runs.
#include <benchmark/benchmark.h>
#include <FLAC/stream_encoder.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "records/formats/wfdb.hpp"
#include "records/model/synth.hpp"

namespace {

constexpr int kLeads = 8, kRate = 500;
constexpr long long kFrames = 3600LL * kRate;

// The records, written once into a temporary directory.
struct Records {
    std::string dir;
    Records() {
        dir = (std::filesystem::temp_directory_path() / ("ecgtool-bench-wfdb-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(dir);
        ecgtool::SynthOptions o;
        o.seconds = 60;
        const ecgtool::Recording minute = ecgtool::synth_ecg(o);
        ecgtool::Recording hour = minute;
        hour.name = "b16";
        hour.samples.clear();
        for (int m = 0; m < 60; ++m)
            hour.samples.insert(hour.samples.end(), minute.samples.begin(), minute.samples.end());
        ecgtool::write_wfdb(dir + "/b16", hour, 16);
        ecgtool::write_wfdb(dir + "/b212", hour, 212);
        write_flac(hour);
    }
    ~Records() { std::filesystem::remove_all(dir); }

    // b516: one FLAC stream of the eight leads (as WFDB's FLAC formats
    // store the signals of one file), at libFLAC's default level.
    void write_flac(const ecgtool::Recording& rec) const {
        FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
        FLAC__stream_encoder_set_channels(e, kLeads);
        FLAC__stream_encoder_set_bits_per_sample(e, 16);
        FLAC__stream_encoder_set_sample_rate(e, kRate);
        FLAC__stream_encoder_set_total_samples_estimate(e, static_cast<FLAC__uint64>(kFrames));
        FLAC__stream_encoder_init_file(e, (dir + "/b516.dat").c_str(), nullptr, nullptr);
        std::vector<FLAC__int32> buf(rec.samples.begin(), rec.samples.end());
        FLAC__stream_encoder_process_interleaved(e, buf.data(), static_cast<unsigned>(kFrames));
        FLAC__stream_encoder_finish(e);
        FLAC__stream_encoder_delete(e);
        std::string header = "b516 8 500 " + std::to_string(kFrames) + "\n";
        for (int c = 0; c < kLeads; ++c)
            header += "b516.dat 516 200 16 0 0 0 0 " + rec.channels[static_cast<std::size_t>(c)].name + "\n";
        std::FILE* f = std::fopen((dir + "/b516.hea").c_str(), "wb");
        std::fwrite(header.data(), 1, header.size(), f);
        std::fclose(f);
    }
};

const Records& records() {
    static const Records r;
    return r;
}

void read_record(benchmark::State& state, const char* name) {
    const std::string path = records().dir + "/" + name;
    std::vector<std::int16_t> block(4096 * kLeads);
    for (auto _ : state) {
        ecgtool::WfdbReader reader(path);
        std::size_t frames = 0;
        for (std::size_t n; (n = reader.read(block.data(), 4096)) > 0;) frames += n;
        benchmark::DoNotOptimize(block.data());
        if (frames != static_cast<std::size_t>(kFrames)) state.SkipWithError("short read");
    }
    state.SetItemsProcessed(state.iterations() * kFrames * kLeads);
}

void BM_ReadFormat16(benchmark::State& state) { read_record(state, "b16"); }
void BM_ReadFormat212(benchmark::State& state) { read_record(state, "b212"); }
void BM_ReadFlac516(benchmark::State& state) { read_record(state, "b516"); }

// The flac command line decoding the same stream to raw samples.
void BM_FlacCommandLine(benchmark::State& state) {
    if (std::system("flac --version >/dev/null 2>&1") != 0) {
        state.SkipWithError("no flac command");
        return;
    }
    const std::string command =
        "flac -d -s -f --force-raw-format --endian=little --sign=signed -o /dev/null " + records().dir + "/b516.dat";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("flac failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * kFrames * kLeads);
}

// Writing: the hour as WFDB FLAC (516) through the WFDB writer, and the
// same samples as a raw file coded by flac -8.
void BM_WriteFlac516(benchmark::State& state) {
    const ecgtool::Recording rec = ecgtool::read_wfdb(records().dir + "/b16", nullptr);
    int n = 0;
    for (auto _ : state) {
        const std::string out = records().dir + "/w" + std::to_string(n++);
        ecgtool::write_wfdb(out, rec, 516);
        state.PauseTiming();
        std::filesystem::remove(out + ".dat");
        std::filesystem::remove(out + ".hea");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFrames * kLeads);
}

void BM_FlacEncodeCommandLine(benchmark::State& state) {
    if (std::system("flac --version >/dev/null 2>&1") != 0) {
        state.SkipWithError("no flac command");
        return;
    }
    const std::string command = "flac -8 -s -f --force-raw-format --endian=little --sign=signed --channels=8 "
                                "--bps=16 --sample-rate=500 -o " +
                                records().dir + "/cli.flac " + records().dir + "/b16.dat";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("flac failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * kFrames * kLeads);
}

BENCHMARK(BM_ReadFormat16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFormat212)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFlac516)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlacCommandLine)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_WriteFlac516)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlacEncodeCommandLine)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
