// The scene at a few samples per grid cell, and what each exposure makes of
// them.
//
// The raster holds every sample's surface colour (the front region under it,
// with its texture) per lux of the scene's light; it is redrawn only when the
// view, its light's colour, the pan or the flash change. Each frame then takes
// it cell by cell with the lens shading, the light of the cell's rows, the
// exposure time and the gains: a cell none of whose samples clips is linear in
// the raster's sums, and only cells that clip are taken sample by sample.
#include <algorithm>
#include <cmath>

#include "sim/camera_state.h"

namespace sim {

namespace {

struct surface_colour {
    rgb colour;
    double ir;
};

// The colour (and IR) of a region's surface at a point of it.
surface_colour pick(const camera_state &st, const region_paint &p, double x, double y,
                    double aspect) {
    // Index into the region's two inks. Shapes without a pattern keep 0.
    int which = 0;
    switch (p.kind) {
        case shape::stripes: {
            // A period spans two stripes, one of each ink: with period 0.1, a distance of 0.07
            // gives 1.4 and ink 1, while 0.12 gives 2.4 and ink 0. Vertical distances are scaled
            // by the aspect so that they count in image widths like the horizontal ones.
            const double s = p.horizontal ? (y - p.top) * aspect : x - p.left;
            which = static_cast<int>(std::floor(2.0 * s / p.period)) & 1;
            break;
        }
        case shape::checkerboard: {
            // Here the period is the side of one square, not of a pair. Flooring before the cast
            // keeps the alternation regular for negative distances, which a bare cast would round
            // towards 0.
            const int i = static_cast<int>(std::floor((x - p.left) / p.period));
            const int j = static_cast<int>(std::floor((y - p.top) * aspect / p.period));
            which = (i + j) & 1;
            break;
        }
        case shape::face: {
            // Eyes and mouth, in the face's own unit coordinates.
            const double u = (x - p.cx) / p.rx, v = (y - p.cy) / p.ry;
            const auto inside = [u, v](double cu, double cv, double ru, double rv) {
                const double a = (u - cu) / ru, b = (v - cv) / rv;
                return a * a + b * b < 1.0;
            };
            // Each feature is an ellipse given by centre and radii, with v growing downwards. The
            // point (0.2, 0.45) lies in the mouth: (0.2 / 0.35) squared is 0.33, below 1.
            which = inside(-0.38, -0.2, 0.17, 0.09) || inside(0.38, -0.2, 0.17, 0.09) ||
                            inside(0.0, 0.45, 0.35, 0.08)
                        ? 1
                        : 0;
            break;
        }
        case shape::colour_chart: {
            const double fx = (x - p.left) / (p.right - p.left) * p.chart_columns;
            const double fy = (y - p.top) / (p.bottom - p.top) * p.chart_rows;
            // The whole part of fx is the column and its fraction the place within the patch. A
            // chart of 6 columns from 0.2 to 0.8 puts x = 0.45 at 2.5: column 2, halfway across.
            // The clamp gives a point on the far edge to the last patch.
            const int col = std::clamp(static_cast<int>(fx), 0, p.chart_columns - 1);
            const int row = std::clamp(static_cast<int>(fy), 0, p.chart_rows - 1);
            const double ux = fx - col, uy = fy - row;
            // Patches fill 80 % of their cell; the chart's dark frame shows between.
            if (ux > 0.1 && ux < 0.9 && uy > 0.1 && uy < 0.9) {
                // The inks of a chart lie row by row from its first one: row 1, column 2 of 6
                // columns is the first plus 8.
                const size_t k =
                    p.chart_first_ink + static_cast<size_t>(row) * p.chart_columns + col;
                return {st.chart_inks[k], st.chart_ir[k]};
            }
            // Between patches the index is still 0, so the frame takes the region's first ink.
            break;
        }
        default:
            break;
    }
    return {p.inks[which], p.ir_inks[which]};
}

// Columns of the sample row that a region covers: [first, last).
void span(const region_paint &p, double y, int width, int &first, int &last) {
    // Rectangular shapes cover left to right in full; ellipses and faces narrow with the distance
    // from their centre line. At v = 0.6 a radius of 0.2 leaves a half width of 0.16. A radius ry
    // of zero sets v to 2, which yields an empty span.
    double a = p.left, b = p.right;
    if (p.kind == shape::ellipse || p.kind == shape::face) {
        const double v = p.ry > 0.0 ? (y - p.cy) / p.ry : 2.0;
        if (v * v >= 1.0) {
            first = last = 0;
            return;
        }
        const double half = p.rx * std::sqrt(1.0 - v * v);
        a = p.cx - half;
        b = p.cx + half;
    }
    // Samples whose centre lies inside.
    first = std::clamp(static_cast<int>(std::ceil(a * width - 0.5)), 0, width);
    // Column i has its centre at (i + 0.5) / width. With 10 columns, the edges 0.34 and 0.66 give
    // 3 and 7, so columns 3 to 6 with centres 0.35 to 0.65. Both edges round alike, so regions
    // sharing an edge neither overlap nor leave a gap.
    last = std::clamp(static_cast<int>(std::ceil(b * width - 0.5)), 0, width);
}

// The pixel value of an exposure, as a fraction of the full scale: the well
// fills, the analog gain and then the digital gain clip at the full scale.
double taken(double signal, double analog, double digital) {
    // The order matters once a gain is below 1: a signal of 1.5 at an analog gain of 0.5 gives
    // 0.5, not 0.75, because the well clipped first.
    return std::min(1.0, std::min(1.0, std::min(signal, 1.0) * analog) * digital);
}

// How far past the signal the clipping stages reach: a signal below 1 / this
// clips nowhere.
double clip_reach(double analog, double digital) {
    // Analog 4 with digital 2 gives 8, so signals below 0.125 pass unclipped. With digital 0.5 the
    // result stays 4, since the analog stage clips before the digital gain lowers the value.
    return std::max({1.0, analog, analog * digital});
}

// Adds focus energy to the region's entry in the cell, or opens one while there is room. When the
// entries are full, the energy is dropped but the count still rises, possibly more than once for
// the same region. A count above cell_regions therefore only says that the list is incomplete, and
// render_cells then goes to the samples.
void add_region(cell_aggregate &a, uint8_t region, double energy) {
    for (int i = 0; i < std::min(a.region_count, cell_regions); ++i) {
        if (a.regions[i] == region) {
            a.energy[i] += energy;
            return;
        }
    }
    if (a.region_count < cell_regions) {
        a.regions[a.region_count] = region;
        a.energy[a.region_count] = energy;
    }
    ++a.region_count;
}

// Grid sizes as signed integers, so that index arithmetic stays signed. s is the samples along a
// cell's side, gw and gh the cells, width and height the whole raster in samples; aw, ah and dw,
// dh are the AF and depth grids, which may be empty.
struct geometry {
    int s, gw, gh, width, height;
    size_t cells;
    int aw, ah, dw, dh;
};

geometry geometry_of(const camera_state &st) {
    const statistics_options &so = st.options.statistics;
    geometry g;
    g.s = so.subsamples;
    g.gw = so.grid_width;
    g.gh = so.grid_height;
    g.width = g.gw * g.s;
    g.height = g.gh * g.s;
    g.cells = static_cast<size_t>(g.gw) * g.gh;
    g.aw = so.af_width;
    g.ah = so.af_height;
    g.dw = so.depth_width;
    g.dh = so.depth_height;
    return g;
}

}  // namespace

// Does nothing while raster_valid is set, so whatever changes the view must clear that flag.
// Besides the samples it gathers each cell's sum, maximum and focus energies, from which
// render_cells decides whether it can skip the samples.
void render_raster(camera_state &st) {
    if (st.raster_valid) return;
    const geometry g = geometry_of(st);
    const sensor_spec &ss = st.module.sensor().spec();
    const double aspect = static_cast<double>(ss.active_height) / ss.active_width;
    st.raster.resize(static_cast<size_t>(g.width) * g.height);
    st.aggregates.assign(g.cells, cell_aggregate{});
    st.row_regions.resize(g.width);
    for (int sy = 0; sy < g.height; ++sy) {
        const double y = (sy + 0.5) / g.height;
        std::fill(st.row_regions.begin(), st.row_regions.end(), 0);
        // Region 0 is the ground that fills the row; later regions paint over earlier ones, so the
        // list's order is the depth order. Region numbers are stored in 8 bits, hence the limit of
        // 256.
        for (size_t i = 1; i < st.paints.size() && i < 256; ++i) {
            const region_paint &p = st.paints[i];
            if (y < p.top || y >= p.bottom) continue;
            int first = 0, last = 0;
            span(p, y, g.width, first, last);
            std::fill(st.row_regions.begin() + first, st.row_regions.begin() + last,
                      static_cast<uint8_t>(i));
        }
        const int cy = sy / g.s;
        for (int sx = 0; sx < g.width; ++sx) {
            const uint8_t id = st.row_regions[sx];
            const region_paint &p = st.paints[id];
            const double x = (sx + 0.5) / g.width;
            const surface_colour c = pick(st, p, x, y, aspect);
            // Texture coordinates start at the region's own corner, so the texture moves with the
            // region.
            const int tx = static_cast<int>(std::floor((x - p.left) * p.texture_x));
            const int ty = static_cast<int>(std::floor((y - p.top) * p.texture_y));
            // The 64 x 64 tile repeats through the masks: column 70 reads 6, and -1 reads 63. A
            // strength of 0.2 on a tile value of -1.5 gives a factor of 0.7; the floor at 0
            // prevents negative light.
            const double tex =
                std::max(0.0, 1.0 + p.texture * st.texture_tile[(tx & 63) + 64 * (ty & 63)]);
            raster_sample &r = st.raster[static_cast<size_t>(sy) * g.width + sx];
            r = {static_cast<float>(c.colour.r * tex), static_cast<float>(c.colour.g * tex),
                 static_cast<float>(c.colour.b * tex), static_cast<float>(c.ir * tex), id};
            cell_aggregate &a = st.aggregates[static_cast<size_t>(cy) * g.gw + sx / g.s];
            const float v[4] = {r.r, r.g, r.b, r.ir};
            for (int ch = 0; ch < 4; ++ch) {
                a.sum[ch] += v[ch];
                a.max[ch] = std::max(a.max[ch], v[ch]);
            }
            // Regions without focus contrast take no entry, which leaves the few entries to those
            // that matter.
            if (p.focus_contrast > 0.0) add_region(a, id, r.g * p.focus_contrast);
        }
    }
    st.raster_valid = true;
}

// Turns the raster into the sums of every exposure, which finish_grids reads. It needs a valid
// raster, the vignette and row light, and at least one plan, ordered from the shortest total to
// the longest. All sums are cleared first, since most are accumulated.
void render_cells(camera_state &st) {
    const statistics_options &so = st.options.statistics;
    const geometry g = geometry_of(st);
    const uint32_t n = st.exposure_count;
    const uint32_t main = n / 2;
    const double samples = static_cast<double>(g.s) * g.s;
    const bool histograms = so.histograms, infrared = so.ir_grid;

    st.sums.assign(g.cells * n, cell_sums{});
    st.hdr_sums.assign(n > 1 ? g.cells * 4 : 0, 0.0);
    st.focus_sums.assign(static_cast<size_t>(g.aw) * g.ah * 4, 0.0);
    st.depth_sums.assign(static_cast<size_t>(g.dw) * g.dh * 3, 0.0);
    for (uint32_t k = 0; k < n && histograms; ++k) st.histogram_storage[k].assign(256 * 6, 0);

    const double shortest = st.plans[0].total(), longest = st.plans[n - 1].total();
    // The light through the iris.
    const double light = st.frame_lux * st.current.iris_transmission;
    // Has to agree with the ratio in finish_grids, which sizes the record's bit depth by it.
    const double hdr_ratio = shortest > 0.0 ? longest / shortest : 1.0;

    for (int cy = 0; cy < g.gh; ++cy) {
        // Maps the cell's centre to a row of the AF grid in integers: of 12 rows onto 8, row 5
        // gives 11 * 8 / 24 = 3 and row 11 gives 7, so the result stays below the AF grid's
        // height.
        const int ay = g.ah ? (2 * cy + 1) * g.ah / (2 * g.gh) : 0;
        const int dy = g.dh ? (2 * cy + 1) * g.dh / (2 * g.gh) : 0;
        for (int cx = 0; cx < g.gw; ++cx) {
            const size_t c = static_cast<size_t>(cy) * g.gw + cx;
            const cell_aggregate &agg = st.aggregates[c];
            const rgb &vig = st.vignette[c];
            double *focus = g.aw && g.ah ? &st.focus_sums[(static_cast<size_t>(ay) * g.aw +
                                                           (2 * cx + 1) * g.aw / (2 * g.gw)) *
                                                          4]
                                         : nullptr;
            double *depth = g.dw && g.dh ? &st.depth_sums[(static_cast<size_t>(dy) * g.dw +
                                                           (2 * cx + 1) * g.dw / (2 * g.gw)) *
                                                          3]
                                         : nullptr;
            // The samples of this cell, for the cells that need them one by one.
            const auto each_sample = [&](auto &&take) {
                for (int sy = cy * g.s; sy < (cy + 1) * g.s; ++sy)
                    for (int sx = cx * g.s; sx < (cx + 1) * g.s; ++sx)
                        take(st.raster[static_cast<size_t>(sy) * g.width + sx]);
            };

            for (uint32_t k = 0; k < n; ++k) {
                const exposure_setting &e = st.plans[k];
                // Turns a raster value into the signal before gain, as a fraction of the full
                // well. Row light is stored exposure by exposure, one value per grid row.
                const double m = e.time_us * light * st.row_light[size_t{k} * g.gh + cy];
                const double sr = vig.r * m, sg = vig.g * m, sb = vig.b * m;
                const double gain = e.analog_gain * e.digital_gain;
                const double reach = clip_reach(e.analog_gain, e.digital_gain);
                // If even the brightest sample clips at no stage, scaling the cell's sum equals
                // adding up its samples. A maximum of 0.02 with sr 5 and reach 8 gives 0.8, so it
                // qualifies. Infrared uses green's shading.
                const bool linear =
                    agg.max[0] * sr * reach < 1.0 && agg.max[1] * sg * reach < 1.0 &&
                    agg.max[2] * sb * reach < 1.0 && (!infrared || agg.max[3] * sg * reach < 1.0);
                cell_sums &sum = st.sums[k * g.cells + c];
                const bool focus_here = k == main && (focus || depth);
                // With histograms on, the walk over the samples adds up these same sums, so
                // setting them here too would count them twice.
                if (linear && !histograms) {
                    sum.r = agg.sum[0] * sr * gain;
                    sum.g = agg.sum[1] * sg * gain;
                    sum.b = agg.sum[2] * sb * gain;
                    sum.ir = agg.sum[3] * sg * gain;
                }
                // Fine texture and patterns are what the AF filters and the
                // phase detection see.
                const auto see = [&](const region_paint &p, double energy) {
                    if (focus) {
                        focus[0] += energy * p.filter_gain[0];
                        focus[1] += energy * p.filter_gain[1];
                    }
                    if (depth) {
                        // Defocus is weighted by energy, so depth[1] / depth[0] is its mean:
                        // energies 3 at defocus 1 and 1 at defocus 5 give 8 / 4 = 2.
                        depth[0] += energy;
                        depth[1] += energy * p.defocus;
                    }
                };
                // The stored energies are per unit of green light, so one scaling serves the whole
                // region. This condition and per_sample_focus exclude each other, so a cell's
                // energy is added once.
                if (linear && focus_here && agg.region_count <= cell_regions) {
                    for (int i = 0; i < agg.region_count; ++i)
                        see(st.paints[agg.regions[i]], agg.energy[i] * sg * gain);
                }
                const bool per_sample_stats = !linear || histograms;
                const bool per_sample_focus =
                    focus_here && (!linear || agg.region_count > cell_regions);
                if (per_sample_stats || per_sample_focus) {
                    uint32_t *h = histograms ? st.histogram_storage[k].data() : nullptr;
                    each_sample([&](const raster_sample &r) {
                        const double vr = taken(r.r * sr, e.analog_gain, e.digital_gain);
                        const double vg = taken(r.g * sg, e.analog_gain, e.digital_gain);
                        const double vb = taken(r.b * sb, e.analog_gain, e.digital_gain);
                        if (per_sample_stats) {
                            sum.r += vr;
                            sum.g += vg;
                            sum.b += vb;
                            // Weights of 1, 2 and 1 stand for the R, two green and B sites;
                            // finish_grids divides by 4 per sample.
                            sum.saturated += (vr >= 1.0) + 2.0 * (vg >= 1.0) + (vb >= 1.0);
                            if (infrared) sum.ir += taken(r.ir * sg, e.analog_gain, e.digital_gain);
                        }
                        if (h) {
                            const int br = std::min(255, static_cast<int>(vr * 255.0));
                            const int bg = std::min(255, static_cast<int>(vg * 255.0));
                            const int bb = std::min(255, static_cast<int>(vb * 255.0));
                            ++h[br];
                            ++h[256 + bg];
                            ++h[512 + bb];
                            // For bins 100, 160 and 60 the plain mean is 320 / 3, bin 106, and the
                            // luma with green doubled is 480 / 4, bin 120.
                            ++h[768 + (br + bg + bb) / 3];
                            ++h[1024 + br];
                            ++h[1024 + bg];
                            ++h[1024 + bb];
                            ++h[1280 + (br + 2 * bg + bb) / 4];
                        }
                        if (per_sample_focus) {
                            // A clipped sample shows no texture.
                            const region_paint &p = st.paints[r.region];
                            see(p, vg < 1.0 ? vg * p.focus_contrast : 0.0);
                        }
                    });
                }
                // Comes after both ways of filling sum, as it needs the finished green total. The
                // sample counts allow for AF and depth cells that gather different numbers of grid
                // cells.
                if (k == main) {
                    if (focus) {
                        focus[2] += sum.g;
                        focus[3] += samples;
                    }
                    if (depth) depth[2] += samples;
                }
            }

            if (n > 1) {
                // The stitched value in the longest exposure's scale, up to
                // where the shortest exposure saturates.
                const exposure_setting &lo = st.plans[0], &hi = st.plans[n - 1];
                // Unlike m above, these factors include the gains.
                const double m_hi = hi.time_us * light * st.row_light[size_t{n - 1} * g.gh + cy] *
                                    hi.analog_gain * hi.digital_gain;
                const double m_lo =
                    lo.time_us * light * st.row_light[cy] * lo.analog_gain * lo.digital_gain;
                const double hr = vig.r * m_hi, hg = vig.g * m_hi, hb = vig.b * m_hi;
                const double lr = vig.r * m_lo, lg = vig.g * m_lo, lb = vig.b * m_lo;
                double *h = &st.hdr_sums[c * 4];
                // As with linear, but for two limits: nothing above the stitched range and nothing
                // clipped in the shortest exposure. The saturation sum h[3] then stays at its
                // cleared 0.
                if (agg.max[0] * hr < hdr_ratio && agg.max[1] * hg < hdr_ratio &&
                    agg.max[2] * hb < hdr_ratio && agg.max[0] * lr < 1.0 && agg.max[1] * lg < 1.0 &&
                    agg.max[2] * lb < 1.0) {
                    h[0] = agg.sum[0] * hr;
                    h[1] = agg.sum[1] * hg;
                    h[2] = agg.sum[2] * hb;
                } else {
                    each_sample([&](const raster_sample &r) {
                        // With a ratio of 16, a sample worth 20 in the longest exposure's scale is
                        // held at 16. Under equal row light it is 1.25 in the shortest, so it also
                        // counts as saturated.
                        h[0] += std::min(r.r * hr, hdr_ratio);
                        h[1] += std::min(r.g * hg, hdr_ratio);
                        h[2] += std::min(r.b * hb, hdr_ratio);
                        h[3] += (r.r * lr >= 1.0) + 2.0 * (r.g * lg >= 1.0) + (r.b * lb >= 1.0);
                    });
                }
            }
        }
    }
}

}  // namespace sim
