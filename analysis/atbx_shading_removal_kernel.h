// The shading removal of an RGBS grid: each channel's value times 2^shift
// divided by the ISP's gain, rounded up and held at the top of the byte (a
// gain of 0 leaves the value). The plain cell-by-cell form and a fast one
// with the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/kernel_dispatch.h"
#include "zo_kvo.h"

struct atbx_shading_removal_pass {
    const rgbs_cell *in;
    rgbs_cell *out;
    size_t cells;
    const uint16_t *gr, *r, *b, *gb;  // one gain per cell
    uint32_t shift;                   // the gains' fraction bits
};

void atbx_remove_shading_plain(const atbx_shading_removal_pass &p);
void atbx_remove_shading_fast(const atbx_shading_removal_pass &p);

// The form the kernels run.
extern zo::kernel::family<decltype(&atbx_remove_shading_plain)> atbx_remove_shading;

// The shading's application to a grid the caller hands over uncorrected:
// each channel's value times the gain, shifted down by the fraction bits and
// held at the top of the byte; the saturation count stays as it came.
void atbx_apply_shading_plain(const atbx_shading_removal_pass &p);
void atbx_apply_shading_fast(const atbx_shading_removal_pass &p);

// The form the kernels run.
extern zo::kernel::family<decltype(&atbx_apply_shading_plain)> atbx_apply_shading;
