// Component labelling of the object mask in one raster pass with at most 19
// provisional labels, then the equivalences resolved into final labels and
// the largest component kept.
#include <array>

#include "analysis/dsd_detectors.h"

namespace {

constexpr uint32_t labels_max = 19;
// Labels index the tables directly as 1 to 19; slot 0 stands for cells without a label.
constexpr uint32_t table = labels_max + 1;

struct labelling {
    std::array<std::array<uint8_t, table>, table> equivalent{};
    std::array<uint32_t, table> cells{};
    uint32_t next = 1;  // next free provisional label
};

// Border rows and columns keep label 0, so the four neighbours read for an inner cell lie inside
// the grid. Diagonals are among them, so cells touching at a corner count as joined.
labelling label_raster(const uint8_t *mask, uint8_t *labels, int32_t rows, int32_t cols) {
    labelling l;
    const int64_t n = int64_t{rows} * cols;
    // Border labels are read as neighbours, and dsd_largest_object uses each entry as an index
    // into final_label, so no stale value may remain.
    for (int64_t i = 0; i < n; ++i) labels[i] = 0;
    for (int32_t r = 1; r < rows - 1; ++r)
        for (int32_t c = 1; c < cols - 1; ++c) {
            const int64_t i = int64_t{r} * cols + c;
            // Once label 19 is given, next is 20 and the cells after it keep label 0.
            if (!mask[i] || l.next > labels_max) continue;
            // Left, upper left, upper, upper right.
            const int64_t neighbours[4] = {i - 1, i - cols - 1, i - cols, i - cols + 1};
            uint32_t smallest = 0;
            // Where the arms of a U meet, the left neighbour may hold 1 and the upper right 2: the
            // cell takes 1 and the pair is marked both ways.
            for (const int64_t at : neighbours) {
                const uint32_t other = labels[at];
                if (!other) continue;
                // Only labels already given are made equivalent: the next
                // free label may yet go to another component.
                if (smallest && other != smallest)
                    l.equivalent[other][smallest] = l.equivalent[smallest][other] = 1;
                if (!smallest || other < smallest) smallest = other;
            }
            if (!smallest) smallest = l.next++;
            labels[i] = static_cast<uint8_t>(smallest);
            ++l.cells[smallest];
        }
    return l;
}

}  // namespace

std::optional<uint32_t> dsd_largest_object(uint8_t *object_mask, uint8_t *labels, int32_t rows,
                                           int32_t cols) {
    const labelling l = label_raster(object_mask, labels, rows, cols);
    const uint32_t provisional = l.next - 1;
    if (provisional == 0) return std::nullopt;
    // A single label needs no resolving, and the mask stays as it came.
    if (provisional == 1) return l.cells[1];

    std::array<uint8_t, table> final_label{};
    std::array<uint32_t, table> final_cells{};
    uint8_t highest = 0;
    for (uint32_t a = 1; a <= provisional; ++a) {
        if (!l.cells[a]) continue;
        if (!final_label[a]) {
            final_label[a] = ++highest;
            final_cells[highest] += l.cells[a];
        }
        for (uint32_t b = a + 1; b <= provisional; ++b) {
            if (!l.equivalent[a][b]) continue;
            const uint8_t fa = final_label[a], fb = final_label[b];
            // With 5 cells under label 1 and 3 under its equivalent 2, both get final label 1 and
            // final_cells[1] becomes 8.
            if (!fb) {
                final_label[b] = fa;
                final_cells[fa] += l.cells[b];
            } else if (fb > fa) {
                final_label[b] = fa;
                final_cells[fa] += l.cells[b];
                final_cells[fb] = 0;
            } else if (fb < fa) {
                // Labels 1 and 2 may meet only through 3: 3 already has final label 1 when 2, just
                // given final label 2, reaches it. Label 2 then moves to 1 with its cells, and
                // final_cells[2] drops to 0 so they are not counted twice.
                final_label[a] = fb;
                final_cells[fb] += l.cells[a];
                final_cells[fa] = 0;
            }
        }
    }
    const int64_t n = int64_t{rows} * cols;
    for (int64_t i = 0; i < n; ++i) labels[i] = final_label[labels[i]];
    if (highest == 1) return final_cells[1];

    uint8_t largest = 1;
    // On a tie the lower final label is kept.
    for (uint8_t f = 2; f <= highest; ++f)
        if (final_cells[f] > final_cells[largest]) largest = f;
    for (int64_t i = 0; i < n; ++i) object_mask[i] = labels[i] == largest ? 1 : 0;
    return final_cells[largest];
}
