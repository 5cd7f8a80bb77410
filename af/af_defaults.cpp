// The exported built-in values, made from the module's own constants.
#include "af/af_defaults.h"

// A section of their own: AddressSanitizer leaves the globals of a named
// section unpadded and adds no ODR-indicator symbols beside them, so a
// sanitized library exports what the export list names and nothing more.
#define ZO_KVO_AF_DEFAULTS_SECTION __attribute__((section(".rodata.zo_kvo_af_defaults")))

extern "C" {

#define ZO_KVO_AF_DEFAULT_DEFINITION(type, name, value) \
    ZO_KVO_AF_DEFAULTS_SECTION const type name = zo::af_defaults::name;
ZO_KVO_AF_DEFAULT_SCALARS(ZO_KVO_AF_DEFAULT_DEFINITION)
#undef ZO_KVO_AF_DEFAULT_DEFINITION

ZO_KVO_AF_DEFAULTS_SECTION const int32_t search_start_parameters[2][8] =
    ZO_KVO_AF_SEARCH_START_PARAMETERS;
ZO_KVO_AF_DEFAULTS_SECTION const float in_focus_ratio[11] = ZO_KVO_AF_IN_FOCUS_RATIO;
ZO_KVO_AF_DEFAULTS_SECTION const int32_t relative_fv_change[11] = ZO_KVO_AF_RELATIVE_FV_CHANGE;
ZO_KVO_AF_DEFAULTS_SECTION const int32_t fv_divisor[20] = ZO_KVO_AF_FV_DIVISOR;

}  // extern "C"
