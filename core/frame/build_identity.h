// Identity of the build: the version text the library reports and the key it
// attaches to its identity makernote records. Both are build settings.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#ifndef ZO_KVO_MAKERNOTE_KEY
#error "ZO_KVO_MAKERNOTE_KEY must be set by the build"
#endif
#ifndef ZO_KVO_BUILD_VERSION
#error "ZO_KVO_BUILD_VERSION must be set by the build"
#endif

namespace zo {

inline constexpr size_t k_makernote_key_length = 16;
inline constexpr size_t k_version_length = 54;

inline constexpr char k_makernote_key[] = ZO_KVO_MAKERNOTE_KEY;
static_assert(sizeof(k_makernote_key) == k_makernote_key_length + 1,
              "the makernote key must be exactly 16 characters");

// "zo_kvo <version>" padded with spaces, so readers of the makernote record
// always find the same number of characters.
inline constexpr std::array<char, k_version_length + 1> make_version_text() {
    constexpr std::string_view prefix = "zo_kvo ";
    constexpr std::string_view version = ZO_KVO_BUILD_VERSION;
    static_assert(prefix.size() + version.size() <= k_version_length,
                  "the build version does not fit the 54-character version record");
    std::array<char, k_version_length + 1> text{};
    size_t n = 0;
    for (char c : prefix) text[n++] = c;
    for (char c : version) text[n++] = c;
    while (n < k_version_length) text[n++] = ' ';
    text[k_version_length] = '\0';
    return text;
}

inline constexpr std::array<char, k_version_length + 1> k_version_text = make_version_text();

}  // namespace zo
