// The public header must compile on its own as C++.
#include "zo_kvo.h"

int main() {
    binary_data blob{nullptr, 0};
    return static_cast<int>(blob.size) + static_cast<int>(result_ok);
}
