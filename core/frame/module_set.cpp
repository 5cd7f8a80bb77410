/*
 * Holds the process's one mutable module set, default-built on first call.
 */
#include "core/frame/module_set.h"

namespace zo {

module_set &installed_modules() {
    static module_set set;
    return set;
}

}  // namespace zo
