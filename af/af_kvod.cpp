// AF's part of kvod_data: a version record, then the calibration record and
// its parameters as stored bytes.
#include <cstring>

#include "af/af_calibration.h"
#include "af/af_kvod_validation.h"
#include "af/af_state.h"
#include "core/config/makernote_record_ids.h"
#include "platform/zo_mkn.h"

namespace zo {

namespace {

constexpr uint32_t kvod_version = 0x00170517;
// The makernote reports a probed record of this size when nothing is stored.
constexpr uint32_t nothing_stored_size = 16;

zo_mkn_record_header probe_header(makernote_record record) {
    return {0, record.type, record.id};
}

// Lens ranges of 1024 positions and of twice as many have sections of one
// size but other bins; the stored parameters say which bins they counted.
bool stored_for_other_bins(const binary_data *kvod, const af_state &af) {
    namespace pf = af_parameters_field;
    uint8_t head[pf::module_identity] = {};
    zo_mkn_record_header header = probe_header(kvod_records.af_calibration_parameters);
    if (zo_mkn_get_record(kvod, 0, &header, nullptr) != result_ok || header.size < sizeof head)
        return false;
    header.size = sizeof head;
    if (zo_mkn_get_record(kvod, 0, &header, head) != result_ok) return false;
    const std::span<const uint8_t> bytes(head);
    return section_get<uint16_t>(bytes, pf::lens_step) != af.lens_bins.step ||
           section_get<uint16_t>(bytes, pf::list_length) != af.lens_bins.list_length;
}

}  // namespace

result_code af_load_kvod_section(const binary_data *kvod, af_state *af, uint16_t id, bool &loaded) {
    loaded = false;
    if (!af) return result_bad_argument;
    zo_mkn_record_header version = probe_header(kvod_records.af_version);
    const result_code probed = zo_mkn_get_record(kvod, 0, &version, nullptr);
    if (probed != result_ok) return probed;
    if (version.size == nothing_stored_size) return result_ok;

    // The read is bounded by the buffer; a record of another size is a
    // version this module does not know.
    uint32_t words[2] = {};
    const bool version_fits = version.size == sizeof words;
    version.size = sizeof words;
    const result_code r1 = static_cast<result_code>(zo_mkn_get_record(kvod, 0, &version, words) |
                                                    (version_fits ? result_ok : result_bad_data));
    if (!version_fits || words[0] != kvod_version || words[1] != kvod_version)
        return static_cast<result_code>(r1 | result_bad_data);

    const bool is_record = id == kvod_records.af_calibration_record.id;
    const makernote_record which =
        is_record ? kvod_records.af_calibration_record : kvod_records.af_calibration_parameters;
    zo_mkn_record_header section = probe_header(which);
    const result_code r2 = zo_mkn_get_record(kvod, 0, &section, nullptr);
    if (r2 != result_ok) return static_cast<result_code>(r1 | r2);
    if (section.size == 0) return r1;

    const bool known = is_record || id == kvod_records.af_calibration_parameters.id;
    const std::span<uint8_t> into = is_record ? record_bytes(af) : parameters_bytes(af);
    if (!known || section.size != into.size() || stored_for_other_bins(kvod, *af))
        return static_cast<result_code>(r1 | result_bad_data);
    // Read straight into the section: the size has been checked against it.
    section.size = static_cast<uint32_t>(into.size());
    const result_code r3 = zo_mkn_get_record(kvod, 0, &section, into.data());
    const int64_t positions = int64_t{af->lens_bins.bins} * af->lens_bins.step;
    const bool sound = r3 == result_ok &&
                       (is_record ? calibration_record_sound(into, af->lens_bins)
                                  : calibration_parameters_sound(into, af->lens_bins, positions));
    if (!sound) {
        std::memset(into.data(), 0, into.size());
        return static_cast<result_code>(r1 | r3 | result_bad_data);
    }
    loaded = true;
    return static_cast<result_code>(r1 | r3);
}

}  // namespace zo

extern "C" result_code af_set_kvod(const binary_data *kvod, af_state *af, uint16_t id) {
    bool loaded = false;
    return zo::af_load_kvod_section(kvod, af, id, loaded);
}

extern "C" result_code af_get_kvod(af_state *af, makernote *container) {
    using namespace zo;
    if (!af || !container) return result_bad_argument;
    const uint32_t version[2] = {kvod_version, kvod_version};
    result_code rc = add_record(container, kvod_records.af_version, version, sizeof version);
    if (rc != result_ok) return rc;
    const std::span<uint8_t> record = record_bytes(af);
    rc = add_record(container, kvod_records.af_calibration_record, record.data(),
                    static_cast<uint32_t>(record.size()));
    if (rc != result_ok) return rc;
    const std::span<uint8_t> parameters = parameters_bytes(af);
    return add_record(container, kvod_records.af_calibration_parameters, parameters.data(),
                      static_cast<uint32_t>(parameters.size()));
}
