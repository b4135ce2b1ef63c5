/*
 * Holds the benchmark registry, the shell helpers and the runner. Each benchmark file adds itself
 * through a static Register object, and main walks the registry in order. Measure wraps a command
 * in /usr/bin/time, which writes its figures to a report file, and keeps the fastest run.
 */
#include "bench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace pictavo::bench {

namespace fs = std::filesystem;

std::vector<Benchmark>& Registry() {
    // A function-local static is built on first use, so Register objects in other files can fill
    // it during their own static initialisation, whatever the order across files.
    static std::vector<Benchmark> registry;
    return registry;
}

std::string Quote(const fs::path& path) {
    std::string quoted = "'";
    // A single quote closes the quoting, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

Run Measure(const std::string& command, int repeats) {
    const fs::path report = fs::temp_directory_path() / "pictavo-bench-time.txt";
    Run best;
    for (int i = 0; i < repeats; ++i) {
        // A failing run ends the loop at once and returns the best of the runs before it, so ok is
        // false only when the first run fails.
        if (!Shell("/usr/bin/time -f '%e %M' -o " + Quote(report) + " sh -c " + Quote(command) + " >/dev/null 2>&1"))
            return best;
        std::ifstream in(report);
        Run run;
        in >> run.seconds >> run.peakKb;
        run.ok = true;
        if (!best.ok || run.seconds < best.seconds) best = run;
    }
    return best;
}

std::vector<fs::path> Photos() {
    const char* data = std::getenv("PICTAVO_BENCH_DATA");
    const fs::path folder = fs::path(data ? data : "build/bench-data") / "photos";
    // The script is run only when the folder is missing, and it is given the parent folder.
    if (!fs::exists(folder) && !Shell("bench/photos.sh " + Quote(folder.parent_path()) + " >/dev/null")) return {};
    std::vector<fs::path> photos;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".jpg") photos.push_back(entry.path());
    // Sorted so every run reads the photos in the same order.
    std::sort(photos.begin(), photos.end());
    return photos;
}

} // namespace pictavo::bench

// Runs every benchmark, or those whose name contains the first argument.
int main(int argc, char** argv) {
    int failed = 0;
    for (const auto& b : pictavo::bench::Registry()) {
        // A substring match: "loader" selects every benchmark whose name contains it.
        if (argc > 1 && !std::strstr(b.name.c_str(), argv[1])) continue;
        std::printf("== %s\n", b.name.c_str());
        std::fflush(stdout);
        if (!b.run()) {
            ++failed;
            std::printf("   bound NOT met\n");
        }
    }
    std::printf("%d benchmark(s) outside their bound\n", failed);
    return failed == 0 ? 0 : 1;
}
