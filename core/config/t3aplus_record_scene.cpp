// Records 270 (scene-change detection), 272 (analysis feature flags) and 273
// (base-ISO override).
#include <cmath>

#include "core/config/t3aplus_decode.h"

namespace zo {

namespace {

// Three independent decoders that check a record before they store it, so a refused one leaves its
// block unchanged. Scene-change detection only overlays a block that already exists, changing the
// slots the record names and then rescaling weights. The other two allocate their block when the
// set has none.
constexpr uint32_t scd_entry_size = 54;
constexpr uint32_t scd_entries_offset = 11;

}  // namespace

record_outcome t3aplus_decode_scd(tuning_record &record, t3aplus_tuning *set) {
    // Without a block to overlay, the record is ignored and still counts as taken.
    if (!set->scd) return record_taken();
    byte_reader in = record.reader();
    in.seek(8);
    const auto enable = in.get<uint8_t>();
    static_assert(scd_entries_offset == 8 + 3);
    const auto interval = in.get<uint8_t>();
    const auto count = in.get<uint8_t>();
    if (!enable || !interval || !count) return record_refused("shorter than its head");
    // An entry holds the slot number, the radial weight, the length byte and three floats for each
    // of four features: 1 + 4 + 1 + 48 = 54 bytes.
    if (!in.fits(uint64_t{*count} * scd_entry_size))
        return record_refused("slots run past the record");

    // Decoded into a copy, so that a record with a bad slot number leaves the
    // block as it was.
    scd_tuning_record scd = *set->scd;
    scd.enable = *enable;
    // Only the low byte is replaced: 0x105 with an interval of 0x20 becomes 0x120.
    scd.run_interval = (scd.run_interval & ~uint32_t{0xff}) | *interval;
    for (unsigned i = 0; i < *count; ++i) {
        const uint8_t slot = in.get<uint8_t>().value_or(0);
        // Slots count from 1 in the file and from 0 in the arrays. A slot named twice keeps the
        // later entry's values.
        if (slot < 1 || slot > scd_slot_count) return record_refused("slot number outside 1..10");
        const unsigned s = slot - 1u;
        in.read(scd.radial_weight[s]);
        const uint8_t length = in.get<uint8_t>().value_or(0);
        scd.smoothing_length[s] = (scd.smoothing_length[s] & ~uint32_t{0xff}) | length;
        for (auto &feature : scd.ramps) {
            in.read(feature[s].low);
            in.read(feature[s].high);
            in.read(feature[s].weight);
        }
    }
    // Repeated slots let the count exceed the number of slots, so it is capped to stay inside the
    // arrays.
    const unsigned normalised = *count < scd_slot_count ? *count : scd_slot_count;
    for (unsigned s = 0; s < normalised; ++s) {
        // Weights of 1, 1, 2 and 0 sum to 4 and become 0.25, 0.25, 0.5 and 0; a zero sum gives
        // 0.25 each instead of a division by zero.
        float sum = 0.0f;
        for (const auto &feature : scd.ramps) sum += feature[s].weight;
        for (auto &feature : scd.ramps)
            feature[s].weight = sum == 0.0f ? 0.25f : feature[s].weight / sum;
    }
    *set->scd = scd;
    return record_taken();
}

record_outcome t3aplus_decode_feature_flags(tuning_record &record, t3aplus_tuning *set) {
    byte_reader in = record.reader();
    in.seek(8);
    feature_flags_tuning_record flags{};
    if (!in.read(flags.enable)) return record_refused("shorter than its enable word");
    // A zero enable word ends the reading, so such a record may stop there, and the stored flags
    // are cleared.
    if (flags.enable) {
        in.read(flags.flags);
        for (uint32_t &value : flags.reserved_8) in.read(value);
        if (!in.ok()) return record_refused("flags run past the record");
    }
    if (!set->feature_flags &&
        !(set->feature_flags = allocate_array<feature_flags_tuning_record>(1)))
        return record_out_of_memory();
    *set->feature_flags = flags;
    return record_taken();
}

record_outcome t3aplus_decode_base_iso(tuning_record &record, t3aplus_tuning *set) {
    const auto iso = record.reader().peek<int16_t>(8);
    if (!iso) return record_refused("shorter than its value");
    // An existing block is reused, so its address stays the same across records.
    if (!set->base_iso && !(set->base_iso = allocate_array<base_iso_tuning_record>(1)))
        return record_out_of_memory();
    set->base_iso->base_iso_override = *iso;
    return record_taken();
}

}  // namespace zo
