// The segmentation's histograms cell by cell, the plain reference of their
// family.
#include "analysis/dsd_histograms.h"
#include "analysis/dsd_detectors.h"

void dsd_fill_histograms_plain(const dsd_histogram_pass &p) {
    for (uint32_t c = 0; c < p.count; ++c) {
        const uint32_t t = p.weights[c];
        const auto [r, g, b] = dsd_corrected_rgb(p.cells[c], p.gains, p.ccm);
        kvo_histogram &h = p.labels[c] == 2 ? *p.grown : *p.rest;
        h.r[r] += t;
        h.g[g] += t;
        h.b[b] += t;
        h.sum[(static_cast<uint32_t>(r + g + b) * 21760u) >> 16] += t;
        h.r_count += t;
    }
}
