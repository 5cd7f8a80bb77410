# Compares three sets of names, each way:
#   marked   - what the code declares exported: defined, global symbols of
#              default visibility in the library's objects (ARCHIVE), that is
#              every ZO_KVO_API definition;
#   listed   - the export list (MAP), the linker's version script;
#   exported - the shared library's dynamic symbols (LIB).
# A new ZO_KVO_API function must be put on the list, a removed one taken off:
# the list is the library's ABI, and it changes only on purpose.
cmake_minimum_required(VERSION 3.25)
foreach(var LIB ARCHIVE MAP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_exports.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE nm_out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]* _Z[^\n]*" leaked "${nm_out}")
if(leaked)
  string(REPLACE ";" "\n" leaked "${leaked}")
  message(FATAL_ERROR "C++ symbols exported from ${LIB}:\n${leaked}")
endif()
string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^\n]+" lines "${nm_out}")
set(exported "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] ([^@\n]+).*" "\\1" name "${line}")
  list(APPEND exported ${name})
endforeach()

execute_process(COMMAND readelf -sW ${ARCHIVE} OUTPUT_VARIABLE readelf_out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${ARCHIVE}")
endif()
# Num: Value Size Type Bind Vis Ndx Name; C names only, since templates of the
# standard library come with default visibility and the list keeps them inside.
string(REGEX MATCHALL
  "[0-9]+: [0-9a-f]+ +[0-9a-fx]+ (FUNC|OBJECT) +(GLOBAL|WEAK) +DEFAULT +([0-9]+|ABS|COM) [^\n]+"
  lines "${readelf_out}")
set(marked "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE ".* ([^ ]+)$" "\\1" name "${line}")
  if(NOT name MATCHES "^_Z")
    list(APPEND marked ${name})
  endif()
endforeach()

file(READ ${MAP} map_text)
string(REGEX REPLACE "/\\*[^*]*\\*+([^/*][^*]*\\*+)*/" "" map_text "${map_text}")
if(NOT map_text MATCHES "global:(.*)local:")
  message(FATAL_ERROR "${MAP} has no global: ... local: section")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" listed "${CMAKE_MATCH_1}")

foreach(set_name marked listed exported)
  list(REMOVE_DUPLICATES ${set_name})
  list(SORT ${set_name})
endforeach()

# Names of the first set that the second lacks.
function(missing out first second)
  set(result "")
  foreach(name IN LISTS ${first})
    if(NOT name IN_LIST ${second})
      list(APPEND result ${name})
    endif()
  endforeach()
  string(REPLACE ";" "\n  " result "${result}")
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

missing(unlisted marked listed)
missing(not_exported listed exported)
missing(stray exported listed)
set(problems "")
if(unlisted)
  string(APPEND problems "Declared ZO_KVO_API but missing from the export list ${MAP}:\n  "
                         "${unlisted}\nA new export is a deliberate change: add it to the list.\n")
endif()
if(not_exported)
  string(APPEND problems "Listed in ${MAP} but not exported by ${LIB}:\n  ${not_exported}\n"
                         "Removed or renamed? Take it off the list, or export its definition.\n")
endif()
if(stray)
  string(APPEND problems "Exported by ${LIB} but missing from ${MAP}:\n  ${stray}\n"
                         "The list must end with \"local: *;\" so that nothing else leaves.\n")
endif()
if(problems)
  # NOTICE keeps the lists as written, one name per line.
  message(NOTICE "${problems}")
  message(FATAL_ERROR "The exports differ from the export list.")
endif()
list(LENGTH listed count)
message(STATUS "${count} exports, as listed")
