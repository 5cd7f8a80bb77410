// The locus builder belongs to the scene simulator, which writes the locus of
// the sensor it renders; tests reach it through this path as well.
#pragma once

#include "sim/locus_builder.h"
