# Fails when a source file differs from what clang-format makes of it.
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
