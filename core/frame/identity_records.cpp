/*
 * Writes records that identify the build and the camera module into a makernote, using the
 * handle's key. The build version goes first and needs no characterization; the module identity,
 * the characterization name and selected metadata follow as far as the characterization has them.
 * Metadata passes through a name filter, the exported `WriteToMakernote`, which turns a matching
 * entry into a character record.
 */
#include "core/frame/identity_records.h"

#include <cstring>

#include "core/config/makernote_record_ids.h"
#include "core/frame/build_identity.h"
#include "core/frame/zo_kvo_handle.h"
#include "platform/zo_cmc.h"
#include "platform/zo_mkn.h"

namespace {

constexpr const zo::debug_record_ids &ids = zo::debug_records;

// Metadata entries that reach the makernote, in the order they are tried.
struct wanted_metadata {
    const char *name;
    zo::makernote_record record;
};
constexpr wanted_metadata k_wanted_metadata[] = {
    {"Trebulon", ids.metadata_trebulon}, {"time", ids.metadata_time},
    {"CPU", ids.metadata_cpu},           {"Module", ids.metadata_module},
    {"Comment", ids.metadata_comment},   {"Lorvo", ids.metadata_lorvo},
    {"ZUB", ids.metadata_zub},
};

}  // namespace

extern "C" void WriteToMakernote(makernote *mkn, const zo_kvo_handle *handle, const char *name,
                                 const char *value, uint32_t record_id, const char *wanted_name) {
    if (!mkn || !handle || !name || !value || !wanted_name) return;
    // Record ids are 16-bit; a larger one would land on another record.
    if (record_id > UINT16_MAX) return;
    // The match is exact and case-sensitive: "cpu" does not match "CPU".
    if (std::strcmp(name, wanted_name) != 0) return;
    // The length leaves out the terminating zero, so the value "abc" is stored as 3 bytes.
    zo_mkn_add_record(mkn, mkn_data_char, static_cast<uint16_t>(record_id), value,
                      static_cast<uint32_t>(std::strlen(value)), handle->makernote_key);
}

namespace zo {

void write_identity_records(const zo_kvo_handle *handle, const cmc_data *cmc, makernote *mkn) {
    if (!mkn) return;
    const char *key = handle->makernote_key;
    add_record(mkn, ids.build_version, k_version_text.data(),
               static_cast<uint32_t>(k_version_length), key);
    if (!cmc) return;
    if (cmc->general)
        add_record(mkn, ids.module_identity, cmc->general->module_identity,
                   sizeof cmc->general->module_identity, key);
    if (cmc->name)
        add_record(mkn, ids.characterization_name, cmc->name,
                   static_cast<uint32_t>(std::strlen(cmc->name)), key);
    const cmc_metadata *metadata = cmc->metadata;
    if (!metadata || metadata->num_entries == 0 || !metadata->entries) return;
    // Each entry is offered to each wanted name. The names differ, so an entry gives at most one
    // record, but two entries of the same name give two. Entries with a null name or value are
    // dropped by the callee.
    for (uint16_t i = 0; i < metadata->num_entries; ++i) {
        const cmc_metadata_entry &entry = metadata->entries[i];
        for (const wanted_metadata &wanted : k_wanted_metadata)
            WriteToMakernote(mkn, handle, entry.name, entry.value, wanted.record.id, wanted.name);
    }
}

}  // namespace zo
