// The integrator's platform header must compile on its own as C++ and declare
// each function with the signature C callers see.
#include "zo_kvo_platform.h"

#include <type_traits>

#include "platform_cases.h"

#define ENTRY_CASE(name, ret, params) \
    static_assert(std::is_same<decltype(&name), ret(*) params>::value, #name " signature");
ZO_KVO_PLATFORM_ENTRY_POINTS(ENTRY_CASE)

static_assert(std::is_same<zo_log_sink, zo_kvo_expected_sink>::value, "log sink signature");

int main() {
    return 0;
}
