// A tuning file of a few hundred bytes must not cost what its locus point
// count asks for: the characterization is built only for a locus it can hold.
#include <gtest/gtest.h>

#include "core/config/chromaticity_characterization.h"
#include "core/config/t3aplus_tuning.h"
#include "core/config/tuning_configuration.h"
#include "platform/zo_mkn.h"
#include "tests/support/log_capture.h"
#include "tests/support/tuning_writer.h"

namespace {

using namespace zo_test;

// An AWB record of version 100, algorithm word 3, with tables of two entries
// each and the given locus point count.
bytes awb_with_locus(uint16_t points, size_t tables) {
    bytes record = awb_record({.table_entries = std::vector<uint16_t>(tables, 2)});
    put_u16(record, 0x2a, points);
    return record;
}

struct configuration {
    makernote *mkn = zo_mkn_init(0, 1 << 20, 0);
    tuning_configuration *config = nullptr;
    explicit configuration(bytes file) {
        const binary_data tuning = as_blob(file);
        config = tuningconfiguration_init(&tuning, nullptr, nullptr, mkn);
    }
    ~configuration() {
        tuningconfiguration_deinit(config);
        zo_mkn_uninit(mkn);
    }
};

TEST(T3aplusLocusBound, ReproducerBuildsNoCharacterizationAndSaysWhy) {
    const bytes record = awb_with_locus(65535, 10);
    ASSERT_EQ(record.size(), 696u);
    log_capture log;
    configuration c(kvob_container({record}));
    ASSERT_NE(c.config, nullptr);
    EXPECT_EQ(c.config->chromaticity, nullptr);
    EXPECT_EQ(c.config->record_set->awb_light_source_tables, nullptr);
    EXPECT_EQ(log.count_containing("tuning record 260 version 100: locus point count"), 1u);
}

TEST(T3aplusLocusBound, LocusAtTheBoundIsBuilt) {
    configuration c(kvob_container({awb_with_locus(zo::awb_max_locus_points, 4)}));
    ASSERT_NE(c.config, nullptr);
    ASSERT_NE(c.config->chromaticity, nullptr);
    EXPECT_EQ(c.config->chromaticity->point_count, zo::awb_max_locus_points);
    EXPECT_EQ(c.config->chromaticity->table_count, 4u);
}

}  // namespace
