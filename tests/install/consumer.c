/*
 * An integrator's program built against the installed package only: it makes
 * the makernote, installs a log sink, creates an instance on a small
 * characterization, and finds the library's identity in both.
 */
#include <stdio.h>
#include <string.h>

#include "zo_cmc.h"
#include "zo_kvo.h"
#include "zo_kvo_platform.h"

typedef struct log_seen {
    int lines;
    int version_lines;
} log_seen;

/* The comparison covers only the prefix, so the library may append text after its version. With
   the 54-character version that main expects, the prefix takes 69 characters and a terminator,
   which fits the 96 bytes. */
static void count_lines(void *user, int level, const char *message) {
    log_seen *seen = (log_seen *)user;
    char expected[96];
    ++seen->lines;
    snprintf(expected, sizeof expected, "ZO KVO VERSION %s", zo_kvo_get_version());
    if (level == log_info && strncmp(message, expected, strlen(expected)) == 0) {
        ++seen->version_lines;
    }
}

/* Builds the value byte by byte, lowest byte first, so neither host byte order nor alignment
   matters: 18 00 00 00 (hex) reads as 24. */
static unsigned long read_u32(const unsigned char *at) {
    return (unsigned long)at[0] | (unsigned long)at[1] << 8 | (unsigned long)at[2] << 16 |
           (unsigned long)at[3] << 24;
}

/* Compares raw bytes because the blob holds binary data, where strstr would stop at the first
   zero. A text longer than the blob never enters the loop and gives 0. */
static int contains(const binary_data *blob, const char *text) {
    const unsigned char *bytes = (const unsigned char *)blob->data;
    const size_t length = strlen(text);
    size_t at;
    for (at = 0; at + length <= blob->size; ++at) {
        if (memcmp(bytes + at, text, length) == 0) return 1;
    }
    return 0;
}

int main(void) {
    static const char module_name[] = "consumer-module";
    cmc_general general = {
        {0}, {'C', 'O', 'N', 'S', 'U', 'M', 'E', 'R', '-', 'M', 'O', 'D', 'U', 'L', 'E', '1'}};
    cmc_data cmc;
    log_seen seen = {0, 0};
    makernote *mkn;
    zo_kvo_handle *handle;
    binary_data kvod = {0, 0};
    binary_data note;

    memset(&cmc, 0, sizeof cmc);
    cmc.general = &general;
    cmc.name = module_name;

    /* The sink goes in before zo_kvo_init so that the version line is counted. seen must stay
       alive until the sink is removed below. */
    zo_log_set_sink(count_lines, &seen);
    mkn = zo_mkn_init(0, 1u << 20, 0);
    if (!mkn) return 1;
    handle = zo_kvo_init(NULL, NULL, NULL, 80, 60, 1, &cmc, mkn);
    if (!handle) return 2;
    if (seen.version_lines != 1) return 3;
    if (zo_kvo_get_kvod_data(handle, &kvod) != result_ok || kvod.size < 24) return 4;

    /* The identity records: the version, the module identity and its name. */
    note = zo_mkn_prepare(mkn, 0);
    if (!note.data || note.size < 24) return 5;
    if (memcmp(note.data, "KVOD", 4) != 0 ||
        read_u32((const unsigned char *)note.data + 4) != note.size) {
        return 6;
    }
    if (read_u32((const unsigned char *)note.data + 8) < 3) return 7;
    /* The module identity fills its 16 bytes without a terminator, so it is searched for as bytes. */
    if (!contains(&note, zo_kvo_get_version()) || !contains(&note, "CONSUMER-MODULE1") ||
        !contains(&note, module_name)) {
        return 8;
    }

    /* The instance goes before the makernote it was given. After that only note.size is used, not
       note.data. */
    zo_kvo_deinit(handle);
    zo_mkn_uninit(mkn);
    zo_log_set_sink(NULL, NULL);
    printf("%s: %d log lines, %lu makernote bytes\n", zo_kvo_get_version(), seen.lines,
           (unsigned long)note.size);
    return strlen(zo_kvo_get_version()) == 54 ? 0 : 9;
}
