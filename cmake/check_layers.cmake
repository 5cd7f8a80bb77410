# Fails when a file includes a layer above its own. Layers, bottom up:
# platform and toolkit; core/config; the analysis toolbox (analysis/, with the
# frame view every module reads); the modules; core/frame. A module reaches
# another module only through its `<module>_module.h`. The simulator and its
# tool stand beside the library: they drive it through the public header and
# build its inputs, so they never reach into the modules or the frame; the
# simulator's runner alone asks a toolbox of its own for the lux and motion
# levels that no public result carries. The fuzz seed writer reads its seeds
# back through the fuzz targets' own reading of an input, which takes the
# public header only.
set(below_config "platform/|toolkit/|zo_kvo\\.h|zo_kvo_platform\\.h|zo_cmc\\.h")
set(below_modules "${below_config}|core/config/|analysis/")
set(module_faces "ae/ae_module\\.h|awb/awb_module\\.h|af/af_module\\.h|adaptation/[a-z]+_module\\.h")
set(rules
  "platform|${below_config}"
  "toolkit|${below_config}"
  "core/config|${below_config}|core/config/"
  "analysis|${below_modules}"
  "ae|${below_modules}|ae/|${module_faces}"
  "awb|${below_modules}|awb/|${module_faces}"
  "af|${below_modules}|af/|${module_faces}"
  "adaptation|${below_modules}|adaptation/|${module_faces}"
  "sim|${below_config}|core/config/|sim/|analysis/atbx_module\\.h"
  "tools|${below_config}|core/config/|sim/|tools/|fuzz/support/(statistics|depth)_frame\\.h")
set(violations "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(POP_FRONT parts layer)
  string(REPLACE ";" "|" allowed "${parts}")
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^#include \"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]*)\".*" "\\1" target "${line}")
      if(NOT target MATCHES "^(${allowed})")
        list(APPEND violations "${file} includes ${target}")
      endif()
    endforeach()
  endforeach()
endforeach()
# The modules read the frame through the frame view; a toolbox header
# (analysis/atbx_*) is included only by the files that must reach the toolbox
# itself: the frame's module records and statistics records, the simulator's
# probe, and auto exposure's fast flicker row sums, which share the toolbox's
# luma-difference kernel bit for bit.
set(toolbox_users
  "core/frame/module_set\\.h"
  "core/frame/statistics_records\\.h"
  "sim/toolbox_probe\\.cpp"
  "ae/ae_flicker_row_sums_fast\\.cpp")
string(REPLACE ";" "|" toolbox_users "${toolbox_users}")
foreach(layer IN ITEMS ae awb af adaptation core/frame sim)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(file IN LISTS files)
    if(file MATCHES "^(${toolbox_users})$")
      continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^#include \"analysis/atbx")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]*)\".*" "\\1" target "${line}")
      list(APPEND violations "${file} includes the toolbox header ${target}")
    endforeach()
  endforeach()
endforeach()
if(violations)
  string(REPLACE ";" "\n  " violations "${violations}")
  message(FATAL_ERROR "Includes against the layering:\n  ${violations}")
endif()
