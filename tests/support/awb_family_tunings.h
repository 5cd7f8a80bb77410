// The two tunings a white-balance family test runs with, named for the test
// list.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sim/awb_families.h"

namespace zo_test {

inline std::string awb_tuning_name(const testing::TestParamInfo<sim::awb_family_tuning> &info) {
    return info.param == sim::awb_family_tuning::builtin ? "BuiltIn" : "Module";
}

}  // namespace zo_test
