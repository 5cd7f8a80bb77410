/* Creates and destroys an instance through the installed library only. */
#include <stdio.h>
#include <string.h>

#include "zo_cmc.h"
#include "zo_kvo.h"

int main(void) {
    zo_kvo_handle *handle = zo_kvo_init(NULL, NULL, NULL, 80, 60, 1, NULL, NULL);
    if (!handle) return 1;
    binary_data kvod = {0, 0};
    if (zo_kvo_get_kvod_data(handle, &kvod) != result_ok || kvod.size < 24) return 2;
    zo_kvo_deinit(handle);
    printf("%s\n", zo_kvo_get_version());
    return strlen(zo_kvo_get_version()) == 54 ? 0 : 3;
}
