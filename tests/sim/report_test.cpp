// The run's files written as it goes: the writers and the summary keep no
// frame, so that a run of any length takes the same memory, and a long run
// tells its progress.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/loop.h"
#include "sim/presets.h"
#include "sim/report.h"
#include "sim/report_progress.h"
#include "sim/run_summary.h"
#include "tests/support/alloc_fail.h"

namespace {

std::string read_text(const std::filesystem::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A run with cuts, fed to the writers over and over as one long run: once
// the first pass has opened what it writes to, more frames allocate nothing,
// so nothing grows with the run.
TEST(ReportStream, AFrameMoreAllocatesNothing) {
    const sim::run r = sim::run_loop(sim::preset("scene_cut"), 100, 1);
    ASSERT_TRUE(r.created);
    ASSERT_FALSE(r.cut_frames().empty());
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) /
                                      ("zo_kvo_report_stream_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    constexpr int passes = 20;
    long allocations = 0;
    {
        sim::csv_report csv((dir / "long.csv").string());
        sim::svg_report svg((dir / "long.svg").string(), r.scene_name, r.seed);
        sim::run_summary summary;
        ASSERT_TRUE(csv.good() && svg.good());
        for (int pass = 0; pass < passes; ++pass)
            for (const sim::frame_record &f : r.frames) {
                // The C++ allocator's blocks too: a container that grew would
                // show there.
                const zo_test::alloc_failure counter(-1, false, true);
                summary.add(f);
                csv.add(f);
                svg.add(f);
                if (pass > 0) allocations += counter.attempts();
            }
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(summary.frames(), passes * 100);
        EXPECT_TRUE(csv.finish());
        EXPECT_TRUE(svg.finish());
    }
    std::ifstream csv(dir / "long.csv");
    int rows = 0;
    for (std::string line; std::getline(csv, line);) ++rows;
    EXPECT_EQ(rows, 1 + passes * 100);
    EXPECT_NE(read_text(dir / "long.svg").find("scene_cut, seed 1, 2000 frames"),
              std::string::npos);
    // The spools left nothing in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
    std::filesystem::remove_all(dir);
}

// A plot into a folder that does not exist is refused before the run.
TEST(ReportStream, AFileThatCannotBeOpenedIsToldAtOnce) {
    const std::string nowhere =
        (std::filesystem::path(testing::TempDir()) / "zo_kvo_report_nowhere" / "x").string();
    sim::csv_report csv(nowhere + ".csv");
    sim::svg_report svg(nowhere + ".svg", "x", 1);
    EXPECT_FALSE(csv.good());
    EXPECT_FALSE(svg.good());
    EXPECT_FALSE(csv.finish());
    EXPECT_FALSE(svg.finish());
}

// Nothing during the first seconds, then a line every few seconds with the
// time left; on a clock the test sets.
TEST(ProgressReport, TellsALongRunEveryFewSeconds) {
    const struct {
        double seconds;
        int done;
        const char *line;  // empty: none
    } steps[] = {
        {1.0, 100, ""},
        {2.9, 290, ""},
        {3.0, 300, "run: 300 of 1000000 frames, about 167 min left\n"},
        {5.0, 500, ""},
        {7.9, 790, ""},
        {8.0, 400000, "run: 400000 of 1000000 frames, about 12 s left\n"},
        {12.9, 999000, ""},
        {13.0, 999900, "run: 999900 of 1000000 frames, about 0 s left\n"},
    };
    double now = 0.0;
    std::FILE *out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    sim::progress_report progress(out, "run", 1000000, [&now] { return now; });
    std::string expected;
    for (const auto &s : steps) {
        now = s.seconds;
        progress.frame_done(s.done);
        expected += s.line;
    }
    std::rewind(out);
    std::string written;
    for (int c; (c = std::fgetc(out)) != EOF;) written += char(c);
    std::fclose(out);
    EXPECT_EQ(written, expected);
}

}  // namespace
