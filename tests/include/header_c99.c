/* The public header must compile on its own as strict C99. */
#include "zo_kvo.h"

int main(void) {
    binary_data blob = {0, 0};
    return (int)blob.size + (int)result_ok;
}
