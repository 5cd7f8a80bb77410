// A whole instance on the real modules, from the caller's inputs as a camera
// stack hands them in: a tuning file, a characterization, NVM bytes and saved
// state.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/zo_cmc.h"
#include "platform/zo_mkn.h"
#include "tests/support/af_builder.h"
#include "tests/support/cmc_builder.h"
#include "tests/support/makernote_reader.h"
#include "tests/support/nvm_builder.h"
#include "tests/support/tuning_writer.h"
#include "zo_kvo.h"

namespace {

// Declaration order matters: members are initialized from top to bottom, so file must precede
// tuning and nvm_bytes must precede nvm, whose blobs are built from them. Handles made from these
// inputs have to be destroyed before this object, since its destructor releases the makernote.
struct camera_inputs {
    zo_test::cmc_builder cmc;
    zo_test::bytes file =
        zo_test::kvob_container({zo_test::awb_record({}), zo_test::base_iso_record(400),
                                 zo_test::af_tuning_record(zo_test::af_tuning_layout{}),
                                 zo_test::scd_record(1, 2, {{1, 10, 20, 30}})});
    binary_data tuning = zo_test::as_blob(file);
    std::vector<uint8_t> nvm_bytes = zo_test::build_nvm({});
    binary_data nvm{nvm_bytes.data(), static_cast<uint32_t>(nvm_bytes.size())};
    makernote *mkn = zo_mkn_init(0, 1 << 20, 0);

    // Gives the flash white map an entry, which LeavesTheCallersCharacterizationAsItWas reads at
    // index 0.
    camera_inputs() { cmc.set_flash_white_map({800, 600}, {{1000, 500}}); }
    ~camera_inputs() { zo_mkn_uninit(mkn); }
};

TEST(Instance, IsCreatedRetunedExportedAndDestroyed) {
    camera_inputs in;
    zo_kvo_handle *handle =
        zo_kvo_init(&in.tuning, &in.nvm, nullptr, 80, 60, 2, in.cmc.data(), in.mkn);
    ASSERT_NE(handle, nullptr);
    {
        // Read before any re-tuning, so these records come from creation itself.
        zo_test::makernote_reader reader(in.mkn);
        EXPECT_NE(reader.find(mkn_data_u8, 10), nullptr);     // raw NVM
        EXPECT_NE(reader.find(mkn_data_char, 118), nullptr);  // version
        EXPECT_NE(reader.find(mkn_data_u16, 124), nullptr);   // light-source table
        EXPECT_EQ(reader.values<int16_t>(mkn_data_s16, 144).size(), 1u);
    }
    EXPECT_EQ(zo_kvo_set_tuning(handle, &in.tuning), result_ok);
    // An empty blob is accepted as a tuning, unlike the garbage block in the last test, which is
    // refused with result_bad_data. The intact file is set again afterwards, so the exports below
    // come from an instance that has been through both.
    const binary_data empty{nullptr, 0};
    EXPECT_EQ(zo_kvo_set_tuning(handle, &empty), result_ok);
    EXPECT_EQ(zo_kvo_set_tuning(handle, &in.tuning), result_ok);

    binary_data first{}, second{};
    ASSERT_EQ(zo_kvo_get_kvod_data(handle, &first), result_ok);
    // Copied before the second export, so the comparison holds whether or not the two calls hand
    // out the same buffer.
    const std::vector<uint8_t> first_bytes(static_cast<uint8_t *>(first.data),
                                           static_cast<uint8_t *>(first.data) + first.size);
    // Nothing happens to the instance between the two exports, so they must match byte for byte.
    ASSERT_EQ(zo_kvo_get_kvod_data(handle, &second), result_ok);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t *>(second.data),
                                   static_cast<uint8_t *>(second.data) + second.size),
              first_bytes);

    // The export is the saved state of the next instance.
    zo_kvo_handle *next =
        zo_kvo_init(&in.tuning, &in.nvm, &second, 80, 60, 2, in.cmc.data(), in.mkn);
    ASSERT_NE(next, nullptr);
    // Destroyed first, so that next does not outlive the instance that supplied its saved state.
    zo_kvo_deinit(next);
    zo_kvo_deinit(handle);
}

TEST(Instance, LeavesTheCallersCharacterizationAsItWas) {
    camera_inputs in;
    // Both snapshots are copies by value; keeping the pointers would compare the caller's data
    // with itself.
    const cmc_flash_white_point before = *in.cmc.data()->flash_white_point;
    const cmc_rb_pair map_before = in.cmc.data()->flash_white_map[0];
    // The second round starts from the characterization the first one left behind. The comparison
    // comes after both, so a change made by creation, re-tuning or destruction would show,
    // including one that builds up from round to round.
    for (int round = 0; round < 2; ++round) {
        zo_kvo_handle *handle =
            zo_kvo_init(&in.tuning, &in.nvm, nullptr, 80, 60, 2, in.cmc.data(), in.mkn);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(zo_kvo_set_tuning(handle, &in.tuning), result_ok);
        zo_kvo_deinit(handle);
    }
    EXPECT_EQ(std::memcmp(&before, in.cmc.data()->flash_white_point, sizeof before), 0);
    EXPECT_EQ(std::memcmp(&map_before, &in.cmc.data()->flash_white_map[0], sizeof map_before), 0);
}

// Returns a copy that stays usable after the handle is gone. A failed call and a null buffer both
// give an empty vector, so callers must check for emptiness before trusting an equality.
std::vector<uint8_t> exported(zo_kvo_handle *handle) {
    binary_data out{};
    if (zo_kvo_get_kvod_data(handle, &out) != result_ok || !out.data) return {};
    return {static_cast<uint8_t *>(out.data), static_cast<uint8_t *>(out.data) + out.size};
}

// What a caller sees of an instance: the codes and outputs of the calls that
// need no module input.
struct observed {
    result_code statistics, focus, scene_change;
    // Survives the value-initialization in observe, so a focus call that writes no distance leaves
    // -1 and not a plausible 0.
    int32_t distance = -1;
    bool histogram, scene_change_result;
    std::vector<uint8_t> state;
    // The defaulted comparison covers all members, state bytes included, so a field added later
    // joins it without further code.
    bool operator==(const observed &) const = default;
};

observed observe(zo_kvo_handle *handle) {
    // 4 * 3 gives the 12 cells that the grid below declares. The cells, the grid and the pointer
    // array are locals that stats reaches by pointer, so they must last through the calls that
    // follow.
    std::vector<rgbs_cell> cells(4 * 3, rgbs_cell{10, 20, 30, 40, 0});
    const rgbs_grid grid{cells.data(), 4, 3, 0, 0};
    const rgbs_grid *grids[1] = {&grid};
    statistics_input stats{};
    stats.frame_id = 1;
    stats.rgbs_grids = grids;
    stats.num_rgbs_grids = 1;
    observed o{};
    o.statistics = zo_kvo_statistics_set_v4(handle, &stats);
    o.histogram = zo_kvo_get_histograms(handle) != nullptr;
    o.focus = zo_kvo_calculate_focus_distance(handle, 300, &o.distance);
    scd_results *scd = nullptr;
    o.scene_change = zo_kvo_scd_run(handle, &scd);
    // Addresses differ between instances, so what is recorded is whether a result came back, not
    // the pointer.
    o.scene_change_result = scd != nullptr;
    // Exported last, so that whatever the calls above changed in the state is compared as well.
    // Both instances go through the same order of calls.
    o.state = exported(handle);
    return o;
}

// A cut tuning file and NVM and saved state of garbage leave an instance that
// exports a valid state, refuses a garbage file as a re-tuning, and once
// re-tuned with the intact file behaves as one made from the intact inputs.
TEST(Instance, MutilatedInputLeavesAnInstanceThatRunsExportsAndRetunes) {
    camera_inputs in;
    zo_test::bytes cut = zo_test::truncated(in.file, in.file.size() / 2);
    binary_data cut_tuning = zo_test::as_blob(cut);
    // The same 333 bytes serve as NVM, as saved state and later as a tuning file.
    std::vector<uint8_t> garbage(333, 0xA5);
    const binary_data garbage_block{garbage.data(), static_cast<uint32_t>(garbage.size())};
    zo_kvo_handle *handle =
        zo_kvo_init(&cut_tuning, &garbage_block, &garbage_block, 80, 60, 2, in.cmc.data(), in.mkn);
    ASSERT_NE(handle, nullptr);
    std::vector<uint8_t> state = exported(handle);
    binary_data state_blob{state.data(), static_cast<uint32_t>(state.size())};
    // The export must carry the KVOD magic even though the saved state handed in was garbage.
    EXPECT_EQ(zo_mkn_is_valid(&state_blob, ZO_MKN_MAGIC_KVOD), 1);

    // The refused file comes between creation and the good re-tuning, so the final comparison also
    // shows that the refusal left no visible trace.
    EXPECT_EQ(zo_kvo_set_tuning(handle, &garbage_block), result_bad_data);
    EXPECT_EQ(zo_kvo_set_tuning(handle, &in.tuning), result_ok);
    // Gets neither NVM nor saved state, so equality with the other instance means that its garbage
    // blocks counted as absent.
    zo_kvo_handle *intact =
        zo_kvo_init(&in.tuning, nullptr, nullptr, 80, 60, 2, in.cmc.data(), in.mkn);
    ASSERT_NE(intact, nullptr);
    const observed expected = observe(intact);
    // Two failed exports would both be empty and compare equal; this rules that out.
    EXPECT_FALSE(expected.state.empty());
    EXPECT_TRUE(observe(handle) == expected);
    zo_kvo_deinit(intact);
    zo_kvo_deinit(handle);
}

}  // namespace
