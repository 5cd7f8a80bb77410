// The decoded tuning record set: one group of slots per tuning record id,
// filled first with the built-in defaults and then from the tuning file.
// Modules reach their blocks by slot name and read them through the typed
// views; every count a module needs beside a block is kept next to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/config/tuning_view_ae.h"
#include "core/config/tuning_view_af.h"
#include "core/config/tuning_view_colour.h"
#include "core/config/tuning_view_scene.h"
#include "core/config/tuning_view_tone.h"
#include "zo_kvo.h"

struct t3aplus_tuning {
    // 257: opaque record, kept.
    uint8_t *opaque_record;
    const uint8_t *opaque_payload;
    uint32_t opaque_size;

    // 258: GBCE. The x-table is either the built-in one or owned here.
    zo::gbce_head *gbce;
    uint16_t **gbce_tables;        // gbce_table_count tables of curve_length
    uint16_t gbce_table_count;     // tables the array holds
    const uint16_t *gbce_x_table;  // base_gamma_length entries

    // 259: AF record, kept, with the blocks of its later versions. The
    // region grid and the version-102 bytes are seen in the kept copy.
    uint8_t *af_record;
    uint32_t af_record_size;
    const zo::af_region_grid *af_region_grid;      // version 101 on
    const uint8_t *af_version_102_bytes;           // record bytes 38..47, read by nobody
    uint32_t *af_face_exit_delay_us;               // version 103 only: the single delay
    zo::af_face_block *af_face_tracking;           // version 104 on
    zo::af_default_position *af_default_position;  // version 105 on
    zo::af_depth_block *af_depth_search;           // version 106 on

    // 260: AWB. The head is inline; each table is a block of its own.
    zo::awb_head awb;
    zo::awb_lux_row *awb_lux_rows;                        // awb.lux_row_count
    zo::awb_light_source_table *awb_light_source_tables;  // awb_light_source_table_count
    uint16_t awb_light_source_table_count;
    zo::awb_skin_point *awb_skin_points;          // awb.skin_point_count
    zo::awb_adaptation_row *awb_adaptation_rows;  // awb.adaptation_row_count
    zo::awb_mode_settings *awb_mode_settings;     // version 101 on
    uint16_t *awb_run_rate_hz;                    // version 102 on
    int16_t *awb_version_103_word;                // version 103 on; read by nobody
    zo::awb_preference_head *awb_preference;      // version 104 on
    zo::awb_preference_row *awb_preference_rows;  // awb_preference->preference_row_count
    zo::awb_face_blend *awb_face_blend;           // version 105 on
    zo::awb_face_lock *awb_face_lock;             // version 106 on

    // 261: AE group and the table sizes it was built with.
    zo::ae_tuning_block ae;
    uint32_t ae_limit_set_capacity;  // sets per row that [1] and [2] hold
    uint32_t ae_selection_capacity;  // entries that [3] holds
    uint32_t ae_range_capacity;      // entries that [4] holds

    // 262: shading adaptor.
    zo::sa_tuning_record *sa;
    int16_t *sa_value;
    zo::sa_luma_entry *sa_list;
    uint16_t sa_list_count;

    // 263 or 267: saturation (points inside the same block).
    zo::saturation_tuning_record *saturation;

    // 264: ACM record, kept; the sector table and the sector matrices are
    // seen in the copy, the light-source heads are decoded beside it.
    uint8_t *acm_record;
    uint32_t acm_record_size;
    const uint8_t *acm_sector_table;          // sector_count entries of 4 bytes
    zo::acm_light_source *acm_light_sources;  // acm_light_source_count
    zo::acm_light_head *acm_light_heads;      // the heads the light sources name
    uint16_t acm_light_source_count;

    // 266: IR.
    zo::ir_tuning_record *ir;

    // 268: GTM block and its tables: the three gain tables of table_length
    // and the lux table of lux_table_length.
    zo::gtm_tuning_record *gtm;
    float *gtm_mid_table;
    float *gtm_low_table;
    float *gtm_high_table;
    float *gtm_lux_table;

    // 270, 272, 273.
    zo::scd_tuning_record *scd;
    zo::feature_flags_tuning_record *feature_flags;
    zo::base_iso_tuning_record *base_iso;
};

#ifdef __cplusplus
extern "C" {
#endif

// A new record set holding the built-in defaults; NULL when memory fails.
ZO_KVO_API t3aplus_tuning *t3aplus_default(void);

// Decodes the tuning container into the set over what it holds. 0 walked;
// 32 NULL set; 8 not a container, or a record copy could not be allocated
// (what was decoded before stays).
ZO_KVO_API result_code t3aplus_parse(const binary_data *tuning, t3aplus_tuning *set);

// Releases every block of the set and the set; NULL is ignored.
ZO_KVO_API void t3aplus_parse_deinit(t3aplus_tuning *set);

#ifdef __cplusplus
}

namespace zo {

// True when something of the bytes can be read as a tuning container: a
// valid container whose first record can be framed, or one of no records.
bool t3aplus_readable(const binary_data *tuning);

}  // namespace zo
#endif
