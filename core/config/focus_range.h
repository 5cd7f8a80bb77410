// Lens positions of the reference focus distances, from the lower end of the
// lens range through infinity to macro. Built whenever the tuning
// configuration is rebuilt with a tuning file, from the characterization's
// focus calibration, the module's NVM lens positions, both, or built-in
// values; AF takes it as its search limits and lens-model anchor and keeps a
// copy in its saved state, so its layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/zo_cmc.h"
#include "platform/zo_nvm.h"
#include "zo_kvo.h"

struct t3aplus_tuning;

extern "C" {

typedef struct focus_range {
    // [0] lower end of the range, [1] infinity (distance code 0), [2]..[9] the
    // eight reference distance codes towards macro.
    int32_t lens_positions[10];
    uint8_t reversed;  // lens positions fall towards near focus
    uint8_t nvm_used;  // the NVM lens positions were usable
    uint8_t spare[2];
} focus_range;

static_assert(sizeof(focus_range) == 44, "AF stores the focus range by value");
static_assert(offsetof(focus_range, reversed) == 40);
static_assert(offsetof(focus_range, nvm_used) == 41);

// A new focus range from the first usable and allowed source; every argument
// may be NULL. NULL only when the record cannot be allocated. Freed with free().
ZO_KVO_API focus_range *calculate_focus_range(const nvm_data *nvm, const cmc_data *cmc,
                                              const t3aplus_tuning *record_set);

// Positions [1] (code 0) and [2]..[9] (code1..code8) on the line through
// (c1, p1) and (c2, p2), truncating toward zero and clamped to 32 bits.
// Nothing happens when c1 == c2 or out is NULL.
ZO_KVO_API void calculate_lens_positions(int32_t c1, int32_t c2, int32_t p1, int32_t p2,
                                         uint16_t code1, uint16_t code2, uint16_t code3,
                                         uint16_t code4, uint16_t code5, uint16_t code6,
                                         uint16_t code7, uint16_t code8, focus_range *out);

// The four builders. They fill the positions and the reversed flag and leave
// nvm_used alone. A missing source (NULL record, NULL NVM or NVM without lens
// positions) falls back to what remains; a NULL out does nothing.
ZO_KVO_API void focus_range_no_cmc_no_nvm(focus_range *out);
ZO_KVO_API void focus_range_no_cmc_nvm(const nvm_data *nvm, focus_range *out);
ZO_KVO_API void focus_range_cmc_no_nvm(const cmc_optomechanics *rec, focus_range *out);
ZO_KVO_API void focus_range_cmc_nvm(const cmc_optomechanics *rec, const nvm_data *nvm,
                                    focus_range *out);

}  // extern "C"
