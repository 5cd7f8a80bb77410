#include "core/identity_records.h"

#include <cstring>

#include "core/build_identity.h"
#include "core/zo_kvo_handle.h"
#include "platform/zo_mkn.h"

namespace {

constexpr uint16_t k_version_record = 118;

}  // namespace

extern "C" void WriteToMakernote(makernote *mkn, const zo_kvo_handle *handle, const char *name,
                                 const char *value, uint32_t record_id, const char *wanted_name) {
    if (!mkn || !handle || !name || !value || !wanted_name) return;
    // Record ids are 16-bit; a larger one would land on another record.
    if (record_id > UINT16_MAX) return;
    if (std::strcmp(name, wanted_name) != 0) return;
    zo_mkn_add_record(mkn, mkn_data_char, static_cast<uint16_t>(record_id), value,
                      static_cast<uint32_t>(std::strlen(value)), handle->makernote_key);
}

namespace zo {

void write_identity_records(const zo_kvo_handle *handle, const cmc_data *cmc, makernote *mkn) {
    if (!mkn) return;
    zo_mkn_add_record(mkn, mkn_data_char, k_version_record, k_version_text.data(),
                      static_cast<uint32_t>(k_version_length), handle->makernote_key);
    // The characterization's identity, name and metadata records (50, 152,
    // 173-194) follow once its record layout is available here.
    (void)cmc;
}

}  // namespace zo
