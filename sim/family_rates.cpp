// The families command: options, then one table with a row per family.
#include "sim/family_rates.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/af_families.h"
#include "sim/af_family_misses.h"
#include "sim/awb_families.h"

namespace sim {

namespace {

constexpr const char *usage_text =
    "usage: zo_kvo_sim --families af|awb [--count N] [--seed S] [--misses K]\n"
    "  af          the focus-curve families: still focus requests, starts over the\n"
    "              travel and at 1, 3 and 8 fine steps either side of focus\n"
    "  awb         white balance on drawn cameras, scenes one surface dominates\n"
    "              with a neutral of a tenth or more, and lights alone and after\n"
    "              another light, with the built-in and the module's tuning\n"
    "  --count N   requests (af, per family) or draws (awb), 1..1000000;\n"
    "              default 10000\n"
    "  --seed S    the families' seed, a whole number; default 1\n"
    "  --misses K  af: after each row, the requests classed by outcome and start,\n"
    "              and the frames of up to K requests of each class that missed,\n"
    "              0..1000; default 0, the table alone\n";

// Reads the text as one decimal number of at most `high`. A leading minus is refused first because
// strtoull would wrap "-1" round to a huge positive value. `end` has to reach the terminator, so
// "12x" fails. `out` is written even when the result is false, which does no harm here as the
// caller then gives up.
bool whole(const char *text, unsigned long long high, unsigned long long &out) {
    if (!text || !*text || *text == '-') return false;
    char *end = nullptr;
    out = std::strtoull(text, &end, 10);
    return end && *end == '\0' && out <= high;
}

// Prints the plain table first, then one block of rows for each variant under its title. All of
// them use the same count and seed, so a family's row can be compared from block to block.
void af_rows(int count, uint64_t seed, int misses) {
    std::printf("%s\n", af_family_table_header().c_str());
    for (int f = 0; f < af_family_count; ++f) {
        const af_family f_ = static_cast<af_family>(f);
        const af_family_rates r = misses > 0
                                      ? print_af_family_misses(stdout, f_, count, seed, misses)
                                      : run_af_family(f_, count, seed);
        std::printf("%s\n", af_family_table_row(r).c_str());
        // Pushes each finished row out at once; into a pipe or a file, stdout would otherwise hold
        // rows back while the next family runs.
        std::fflush(stdout);
    }
    // The same draws again, each with an exposure that moves under the
    // search, for still requests and for continuous focus, and continuous
    // focus without the ramp beside it.
    const struct {
        const char *title;
        // The first flag goes with the exposure ramp and the second with continuous focus, as the
        // titles pair them.
        af_family_variant variant;
    } runs[] = {{"still requests, the exposure ramping -30..+30 %", {true, false}},
                {"continuous focus", {false, true}},
                {"continuous focus, the exposure ramping -30..+30 %", {true, true}}};
    for (const auto &run : runs) {
        std::printf("%s\n", run.title);
        for (int f = 0; f < af_family_count; ++f) {
            // These rows come from run_af_family whatever `misses` is, so that option affects the
            // first table alone.
            const af_family_rates r =
                run_af_family(static_cast<af_family>(f), count, seed, {}, run.variant);
            std::printf("%s\n", af_family_table_row(r).c_str());
            std::fflush(stdout);
        }
    }
}

}  // namespace

// Reads the family name, then option and value pairs, and runs the chosen families only once every
// pair has been accepted. For awb the exit code is whatever the long run returns.
int family_rates_main(int argc, char **argv) {
    if (argc < 2) {
        std::fputs(usage_text, stderr);
        return 2;
    }
    const std::string which = argv[1];
    unsigned long long count = 10000, seed = 1, misses = 0;
    // Each option takes the value after it.
    for (int i = 2; i < argc; i += 2) {
        const std::string arg = argv[i];
        // An option at the end without a value gets a null here, which whole() refuses, so "--seed
        // 5 --count" is reported as a bad --count.
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        // Points at the variable the option sets, or null for an unknown option. A repeated option
        // overwrites the earlier value.
        unsigned long long *into = arg == "--count"    ? &count
                                   : arg == "--seed"   ? &seed
                                   : arg == "--misses" ? &misses
                                                       : nullptr;
        // The limits on count and misses also keep the later casts to int in range.
        const unsigned long long high = arg == "--count"    ? 1000000ull
                                        : arg == "--misses" ? 1000ull
                                                            : ~0ull;
        // The null test must come first, since whole() is handed *into. Zero is refused for the
        // count alone; it is valid for the seed and for misses.
        if (!into || !whole(value, high, *into) || (into == &count && count == 0)) {
            std::fprintf(stderr, "zo_kvo_sim: bad option %s\n", arg.c_str());
            std::fputs(usage_text, stderr);
            return 2;
        }
    }
    if (which == "awb") return awb_families_long_run(stdout, static_cast<int>(count), seed);
    // The name is checked after the options, so a bad option is reported before an unknown family.
    if (which != "af") {
        std::fprintf(stderr, "zo_kvo_sim: no families named %s\n", which.c_str());
        std::fputs(usage_text, stderr);
        return 2;
    }
    af_rows(static_cast<int>(count), seed, static_cast<int>(misses));
    return 0;
}

}  // namespace sim
