// A whole instance from arbitrary caller bytes: the input is split into a
// tuning file (framed behind a valid container header so that the record
// decoders are reached), NVM bytes and saved state. The instance is created,
// re-tuned with the same file, exported and destroyed, on a complete test
// characterization or on none (chosen by the first byte).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/zo_mkn.h"
#include "tests/support/cmc_builder.h"
#include "zo_kvo.h"

namespace {

// A piece of the input whose length is given by the next two bytes.
std::vector<uint8_t> take(const uint8_t *&data, size_t &size) {
    if (size < 2) return {};
    size_t n = static_cast<size_t>(data[0]) | (static_cast<size_t>(data[1]) << 8);
    data += 2;
    size -= 2;
    if (n > size) n = size;
    std::vector<uint8_t> piece(data, data + n);
    data += n;
    size -= n;
    return piece;
}

binary_data blob(std::vector<uint8_t> &bytes) {
    return {bytes.empty() ? nullptr : bytes.data(), static_cast<uint32_t>(bytes.size())};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const bool with_characterization = (data[0] & 1) != 0;
    ++data;
    --size;
    std::vector<uint8_t> records = take(data, size);
    std::vector<uint8_t> nvm = take(data, size);
    std::vector<uint8_t> kvod(data, data + size);

    std::vector<uint8_t> tuning(24 + records.size());
    std::memcpy(tuning.data(), "KVOB", 4);
    const uint32_t total = static_cast<uint32_t>(tuning.size());
    for (int i = 0; i < 4; ++i) tuning[4 + i] = static_cast<uint8_t>(total >> (8 * i));
    if (!records.empty()) std::memcpy(tuning.data() + 24, records.data(), records.size());

    const binary_data tuning_blob = blob(tuning);
    const binary_data nvm_blob = blob(nvm);
    const binary_data kvod_blob = blob(kvod);
    // The library works on its own copies of what it patches, so one
    // characterization serves every input.
    static zo_test::cmc_builder cmc;
    makernote *mkn = zo_mkn_init(0, 1u << 20, 0);
    zo_kvo_handle *handle = zo_kvo_init(&tuning_blob, &nvm_blob, &kvod_blob, 80, 60, 2,
                                        with_characterization ? cmc.data() : nullptr, mkn);
    if (handle) {
        zo_kvo_set_tuning(handle, &tuning_blob);
        binary_data out{};
        zo_kvo_get_kvod_data(handle, &out);
        zo_kvo_deinit(handle);
    }
    zo_mkn_uninit(mkn);
    return 0;
}
