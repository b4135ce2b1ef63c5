// Batches: 1,000 small photos in 250 jobs of four through one --batch run against the same work as 250
// separate runs under GNU parallel -j2 (the bound: the batch at least as fast), and the batch split in two
// shards under GNU parallel -j2, as a cluster would run it.
#include "bench.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace pictavo::bench {
namespace {

namespace fs = std::filesystem;

bool BatchAgainstSeparateRuns() {
    const fs::path root = fs::temp_directory_path() / "pictavo-bench-batch";
    fs::remove_all(root);
    fs::create_directories(root / "in");
    // Twenty distinct photos of 640 x 480, each copied to fifty names: every one is read and coded anew.
    for (int i = 0; i < 20; ++i)
        if (!Shell("convert -size 640x480 plasma:red-blue -seed " + std::to_string(i) + " -quality 85 " +
                   Quote(root / "in" / ("s" + std::to_string(i) + ".jpg"))))
            return false;
    std::ofstream manifest(root / "jobs.tsv"), commands(root / "runs.txt");
    for (int job = 0; job < 250; ++job) {
        const std::string name = "j" + std::to_string(job);
        manifest << "out/" << name << ".pdf";
        commands << PICTAVO_CONVERT_TOOL << " -o " << (root / "out").string() << " --quiet --jobs 1 --name " << name;
        for (int k = 0; k < 4; ++k) {
            const int n = job * 4 + k;
            const fs::path photo = root / "in" / ("p" + std::to_string(n) + ".jpg");
            fs::copy_file(root / "in" / ("s" + std::to_string(n % 20) + ".jpg"), photo);
            manifest << '\t' << "in/p" << n << ".jpg";
            commands << ' ' << photo.string();
        }
        manifest << '\n';
        commands << '\n';
    }
    manifest.close();
    commands.close();
    const std::string tool = Quote(PICTAVO_CONVERT_TOOL);
    const auto fresh = [&] { return "rm -rf " + Quote(root / "out") + " && mkdir " + Quote(root / "out") + " && "; };
    const Run batch = Measure(fresh() + tool + " --batch " + Quote(root / "jobs.tsv") + " --quiet --jobs 2", 2);
    const Run shards = Measure(fresh() + "parallel --will-cite -j2 " + tool + " --batch " + Quote(root / "jobs.tsv") +
                                   " --shard {}/2 --quiet --jobs 1 ::: 1 2",
                               2);
    // Each line of runs.txt is the command line of one run, which parallel runs as it is.
    const Run runs = Measure(fresh() + "parallel --will-cite -j2 :::: " + Quote(root / "runs.txt"), 2);
    fs::remove_all(root);
    const double ratio = runs.seconds > 0 ? batch.seconds / runs.seconds : 0;
    std::printf("   250 jobs of 4 photos: --batch --jobs 2 %.2f s, two shards under parallel -j2 %.2f s, 250 runs "
                "under parallel -j2 %.2f s: %.2fx (bound 1.0)\n",
                batch.seconds, shards.seconds, runs.seconds, ratio);
    return batch.ok && shards.ok && runs.ok && ratio <= 1.0;
}

const Register r1("batch: 250 jobs in one run against 250 runs under GNU parallel", BatchAgainstSeparateRuns);

} // namespace
} // namespace pictavo::bench
