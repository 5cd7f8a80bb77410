// The NVM builder belongs to the scene simulator, which builds the camera
// module it renders; tests reach it through this path as well.
#pragma once

#include "sim/nvm_builder.h"
