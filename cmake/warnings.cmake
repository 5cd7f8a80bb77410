# Results must be reproducible bit for bit across builds: no contraction into
# fused multiply-adds and no fast-math.
set(ZO_KVO_COMMON_FLAGS -ffp-contract=off -fno-fast-math)
if(ZO_KVO_SANITIZE)
  list(APPEND ZO_KVO_COMMON_FLAGS -fsanitize=${ZO_KVO_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${ZO_KVO_SANITIZE})
endif()
if(ZO_KVO_BUILD_FUZZ)
  list(APPEND ZO_KVO_COMMON_FLAGS -fsanitize=fuzzer-no-link
       -fsanitize-coverage-ignorelist=${CMAKE_CURRENT_LIST_DIR}/../fuzz/coverage_ignorelist.txt)
endif()
# The flags distributions build packages with: every target takes them, so
# the tests run on the code a packager ships (-O2 with fortified libc calls).
if(ZO_KVO_HARDEN)
  list(APPEND ZO_KVO_COMMON_FLAGS -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3
       -fstack-protector-strong -fstack-clash-protection)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
    list(APPEND ZO_KVO_COMMON_FLAGS -fcf-protection)
  endif()
  add_link_options(-Wl,-z,relro,-z,now)
endif()
add_compile_options(${ZO_KVO_COMMON_FLAGS})

function(zo_kvo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# The export list decides what leaves the shared library; a ZO_KVO_API symbol
# that is not on it stays inside (the exported_symbols test reports it).
set(ZO_KVO_EXPORT_LIST ${CMAKE_CURRENT_LIST_DIR}/zo_kvo.map)

function(zo_kvo_link_flags target)
  if(NOT ZO_KVO_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  target_link_options(${target} PRIVATE -Wl,--version-script=${ZO_KVO_EXPORT_LIST})
  # The library's calls of its own exported functions bind to its own
  # definitions: a host function of the same name (round_to_integer, ssim...)
  # would otherwise replace them for the library too. Every export stays.
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ZO_KVO_EXPORT_LIST})
endfunction()
