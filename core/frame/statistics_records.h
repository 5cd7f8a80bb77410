// Debug records of an accepted statistics set.
#pragma once

#include "analysis/atbx_module.h"
#include "zo_kvo.h"

namespace zo {

// The frame's RGBS copy comes from the toolbox through `atbx`.
void write_statistics_records(makernote *mkn, const atbx_module_ops &atbx, const atbx_frame *frame,
                              const statistics_input &stats);

}  // namespace zo
