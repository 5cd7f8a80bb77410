# Fails when a source file differs from what clang-format makes of it. The
# tree is formatted with clang-format 14 (CONTRIBUTING.md); other major
# versions lay out some constructs otherwise, so with one of them the check
# says so and is skipped (the test's SKIP_REGULAR_EXPRESSION).
set(ZO_KVO_CLANG_FORMAT_MAJOR 14)
execute_process(COMMAND ${CLANG_FORMAT} --version
  RESULT_VARIABLE version_rc OUTPUT_VARIABLE version_text ERROR_QUIET)
if(NOT version_rc EQUAL 0 OR NOT version_text MATCHES "version ([0-9]+)\\.")
  message("clang_format skipped: ${CLANG_FORMAT} reports no version")
  return()
endif()
if(NOT CMAKE_MATCH_1 EQUAL ZO_KVO_CLANG_FORMAT_MAJOR)
  message("clang_format skipped: ${CLANG_FORMAT} is version ${CMAKE_MATCH_1}; the tree is "
          "formatted with clang-format ${ZO_KVO_CLANG_FORMAT_MAJOR}")
  return()
endif()
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/include/*.h ${SOURCE_DIR}/platform/*.[ch]* ${SOURCE_DIR}/toolkit/*.[ch]*
  ${SOURCE_DIR}/core/*.[ch]* ${SOURCE_DIR}/analysis/*.[ch]* ${SOURCE_DIR}/ae/*.[ch]*
  ${SOURCE_DIR}/awb/*.[ch]* ${SOURCE_DIR}/af/*.[ch]* ${SOURCE_DIR}/adaptation/*.[ch]*
  ${SOURCE_DIR}/sim/*.[ch]* ${SOURCE_DIR}/tools/*.[ch]*
  ${SOURCE_DIR}/tests/*.[ch]* ${SOURCE_DIR}/bench/*.cpp ${SOURCE_DIR}/fuzz/*.cpp)
set(unformatted "")
foreach(src IN LISTS sources)
  if(src MATCHES "CMakeLists|\\.cmake$")
    continue()
  endif()
  execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${SOURCE_DIR}/${src}
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0)
    list(APPEND unformatted ${src})
  endif()
endforeach()
if(unformatted)
  string(REPLACE ";" "\n  " unformatted "${unformatted}")
  message(FATAL_ERROR "Not clang-formatted (run clang-format -i):\n  ${unformatted}")
endif()
