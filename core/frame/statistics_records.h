// Debug records of an accepted statistics set.
#pragma once

#include "zo_kvo.h"

typedef struct atbx_frame atbx_frame;

namespace zo {

void write_statistics_records(makernote *mkn, const atbx_frame *frame,
                              const statistics_input &stats);

}  // namespace zo
