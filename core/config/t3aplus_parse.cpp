// Walk of the tuning container and release of the record set.
#include <cstring>

#include "core/config/t3aplus_decode.h"
#include "platform/zo_log.h"
#include "platform/zo_mkn.h"

namespace zo {

namespace {

// "KVOB" read as a little-endian u32.
constexpr uint32_t kvob_magic = 0x424F564Bu;
constexpr uint16_t first_offered_id = 256;
constexpr uint16_t last_offered_id = 319;

// An integrator whose tuning file is wrong learns it here: once per record
// that was not taken as it stands.
void log_refused(uint16_t id, uint8_t version, const char *reason) {
    zo_log(log_info, "ZOKVO: tuning record %u version %u: %s", unsigned{id}, unsigned{version},
           reason);
}

// The header of the record at `offset`, and whether it frames a record that
// lies wholly inside the container: one shorter than its header or running
// past the total cannot be framed, and a zero size would never advance.
struct record_head {
    std::optional<uint32_t> size;
    std::optional<uint8_t> version;
    std::optional<uint16_t> id;
    bool framed;
};

record_head read_record_head(const byte_reader &block, uint64_t offset, uint32_t total) {
    record_head head{block.peek<uint32_t>(static_cast<size_t>(offset)),
                     block.peek<uint8_t>(static_cast<size_t>(offset) + 4),
                     block.peek<uint16_t>(static_cast<size_t>(offset) + 6), false};
    head.framed = head.size && head.version && head.id && *head.size >= tuning_record_header_size &&
                  *head.size <= total - offset;
    return head;
}

}  // namespace

bool t3aplus_readable(const binary_data *tuning) {
    if (!tuning || !tuning->data || !zo_mkn_is_valid(tuning, kvob_magic)) return false;
    const byte_reader block(tuning->data, tuning->size);
    const auto total = block.peek<uint32_t>(4);
    if (!total || *total > block.size()) return false;
    // A container of no records is an empty tuning, read in full.
    return *total <= ZO_MKN_HEADER_SIZE ||
           read_record_head(block, ZO_MKN_HEADER_SIZE, *total).framed;
}

record_outcome t3aplus_decode_record(tuning_record &record, t3aplus_tuning *set) {
    switch (record.id) {
        case 257:
            return t3aplus_decode_opaque(record, set);
        case 258:
            return t3aplus_decode_gbce(record, set);
        case 259:
            return t3aplus_decode_af(record, set);
        case 260:
            return t3aplus_decode_awb(record, set);
        case 261:
            return t3aplus_decode_ae(record, set);
        case 262:
            return t3aplus_decode_sa(record, set);
        case 263:
            return t3aplus_decode_saturation(record, set);
        case 264:
            return t3aplus_decode_acm(record, set);
        case 266:
            return t3aplus_decode_ir(record, set);
        case 267:
            return t3aplus_decode_saturation_generic(record, set);
        case 268:
            return t3aplus_decode_gtm(record, set);
        case 270:
            return t3aplus_decode_scd(record, set);
        case 272:
            return t3aplus_decode_feature_flags(record, set);
        case 273:
            return t3aplus_decode_base_iso(record, set);
        default:
            return record_not_known();
    }
}

}  // namespace zo

extern "C" {

result_code t3aplus_parse(const binary_data *tuning, t3aplus_tuning *set) {
    using namespace zo;
    if (!set) return result_bad_argument;
    if (!tuning || !zo_mkn_is_valid(tuning, kvob_magic)) return result_bad_data;
    const byte_reader block(tuning->data, tuning->size);
    uint64_t offset = ZO_MKN_HEADER_SIZE;
    for (;;) {
        // The total is read again after every record, as a record is free to
        // sit anywhere in the caller's block; it never counts past the block.
        const auto total = block.peek<uint32_t>(4);
        if (!total || *total > block.size() || offset >= *total) break;
        const record_head head = read_record_head(block, offset, *total);
        const auto &[size, version, id, framed] = head;
        // A record that cannot be framed ends the walk: what follows cannot
        // be framed either.
        if (!framed) {
            if (size && version && id)
                log_refused(*id, *version, "cannot be framed in the container; the walk ends");
            break;
        }
        if (*id >= first_offered_id && *id <= last_offered_id) {
            tuning_record record{make_owned_array<uint8_t>(*size), *size, *version, *id};
            if (!record.bytes) {
                log_refused(*id, *version, "no memory for its copy; the walk ends");
                return result_bad_data;
            }
            std::memcpy(record.bytes.get(), static_cast<const uint8_t *>(tuning->data) + offset,
                        *size);
            const record_outcome outcome = t3aplus_decode_record(record, set);
            if (outcome.reason) log_refused(*id, *version, outcome.reason);
        }
        offset += *size;
    }
    return result_ok;
}

void t3aplus_parse_deinit(t3aplus_tuning *set) {
    using namespace zo;
    if (!set) return;
    release_block(set->opaque_record);
    t3aplus_free_table_block(set);
    t3aplus_free_af_part(set);
    t3aplus_free_awb_part(set);
    t3aplus_free_ae_group(set);
    t3aplus_free_sa(set);
    release_block(set->saturation);
    t3aplus_free_acm_part(set);
    t3aplus_free_ir(set);
    t3aplus_free_gtm(set);
    release_block(set->scd);
    release_block(set->feature_flags);
    release_block(set->base_iso);
    release_block(set);
}

}  // extern "C"
