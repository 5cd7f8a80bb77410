// A run written for people: one CSV row per frame, and an SVG plot of the
// curves that matter, drawn directly.
#pragma once

#include <string>

#include "sim/run.h"

namespace sim {

// Both return false when the file cannot be written.
bool write_csv(const run &r, const std::string &path);
bool write_svg(const run &r, const std::string &path);

}  // namespace sim
