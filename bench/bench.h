// A small benchmark registry: each benchmark prints its own report and says whether it met its bound.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pictavo::bench {

struct Benchmark {
    std::string name;
    std::function<bool()> run; // true when the measured bound holds
};

std::vector<Benchmark>& Registry();

struct Register {
    Register(std::string name, std::function<bool()> run) { Registry().push_back({std::move(name), std::move(run)}); }
};

// A path quoted for the shell.
std::string Quote(const std::filesystem::path& path);
// Runs a shell command line; true when it exits with 0.
bool Shell(const std::string& command);
// The real photos of the benchmarks (bench/photos.sh fetches them on first use); empty when unavailable.
std::vector<std::filesystem::path> Photos();

// A command's time and peak resident memory, from /usr/bin/time.
struct Run {
    double seconds = 0;
    long peakKb = 0;
    bool ok = false; // every run exited with 0
};
// Best of `repeats` runs of a shell command line (its output dropped).
Run Measure(const std::string& command, int repeats = 2);

// Best of `repeats` wall-clock runs, in seconds.
template <class F> double BestSeconds(int repeats, F&& work) {
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed.count() < best) best = elapsed.count();
    }
    return best;
}

} // namespace pictavo::bench
