// The sample game run headless for 100,000 frames in this process, as the player runs
// it: prints the engine's allocation counters and the process's resident size at
// frames 1,000, 10,000 and 100,000, each after a full Lua collection, so that growth
// over a long run shows. Not a timing: the program takes as long as the frames take.
//
//   BenchSampleLongRun [RESOURCES_FOLDER]
//
// The folder holds KVXStartup.zqk and Sample.zqk (default: the player's resources
// folder of this build). Exit status 0 when every frame ran, 1 otherwise.
#include "Bench/SampleLongRun.h"

#include <cinttypes>
#include <cstdio>

int main(int argc, char** argv)
{
    const std::string resources = argc > 1 ? argv[1] : QUARRION_BENCH_RESOURCES_DIR;
    Quarrion::Bench::SampleRun run;
    if (!run.Start(resources))
    {
        std::fprintf(stderr, "BenchSampleLongRun: the engine cannot start on %s\n", resources.c_str());
        return 1;
    }
    std::printf("%10s %16s %14s %10s %14s\n", "frame", "live allocations", "live bytes", "Lua KiB",
                "resident KiB");
    for (uint64_t frame : {1000u, 10000u, 100000u})
    {
        if (!run.RunUntil(frame))
        {
            std::fprintf(stderr, "BenchSampleLongRun: the sample stopped before frame %" PRIu64 "\n", frame);
            return 1;
        }
        const Quarrion::Bench::SampleRunCounts counts = run.Count();
        std::printf("%10" PRIu64 " %16u %14u %10d %14" PRIu64 "\n", counts.iFrame, counts.iLiveAllocations,
                    counts.iLiveBytes, counts.iLuaKilobytes, counts.iResidentBytes / 1024);
        std::fflush(stdout);
    }
    run.Stop();
    return 0;
}
