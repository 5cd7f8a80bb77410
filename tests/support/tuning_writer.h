// The tuning-file writer belongs to the scene simulator, which builds the camera
// module it renders; tests reach it through this path as well.
#pragma once

#include "sim/tuning_writer.h"
