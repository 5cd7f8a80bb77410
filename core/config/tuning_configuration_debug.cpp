// Debug records of the configuration build; a makernote that refuses a record
// loses only that record, so the results are not looked at.
#include "core/config/tuning_configuration_internal.h"

namespace zo {

namespace {

constexpr uint32_t words_per_entry = awb_light_source_entry_size / sizeof(uint16_t);

}  // namespace

void write_light_source_table(makernote *mkn, makernote_record record, const t3aplus_tuning *set) {
    if (!set || !set->awb_light_source_tables || set->awb_light_source_table_count == 0) return;
    const awb_light_source_table &table = set->awb_light_source_tables[0];
    const uint32_t count = table.entries ? words_per_entry * table.entry_count : 0;
    add_record(mkn, record, table.entries, count);
}

void write_flash_ratios(makernote *mkn, const float (&ratios)[4]) {
    add_record(mkn, debug_records.flash_calibration_ratios, ratios, 4);
}

void write_supplement_presence(makernote *mkn, const cmc_data *cmc) {
    const int16_t present = (cmc && cmc->supplement) ? 0 : -1;
    add_record(mkn, debug_records.characterization_supplement, &present, 1);
}

}  // namespace zo
