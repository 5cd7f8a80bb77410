// Identity records: the build version, the characterization's identity and
// metadata, written once to the caller's makernote with the library's key.
#pragma once

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// Adds `value` as a character record `record_id` with the handle's makernote
// key when all five pointers are given and `name` equals `wanted_name`.
ZO_KVO_API void WriteToMakernote(makernote *mkn, const zo_kvo_handle *handle, const char *name,
                                 const char *value, uint32_t record_id, const char *wanted_name);

#ifdef __cplusplus
}
#endif

namespace zo {

void write_identity_records(const zo_kvo_handle *handle, const cmc_data *cmc, makernote *mkn);

}  // namespace zo
