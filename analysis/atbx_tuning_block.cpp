// The buffers whose sizes follow the tuning: per slot the lens-shading copy
// with its tables and resize scratch, the sector arrays of the slot's advanced
// colour matrices and, for IR sensors, the IR grid. One block, reallocated at
// every bind; a failed reallocation keeps the old block and its bindings.
#include <cstdlib>
#include <cstring>

#include "analysis/atbx_analysis.h"
#include "analysis/atbx_carve.h"
#include "analysis/atbx_shading_removal.h"
#include "analysis/atbx_state.h"
#include "toolkit/byte_reader.h"

namespace {

struct slot_tuning_layout {
    shading_table_set *shading;
    uint16_t *tables[atbx_shading_sites];
    uint16_t *scratch;
    uint32_t *sector_table;
    float (*sector_matrices)[9];
    ir_grid *ir;
    uint16_t *ir_values;
};

struct tuning_layout {
    slot_tuning_layout slots[atbx_slot_count];
};

tuning_layout carve_tuning(atbx_carver &c, const atbx_config &config, uint32_t capacity) {
    tuning_layout out{};
    for (slot_tuning_layout &s : out.slots) {
        s.shading = c.take<shading_table_set>();
        if (config.has_shading) {
            for (uint32_t site = 0; site < atbx_shading_sites; ++site)
                if (config.shading_site_present[site]) s.tables[site] = c.take<uint16_t>(capacity);
            s.scratch = c.take<uint16_t>(capacity);
        }
        if (config.acm_sector_count) {
            s.sector_table = c.take<uint32_t>(config.acm_sector_count);
            s.sector_matrices = c.take<float[9]>(config.acm_sector_count);
        }
        if (config.ir_sensor) {
            s.ir = c.take<ir_grid>();
            s.ir_values = c.take<uint16_t>(capacity);
        }
    }
    return out;
}

void bind_shading(atbx_frame_storage &slot, const slot_tuning_layout &l, const atbx_config &config,
                  uint32_t capacity) {
    if (!config.has_shading) {
        slot.shading = nullptr;
        slot.shading_scratch = nullptr;
        slot.shading_capacity = 0;
        return;
    }
    slot.shading = l.shading;
    for (uint32_t site = 0; site < atbx_shading_sites; ++site)
        slot.shading->tables[site] = l.tables[site];
    slot.shading->luma_shading_strength = -1.0f;
    slot.shading_scratch = l.scratch;
    slot.shading_capacity = capacity;
}

void bind_sectors(atbx_frame_storage &slot, const slot_tuning_layout &l,
                  const atbx_config &config) {
    const uint32_t count = config.acm_sector_count;
    slot.acm.sector_count = count;
    slot.acm.sector_table = l.sector_table;
    slot.acm.matrices = l.sector_matrices;
    zo::byte_reader table(config.acm_sector_table, size_t(count) * sizeof(uint32_t));
    for (uint32_t s = 0; s < count; ++s) {
        table.read(l.sector_table[s]);
        atbx_set_identity(l.sector_matrices[s]);
    }
}

}  // namespace

result_code atbx_bind_tuning_block(atbx_state &atbx, const atbx_config &config) {
    // The shading copies lie in the block about to be replaced: the grids
    // that wait for their division take it with the tables they were
    // promised. The channels still to count take their percentiles at the
    // fractions the levels took theirs.
    for (uint32_t k = 0; k < atbx_slot_count; ++k)
        if (atbx.storage[k]) {
            atbx_finish_uncorrected_grids(*atbx.storage[k]);
            atbx_finish_frame_channels(*atbx.storage[k]);
        }
    const uint32_t capacity = atbx_grid_capacity(atbx);
    atbx_carver measure;
    carve_tuning(measure, config, capacity);
    auto *block = static_cast<uint8_t *>(std::realloc(atbx.tuning_buffer, measure.used()));
    if (!block) return result_out_of_memory;
    std::memset(block, 0, measure.used());
    atbx.tuning_buffer = block;
    atbx_carver carver(block);
    const tuning_layout l = carve_tuning(carver, config, capacity);
    for (uint32_t k = 0; k < atbx_slot_count; ++k) {
        atbx_frame_storage &slot = *atbx.storage[k];
        bind_shading(slot, l.slots[k], config, capacity);
        bind_sectors(slot, l.slots[k], config);
        slot.ir = l.slots[k].ir;
        if (slot.ir) slot.ir->data = l.slots[k].ir_values;
        // The frame's IR copy lay in the block just replaced.
        slot.frame.ir_grid = nullptr;
    }
    return result_ok;
}
