/* The characterization header is filled by C callers: it must compile on its
 * own as strict C99 next to the public header. */
#include "zo_cmc.h"

int main(void) {
    cmc_data cmc = {0};
    return cmc.sensor != 0;
}
