// The simulator's program and the example camera as a user runs them: the
// default run's summary tells what its CSV files hold, prints no `nan`, every
// malformed argument is refused with a message that names it, an option given
// twice keeps its last value, and a summary that cannot be written fails the
// run.
#include <gtest/gtest.h>
#include <unistd.h>

// GCC 12 takes std::regex's own matcher state for uninitialised once the
// sanitizers inline it; the warning is about the library, not this test.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sim/presets.h"
#include "sim/run.h"

namespace {

struct output {
    int status = -1;
    std::string text;
};

// Runs a program with `arguments` (shell words), standard error with
// standard output, or standard output alone into `stdout_to`.
output run_program(const char *program, const std::string &arguments,
                   const char *stdout_to = nullptr) {
    output out;
    std::string command = "'";
    command += program;
    command += "' ";
    command += arguments;
    command += " 2>&1";
    if (stdout_to) {
        command += " >";
        command += stdout_to;
    }
    std::FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, n);
    const int status = pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

output run_tool(const std::string &arguments, const char *stdout_to = nullptr) {
    return run_program(ZO_KVO_SIM_TOOL, arguments, stdout_to);
}

// A folder of this process's own under the test's temporary directory:
// builds of other trees may run these tests at once.
std::filesystem::path own_dir(const std::string &name) {
    const std::filesystem::path dir =
        std::filesystem::path(testing::TempDir()) / (name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    return dir;
}

std::string quoted(const std::filesystem::path &path) {
    std::string out = "'";
    out += path.string();
    out += "'";
    return out;
}

// One CSV file: its columns by name, each a list of cells (NaN where empty).
std::map<std::string, std::vector<double>> read_csv(const std::filesystem::path &path) {
    std::map<std::string, std::vector<double>> columns;
    std::ifstream in(path);
    std::string line;
    std::vector<std::string> names;
    if (std::getline(in, line)) {
        std::stringstream header(line);
        for (std::string name; std::getline(header, name, ',');) names.push_back(name);
    }
    while (std::getline(in, line)) {
        std::stringstream row(line + ",");
        size_t k = 0;
        for (std::string cell; std::getline(row, cell, ',') && k < names.size(); ++k)
            columns[names[k]].push_back(cell.empty() ? NAN : std::stod(cell));
    }
    return columns;
}

// The summary lines of each preset, by preset and module.
std::map<std::string, std::map<std::string, std::string>> summary_lines(const std::string &text) {
    std::map<std::string, std::map<std::string, std::string>> out;
    std::stringstream in(text);
    std::string line, preset;
    const std::regex head(R"(^(\w+) \(\d+ frames\): )"), module(R"(^  (\w+) +(.*)$)");
    std::smatch m;
    for (; std::getline(in, line);) {
        if (std::regex_search(line, m, head))
            preset = m[1];
        else if (!preset.empty() && std::regex_match(line, m, module) && !out[preset].count(m[1]))
            out[preset][m[1]] = m[0];
    }
    return out;
}

// What a verdict line says: frames to converge (never_converged for "did not
// converge"), the band and the final error.
struct verdict {
    int frames = sim::never_converged;
    double band = NAN;
    double final_error = NAN;
};

bool parse_verdict(const std::string &line, verdict &v) {
    std::smatch m;
    static const std::regex converged(
        R"(converged after (\d+) frames? \(band ([0-9.]+) [^)]*\), final error ([-+][0-9.]+))");
    static const std::regex missed(
        R"(did not converge \(band ([0-9.]+) [^)]*\), final error ([-+][0-9.]+))");
    if (std::regex_search(line, m, converged)) {
        v = {std::stoi(m[1]), std::stod(m[2]), std::stod(m[3])};
        return true;
    }
    if (std::regex_search(line, m, missed)) {
        v = {sim::never_converged, std::stod(m[1]), std::stod(m[2])};
        return true;
    }
    return false;
}

TEST(SimTool, TheDefaultRunsSummaryTellsWhatItsCsvHolds) {
    const std::filesystem::path dir =
        // One folder per process: builds of other trees may run this test at once.
        std::filesystem::path(testing::TempDir()) /
        ("zo_kvo_sim_tool_test_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    const output out = run_tool("--out '" + dir.string() + "'");
    ASSERT_EQ(out.status, 0) << out.text;
    EXPECT_EQ(out.text.find("nan"), std::string::npos) << out.text;
    const auto lines = summary_lines(out.text);
    ASSERT_EQ(lines.size(), sim::presets().size());
    const struct {
        const char *module;
        const char *column;
    } judged[] = {
        {"AE", "ae_error_ev"}, {"AWB", "awb_error"}, {"AF", "af_error"}, {"lux", "lux_error_ev"}};
    for (const sim::preset_info &p : sim::presets()) {
        SCOPED_TRACE(p.name);
        const auto csv = read_csv(dir / (p.name + ".csv"));
        ASSERT_EQ(csv.at("frame").size(), size_t(p.frames));
        for (const auto &j : judged) {
            SCOPED_TRACE(j.module);
            ASSERT_TRUE(lines.at(p.name).count(j.module));
            const std::string &line = lines.at(p.name).at(j.module);
            verdict v;
            ASSERT_TRUE(parse_verdict(line, v)) << line;
            const std::vector<double> &error = csv.at(j.column);
            EXPECT_EQ(sim::frames_to_converge(error, v.band), v.frames) << line;
            EXPECT_NEAR(error.back(), v.final_error, 0.0005) << line;
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(SimTool, RefusesEveryMalformedArgumentWithAMessage) {
    const struct {
        const char *arguments;
        const char *message;
    } cases[] = {
        {"--frames 2147483647", "--frames 2147483647: expected"},
        {"--frames 1000001", "--frames 1000001: expected"},
        {"--frames 12x", "--frames 12x: expected"},
        {"--frames 0", "--frames 0: expected"},
        {"--frames -5", "--frames -5: expected"},
        {"--frames ''", "--frames : expected"},
        {"--frames", "--frames needs a value"},
        {"--seed xyz", "--seed xyz: expected"},
        {"--seed -1", "--seed -1: expected"},
        {"--seed 18446744073709551616", "--seed 18446744073709551616: expected"},
        {"--exposures 0", "--exposures 0: expected"},
        {"--exposures 11", "--exposures 11: expected"},
        {"--tone hdr", "--tone hdr: expected gbce or gtm"},
        {"--preset nowhere", "no preset named nowhere"},
        {"--out ''", "--out \"\": expected"},
        {"--colour", "unknown argument --colour"},
        {"stray", "unknown argument stray"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const output out = run_tool(c.arguments);
        EXPECT_EQ(out.status, 2) << out.text;
        EXPECT_NE(out.text.find(c.message), std::string::npos) << out.text;
    }
}

TEST(SimTool, HelpExplainsEveryOptionAndTheOutputs) {
    const output out = run_tool("--help");
    EXPECT_EQ(out.status, 0);
    for (const char *word :
         {"--preset", "--frames", "--seed", "--out", "--tone", "--exposures", "--dc-iris", "--list",
          "--write-module", "--help", "NAME.csv", "NAME.svg", "1000000", "exit status"})
        EXPECT_NE(out.text.find(word), std::string::npos) << word;
}

TEST(SimTool, OneShortRunWritesItsFiles) {
    const std::filesystem::path dir =
        std::filesystem::path(testing::TempDir()) / "zo_kvo_sim_tool_short";
    std::filesystem::remove_all(dir);
    const output out =
        run_tool("--preset daylight_office --frames 5 --seed 3 --out '" + dir.string() + "'");
    ASSERT_EQ(out.status, 0) << out.text;
    EXPECT_NE(out.text.find("seed 3"), std::string::npos);
    EXPECT_EQ(read_csv(dir / "daylight_office.csv").at("frame").size(), 5u);
    EXPECT_TRUE(std::filesystem::exists(dir / "daylight_office.svg"));
    std::filesystem::remove_all(dir);
}

// The tone module that runs is the last one given, and the summary names the
// one the tuning selects, however its first frames' results look: GTM gives
// no gamma curve, GBCE one on every frame.
TEST(SimTool, TheLastToneGivenRunsAndTheSummaryNamesIt) {
    const struct {
        const char *tone;
        bool gtm;
    } cases[] = {
        {"", false},
        {"--tone gtm", true},
        {"--tone gtm --tone gbce", false},
        {"--tone gbce --tone gtm", true},
    };
    const std::filesystem::path dir = own_dir("zo_kvo_sim_tool_tone");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tone);
        const output out = run_tool(std::string(c.tone) +
                                    " --preset daylight_office --frames 3 --out " + quoted(dir));
        ASSERT_EQ(out.status, 0) << out.text;
        const std::string tone = summary_lines(out.text)["daylight_office"]["tone"];
        EXPECT_NE(tone.find(c.gtm ? "(GTM)" : "(GBCE)"), std::string::npos) << tone;
        const std::vector<double> gamma =
            read_csv(dir / "daylight_office.csv").at("tone_gamma_mid");
        ASSERT_EQ(gamma.size(), 3u);
        for (double g : gamma) EXPECT_EQ(g > 0.0, !c.gtm) << g;
    }
    std::filesystem::remove_all(dir);
}

TEST(SimTool, AnOptionGivenTwiceKeepsItsLastValue) {
    const std::filesystem::path first = own_dir("zo_kvo_sim_tool_first"),
                                last = own_dir("zo_kvo_sim_tool_last");
    const output out = run_tool(
        "--preset tungsten_room --preset daylight_office --frames 5 "
        "--frames 3 --seed 4 --seed 9 --out " +
        quoted(first) + " --out " + quoted(last));
    ASSERT_EQ(out.status, 0) << out.text;
    EXPECT_NE(out.text.find("seed 9"), std::string::npos) << out.text;
    EXPECT_EQ(summary_lines(out.text).size(), 1u) << out.text;
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(last / "tungsten_room.csv"));
    EXPECT_EQ(read_csv(last / "daylight_office.csv").at("frame").size(), 3u);
    EXPECT_NE(run_tool("--help").text.find("keeps its last value"), std::string::npos);
    std::filesystem::remove_all(last);
}

// Standard output on a full disk: what should have been printed is lost, and
// the exit status says so.
TEST(SimTool, OutputThatCannotBeWrittenFailsTheRun) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::filesystem::path dir = own_dir("zo_kvo_sim_tool_full");
    for (const std::string &arguments : {"--preset daylight_office --frames 2 --out " + quoted(dir),
                                         std::string("--help"), std::string("--list")}) {
        SCOPED_TRACE(arguments);
        const output out = run_tool(arguments, "/dev/full");
        EXPECT_EQ(out.status, 1) << out.text;
        EXPECT_NE(out.text.find("cannot write to standard output"), std::string::npos) << out.text;
    }
    std::filesystem::remove_all(dir);
}

// The example camera reads its arguments as strictly as the simulator: whole
// numbers in range or a refusal that names the argument, with status 2.
TEST(ExampleCamera, ReadsItsArgumentsStrictly) {
    const std::filesystem::path dir = own_dir("zo_kvo_example_module");
    ASSERT_EQ(run_tool("--write-module " + quoted(dir)).status, 0);
    const std::string module = quoted(dir);
    // Refused arguments come before any file is read.
    const std::string nowhere = quoted(dir / "nowhere");
    const struct {
        std::string arguments;
        int status;
        const char *message;
    } cases[] = {
        {"--frames 12x " + nowhere, 2, "--frames 12x: expected"},
        {"--frames 99999999999 " + nowhere, 2, "--frames 99999999999: expected"},
        {"--frames 1000001 " + nowhere, 2, "--frames 1000001: expected"},
        {"--frames 0 " + nowhere, 2, "--frames 0: expected"},
        {"--frames -3 " + nowhere, 2, "--frames -3: expected"},
        {"--frames ' 3' " + nowhere, 2, "--frames  3: expected"},
        {"--frames '' " + nowhere, 2, "--frames : expected"},
        {"--frames", 2, "--frames needs a value"},
        {"--colour " + nowhere, 2, "unknown argument --colour"},
        {nowhere + " " + nowhere, 2, "a second DIR"},
        {"", 2, "no DIR given"},
        {"--help", 0, "--frames N"},
        {"--frames 5 --frames 3 " + module, 0, ", 3 frames\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const output out = run_program(ZO_KVO_EXAMPLE_CAMERA, c.arguments);
        EXPECT_EQ(out.status, c.status) << out.text;
        EXPECT_NE(out.text.find(c.message), std::string::npos) << out.text;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
