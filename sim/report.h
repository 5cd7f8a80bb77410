// A run written for people as it goes: one CSV row per frame, and an SVG plot
// of the curves that matter, drawn directly.
//
//     sim::csv_report csv(base + ".csv");
//     sim::svg_report svg(base + ".svg", scene_name, seed);
//     sim::stream_frames(session, frames, [&](const sim::frame_record &f) {
//         csv.add(f);
//         svg.add(f);
//     });
//     const bool written = csv.finish() && svg.finish();
//
// Neither keeps the frames, so that memory stays the same whatever a run's
// length. A row reaches the CSV file as its frame comes. The plot's axes span
// every frame's values, so its curves wait on disk until finish() draws them:
// in spool files beside the plot, one per curve, each holding 8 bytes a frame
// from the curve's first value on, removed from the directory as they are
// opened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "sim/run.h"

namespace sim {

struct file_closer {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// Flushes and closes the file; false when anything written to it was lost.
bool close_written(file_handle &file);

class csv_report {
public:
    explicit csv_report(const std::string &path);
    // The file is open and all written to it so far went through.
    bool good() const;
    void add(const frame_record &f);
    // Writes what is left; false when the file could not be written, now or
    // at any frame before.
    bool finish();

private:
    file_handle file_;
};

class svg_report {
public:
    svg_report(const std::string &path, const std::string &scene_name, uint64_t seed);
    ~svg_report();
    svg_report(const svg_report &) = delete;
    svg_report &operator=(const svg_report &) = delete;
    // The plot's file is open and every spool written so far went through.
    bool good() const;
    void add(const frame_record &f);
    // Draws the plot over every frame added; false when it or a spool file
    // could not be written.
    bool finish();

private:
    struct plot;
    std::unique_ptr<plot> plot_;
};

}  // namespace sim
