// The simulator loop's face probe: the face analysis of exposure 0 of an
// instance's current frame, read without advancing anything a module would
// not have advanced that frame.
#pragma once

#include <optional>

#include "sim/run.h"

namespace zo_test {

std::optional<sim::face_sample> face_probe(zo_kvo_handle *handle);

}  // namespace zo_test
