// The exported built-in values, made from the module's own constants.
#include "af/af_defaults.h"

extern "C" {

#define ZO_KVO_AF_DEFAULT_DEFINITION(type, name, value) const type name = zo::af_defaults::name;
ZO_KVO_AF_DEFAULT_SCALARS(ZO_KVO_AF_DEFAULT_DEFINITION)
#undef ZO_KVO_AF_DEFAULT_DEFINITION

const int32_t search_start_parameters[2][8] = ZO_KVO_AF_SEARCH_START_PARAMETERS;
const float in_focus_ratio[11] = ZO_KVO_AF_IN_FOCUS_RATIO;
const int32_t relative_fv_change[11] = ZO_KVO_AF_RELATIVE_FV_CHANGE;
const int32_t fv_divisor[20] = ZO_KVO_AF_FV_DIVISOR;

}  // extern "C"
