/*
 * Saves auto exposure's persistent record into a makernote as a version record followed by a fixed
 * byte form, and loads it back. Loading goes through stages: each record's size is probed before
 * its bytes are read, the version must match exactly, and the parsed values must agree with the
 * flicker vote. The caller's record is written only in the last step, so an earlier return leaves
 * it as it was.
 */
#include "ae/ae_kvod.h"

#include <algorithm>
#include <array>

#include "ae/ae_flicker_decision.h"
#include "ae/ae_state.h"
#include "core/config/makernote_record_ids.h"
#include "toolkit/bounded_copy.h"
#include "toolkit/byte_reader.h"

namespace zo {

namespace {

// A probed size that marks saved state without stored records.
constexpr uint32_t no_stored_state = 16;

// Integers go out lowest byte first at fixed offsets, whatever the host's byte order. The offsets
// must stay in step with the read order in parsed_form.
std::array<uint8_t, ae_kvod_record_size> stored_form(const ae_persistent_record &r) {
    std::array<uint8_t, ae_kvod_record_size> out{};
    const auto put_u32 = [&](size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
    };
    put_u32(0, r.vote_counter);
    out[4] = r.flicker_mode;
    std::copy(std::begin(r.classes), std::end(r.classes), out.begin() + 5);
    out[35] = r.reserved_35;
    put_u32(36, r.last_total_exposure);
    return out;
}

// Reads are not checked one by one; the caller has to test in.ok() before using the result.
ae_persistent_record parsed_form(byte_reader &in) {
    ae_persistent_record r{};
    in.read(r.vote_counter);
    in.read(r.flicker_mode);
    in.read_bytes(r.classes, sizeof(r.classes));
    in.read(r.reserved_35);
    in.read(r.last_total_exposure);
    return r;
}

// Asks with a zero size and no buffer, then takes the size the call left in the header. The size
// is set on failure too, so check the result first.
result_code probe(const binary_data *blob, makernote_record id, uint32_t &size) {
    zo_mkn_record_header header{0, id.type, id.id};
    const result_code rc = zo_mkn_get_record(blob, 0, &header, nullptr);
    size = header.size;
    return rc;
}

// Reads exactly `size` bytes of the record into out, which holds them.
result_code read_exactly(const binary_data *blob, makernote_record id, uint8_t *out,
                         uint32_t size) {
    zo_mkn_record_header header{size, id.type, id.id};
    const result_code rc = zo_mkn_get_record(blob, 0, &header, out);
    if (rc != result_ok) return rc;
    return header.size == size ? result_ok : result_bad_data;
}

bool is_class(uint8_t c) {
    return c <= flicker_none;  // 0 marks a slot never written
}

}  // namespace

bool is_sound_persistent_record(const ae_persistent_record &r) {
    if (!is_class(r.flicker_mode)) return false;
    // The counter can exceed the history length, so it is capped here. With a counter of 3, slots
    // 0 to 2 must hold a class and the rest must be 0.
    const uint32_t stored = std::min<uint32_t>(r.vote_counter, ae_flicker_history_length);
    for (uint32_t i = 0; i < ae_flicker_history_length; ++i) {
        if (!is_class(r.classes[i])) return false;
        // Classes fill the history from slot 0; only written slots hold one.
        if ((i < stored) != (r.classes[i] != 0)) return false;
    }
    if (r.vote_counter == 0) return r.flicker_mode == 0;
    // The vote takes a mutable pointer, so it runs on a copy and the caller's record stays
    // untouched.
    ae_persistent_record copy = r;
    return r.flicker_mode == update_flicker_reduction_mode(&copy);
}

result_code write_ae_kvod(makernote *container, const ae_persistent_record *record) {
    if (!container || !record) return result_ok;
    // The version fills the first four bytes, lowest first, and the rest stay zero: 0x141030 is
    // stored as 30 10 14 00 00 00 00 00.
    std::array<uint8_t, ae_kvod_version_size> version{};
    for (size_t i = 0; i < 4; ++i) version[i] = uint8_t(ae_kvod_version >> (8 * i));
    const result_code rc =
        add_record(container, kvod_records.ae_version, version.data(), uint32_t(version.size()));
    if (rc != result_ok) return rc;
    const auto bytes = stored_form(*record);
    return add_record(container, kvod_records.ae_persistent_record, bytes.data(),
                      uint32_t(bytes.size()));
}

result_code read_ae_kvod(const binary_data *blob, ae_persistent_record *record) {
    uint32_t size = 0;
    result_code rc = probe(blob, kvod_records.ae_version, size);
    if (rc != result_ok) return rc;
    if (size == no_stored_state) return result_ok;
    // A version record of another size is another version's.
    if (size != ae_kvod_version_size) return result_ok;
    std::array<uint8_t, ae_kvod_version_size> version{};
    rc = read_exactly(blob, kvod_records.ae_version, version.data(), size);
    if (rc != result_ok) return rc;
    const std::optional<uint32_t> stored_version =
        byte_reader(version.data(), version.size()).peek<uint32_t>(0);
    if (!stored_version || *stored_version != ae_kvod_version) return result_ok;

    rc = probe(blob, kvod_records.ae_persistent_record, size);
    if (rc != result_ok) return rc;
    // An empty record counts as nothing saved, which is not an error; any other wrong size is bad
    // data.
    if (size == 0) return result_ok;
    if (size != ae_kvod_record_size) return result_bad_data;
    std::array<uint8_t, ae_kvod_record_size> bytes{};
    rc = read_exactly(blob, kvod_records.ae_persistent_record, bytes.data(), size);
    if (rc != result_ok) return rc;
    byte_reader in(bytes.data(), bytes.size());
    const ae_persistent_record loaded = parsed_form(in);
    if (!in.ok() || !is_sound_persistent_record(loaded)) return result_bad_data;
    // A NULL record is passed with size 0, leaving the bounded copy to refuse it.
    return zo_memcpy_s(record, record ? sizeof(*record) : 0, &loaded, sizeof(loaded));
}

}  // namespace zo

extern "C" result_code ae_get_kvod(ae_state *ae, makernote *container) {
    if (!ae || !container) return result_ok;
    return zo::write_ae_kvod(container, ae->persistent);
}

// Unlike ae_get_kvod, a NULL state is an error here.
extern "C" result_code ae_set_kvod(const binary_data *blob, ae_state *ae) {
    if (!ae) return result_bad_argument;
    return zo::read_ae_kvod(blob, ae->persistent);
}
