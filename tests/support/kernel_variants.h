// The fast kernel variants this processor can run, for tests that compare
// each with the plain reference.
#pragma once

#include <vector>

#include "toolkit/kernel_dispatch.h"

namespace zo_test {

inline std::vector<zo::kernel::variant> fast_variants() {
    std::vector<zo::kernel::variant> v;
    for (zo::kernel::variant f :
         {zo::kernel::variant::baseline, zo::kernel::variant::avx2, zo::kernel::variant::avx512})
        if (zo::kernel::supported(f)) v.push_back(f);
    return v;
}

}  // namespace zo_test
