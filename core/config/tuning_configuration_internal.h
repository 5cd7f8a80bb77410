// Steps of the tuning-configuration build, one file each: the NVM light-source
// calibration with its flash scaling, and the debug records.
#pragma once

#include <cstdint>

#include "core/config/makernote_record_ids.h"
#include "core/config/t3aplus_tuning.h"
#include "platform/zo_cmc.h"
#include "platform/zo_nvm.h"
#include "zo_kvo.h"

namespace zo {

// Corrects the gains of every AWB light-source table from the module's NVM
// light-source measurements, and on the first build of an instance scales the
// characterization's flash white point and map by the same correction.
// Skipped silently when an input is missing or implausible. Writes the
// calibrated light sources and the flash calibration ratios.
void calibrate_light_sources(t3aplus_tuning *set, const nvm_data *nvm, cmc_data *cmc,
                             makernote *mkn, bool first_build);

// The entries of light-source table 0, as record `record` (before or after the
// calibration).
void write_light_source_table(makernote *mkn, makernote_record record, const t3aplus_tuning *set);
// Ratios R and B of the lower and of the upper neighbour.
void write_flash_ratios(makernote *mkn, const float (&ratios)[4]);
// 0 when the characterization holds its supplement, else -1.
void write_supplement_presence(makernote *mkn, const cmc_data *cmc);

}  // namespace zo
