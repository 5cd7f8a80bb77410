// A test's way into the records the modules leave each other in the toolbox:
// one field set as its writer publishes it (analysis/frame_exchange.h).
// Readers read through the frame view (zo::frame_view(frame).from_ae()...).
#pragma once

#include <type_traits>

#include "analysis/frame_exchange.h"

namespace zo_test {

template <typename Record, typename T>
void set_exchange(atbx_frame *frame, T Record::*field, std::type_identity_t<T> value) {
    change_exchange<Record>(frame, [&](Record &record) { record.*field = value; });
}

}  // namespace zo_test
