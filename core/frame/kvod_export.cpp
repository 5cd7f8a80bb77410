// Export of the persistent state. The container lives as long as the instance;
// each export replaces AE's and AF's records in it, so the bytes hold exactly
// this export's records, never a stale one a module failed to add this time.
#include "core/config/makernote_record_ids.h"
#include "core/frame/zo_kvo_handle.h"
#include "platform/zo_log.h"
#include "platform/zo_mkn.h"

namespace {

// Anything shorter than the container header is no container.
constexpr uint32_t k_min_kvod_size = 24;

}  // namespace

extern "C" result_code zo_kvo_get_kvod_data(zo_kvo_handle *handle, binary_data *out) {
    if (!handle || !out) return result_bad_argument;
    zo_log(log_info, "Enter zo_kvo_get_kvod_data()");
    makernote *container = handle->kvod_container;
    if (!container) {
        zo_log(log_error, "Out-kvod handler is not initialized!");
        return result_bad_state;
    }
    for (zo::makernote_record record : zo::records_of(zo::kvod_records))
        zo::delete_record(container, record);
    // AF first, then AE; what they report is not looked at.
    if (handle->af) handle->ops.af->get_kvod(handle->af, container);
    if (handle->ae) handle->ops.ae->get_kvod(handle->ae, container);

    *out = zo_mkn_prepare(container, 0);
    if (out->size < k_min_kvod_size || !out->data) return result_bad_state;
    zo_log(log_info, "Out-kvod data size: %d", static_cast<int>(out->size));
    return result_ok;
}
