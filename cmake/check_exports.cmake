# Fails when the shared library exports anything but C symbols: every public
# name is extern "C", so a mangled name means an internal leaked out.
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]* _Z[^\n]*" leaked "${symbols}")
if(leaked)
  string(REPLACE ";" "\n" leaked "${leaked}")
  message(FATAL_ERROR "C++ symbols exported from ${LIB}:\n${leaked}")
endif()
