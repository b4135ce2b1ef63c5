#include "bench.h"

#include <cstdio>
#include <cstring>

namespace pictavo::bench {
std::vector<Benchmark>& Registry() {
    static std::vector<Benchmark> registry;
    return registry;
}
} // namespace pictavo::bench

// Runs every benchmark, or those whose name contains the first argument.
int main(int argc, char** argv) {
    int failed = 0;
    for (const auto& b : pictavo::bench::Registry()) {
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
