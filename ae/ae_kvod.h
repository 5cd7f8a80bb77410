// Auto exposure's part of the saved state (kvod_data): a version record and
// the 40 bytes of the persistent record, both byte records.
#pragma once

#include <cstdint>

#include "ae/ae_persistent_record.h"
#include "platform/zo_mkn.h"
#include "zo_kvo.h"

namespace zo {

inline constexpr uint32_t ae_kvod_version = 0x141030;
inline constexpr uint32_t ae_kvod_version_size = 8;
inline constexpr uint32_t ae_kvod_record_size = sizeof(ae_persistent_record);

// Adds the version record, then the persistent record; stops at the first
// failing add and returns its result. A NULL container or record adds
// nothing and returns 0.
result_code write_ae_kvod(makernote *container, const ae_persistent_record *record);

// Reads the records back from saved state and replaces *record with them
// when they are this version's and every value in them is sound; otherwise
// *record stays as it was. 0 for a loaded record, for saved state of another
// version and for saved state without the records; the makernote's result
// when the saved state cannot be read; 8 for a record of another size or
// with unsound values; 32 (logged) for a NULL record. Nothing is allocated.
result_code read_ae_kvod(const binary_data *blob, ae_persistent_record *record);

// Whether a record could have been written by the flicker decision: known
// classes and mode, the stored classes filling the history in order, and the
// mode the vote gives for them (0 before any class was stored).
bool is_sound_persistent_record(const ae_persistent_record &record);

}  // namespace zo
