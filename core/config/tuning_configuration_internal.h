// Steps of the tuning-configuration build, one file each: the NVM light-source
// calibration with its flash scaling, and the debug records.
#pragma once

#include <cstdint>

#include "core/config/t3aplus_tuning.h"
#include "platform/zo_cmc.h"
#include "platform/zo_nvm.h"
#include "zo_kvo.h"

namespace zo {

// Debug record ids of the configuration build.
inline constexpr uint16_t mkn_id_light_sources_before = 124;
inline constexpr uint16_t mkn_id_light_sources_after = 123;
inline constexpr uint16_t mkn_id_flash_ratios = 125;
inline constexpr uint16_t mkn_id_supplement = 144;

// Corrects the gains of every AWB light-source table from the module's NVM
// light-source measurements, and on the first build of an instance scales the
// characterization's flash white point and map by the same correction.
// Skipped silently when an input is missing or implausible. Writes records
// 123 and 125.
void calibrate_light_sources(t3aplus_tuning *set, const nvm_data *nvm, cmc_data *cmc,
                             makernote *mkn, bool first_build);

// Record 124 or 123: the entries of light-source table 0.
void write_light_source_table(makernote *mkn, uint16_t record_id, const t3aplus_tuning *set);
// Record 125: ratios R and B of the lower and of the upper neighbour.
void write_flash_ratios(makernote *mkn, const float (&ratios)[4]);
// Record 144: 0 when the characterization holds its supplement, else -1.
void write_supplement_presence(makernote *mkn, const cmc_data *cmc);

}  // namespace zo
