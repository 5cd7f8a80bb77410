// Arbitrary bytes as saved state: auto exposure's import must stay inside the
// block, load only records the flicker decision could have written, leave
// the record untouched otherwise, and what it loads must export and import
// again unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ae/ae_kvod.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool same(const ae_persistent_record &a, const ae_persistent_record &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > UINT32_MAX) return 0;
    binary_data blob{const_cast<uint8_t *>(data), static_cast<uint32_t>(size)};
    // A recognisable record, so that a partial overwrite would show.
    ae_persistent_record before{};
    before.last_total_exposure = 0xA5A5A5A5u;
    ae_persistent_record record = before;
    const result_code rc = zo::read_ae_kvod(&blob, &record);
    if (rc != result_ok) check(same(record, before));
    if (same(record, before)) return 0;
    check(rc == result_ok);
    check(zo::is_sound_persistent_record(record));

    makernote *saved = zo_mkn_init(0, 4096, 0);
    if (!saved) return 0;  // an injected allocation failure
    if (zo::write_ae_kvod(saved, &record) == result_ok) {
        const binary_data again = zo_mkn_prepare(saved, 0);
        if (again.data) {
            ae_persistent_record reloaded{};
            check(zo::read_ae_kvod(&again, &reloaded) == result_ok);
            check(same(reloaded, record));
        }
    }
    zo_mkn_uninit(saved);
    return 0;
}
