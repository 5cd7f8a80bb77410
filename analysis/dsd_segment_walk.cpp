// The grow walk of the segmentation. It goes down one column run at a time
// from the top-left cell and grows a region from the top: a cell joins when it
// is bright, or when it resembles the cell above it in brightness and is flat
// in the AF response (compared with its neighbours now and with itself in the
// previous segmentation). Cells to the left that were never visited are
// reached by jumping left, with the column left behind kept on a resume stack.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "analysis/dsd_detectors.h"
#include "toolkit/saturating_cast.h"

namespace {

enum : int32_t { unvisited = 0, remaining = 1, grown = 2 };

constexpr int32_t dark_luma_max = 50;
constexpr int32_t bright_luma = 92;
constexpr int32_t dark_af_range = 500;

struct cell {
    uint32_t row;
    uint32_t col;
};

// How much more AF response a bright cell of each luma may hold: the power
// depends on the luma alone, so it is taken once per process, not per cell.
float growth(int32_t p) {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int32_t v = 0; v < 256; ++v)
            t[size_t(v)] = std::pow(static_cast<float>(v - dark_luma_max) / 400.0f + 1.0f, 6.0f);
        return t;
    }();
    return table[size_t(p)];
}

class walk {
public:
    walk(const dsd_walk_input &in, int32_t *labels) : in_(in), labels_(labels) {}

    dsd_walk_result run() {
        const uint32_t cap = dsd_walk_visit_cap(in_.rows, in_.cols);
        dsd_walk_result result{0, 0, true};
        if (in_.rows == 0 || in_.cols == 0) return result;
        std::optional<cell> next = cell{0, 0};
        while (next) {
            if (result.visits == cap) {
                result.finished = false;
                break;
            }
            ++result.visits;
            last_visit_ = *next;
            next = visit(*next);
            if (!next) next = end_of_run();
        }
        result.deepest_stack = deepest_;
        return result;
    }

private:
    size_t at(uint32_t row, uint32_t col) const { return size_t{row} * in_.cols + col; }
    int32_t &label(uint32_t row, uint32_t col) { return labels_[at(row, col)]; }
    bool last_row(uint32_t row) const { return row + 1 == in_.rows; }
    bool last_col(uint32_t col) const { return col + 1 == in_.cols; }

    // Visits a cell; the next cell of the run, or nothing at its end.
    std::optional<cell> visit(cell c) {
        const auto [j, k] = c;
        const int32_t p = in_.luma[at(j, k)];
        const int32_t reference = in_.bright_top ? bright_luma : j > 0 ? in_.luma[at(j - 1, k)] : p;
        label(j, k) = remaining;
        int64_t q = in_.base_threshold;
        int64_t r = dark_af_range;
        bool joins;
        if (p <= dark_luma_max) {
            joins = resembles(c, p, reference, q, r);
        } else {
            const float v = growth(p);
            q = zo::saturating_trunc<int32_t>(static_cast<float>(in_.base_threshold) * v);
            r = zo::saturating_trunc<int32_t>(500.0f * v);
            tolerance_ = zo::saturating_trunc<int32_t>(static_cast<float>(p) / 50.0f * 20.0f);
            joins = (p > bright_luma && reference > dark_luma_max) ||
                    (p <= bright_luma && reference > bright_luma) ||
                    resembles(c, p, reference, q, r);
        }
        if (!joins) return stays_remaining(c);
        grow(c);
        return continue_down(c);
    }

    // The luma test, then the AF test against the previous segmentation and
    // the neighbours.
    bool resembles(cell c, int32_t p, int32_t reference, int64_t q, int64_t r) const {
        if (std::abs(p - reference) >= tolerance_) return false;
        const auto [j, k] = c;
        const size_t i = at(j, k);
        const int64_t m = in_.af[i];
        const int64_t previous = in_.previous_af[i];
        const bool was_grown = in_.previous_labels[i] == grown;
        const bool flat = m < q + 2 * r || (was_grown && m < q + 3 * r && llabs(m - previous) < r);
        if (!flat) return false;
        if (j == 0) return true;
        auto like = [&](size_t n) {
            const int64_t now = llabs(m - in_.af[n]);
            return now < r ||
                   (was_grown && now + llabs(previous - in_.previous_af[n]) < ((5 * r) >> 1));
        };
        if (labels_[at(j - 1, k)] == grown && like(at(j - 1, k))) return true;
        if (k > 0 && labels_[at(j, k - 1)] == grown && like(at(j, k - 1))) return true;
        return !last_col(k) && like(at(j, k + 1));
    }

    // Labels the cell grown and closes the gaps it bridges above or to the left.
    void grow(cell c) {
        const auto [j, k] = c;
        label(j, k) = grown;
        if (j > 0 && label(j - 1, k) == remaining) {
            for (uint32_t row = j; row-- > 0;) {
                const bool left = k == 0 || label(row, k - 1) == grown;
                const bool right = last_col(k) || label(row, k + 1) == grown;
                if (!left || !right || label(row, k) != remaining) break;
                label(row, k) = grown;
            }
        } else if (k > 0 && label(j, k - 1) == remaining) {
            for (uint32_t col = k; col-- > 0;) {
                const bool above = j == 0 || label(j - 1, col) == grown;
                const bool below = last_row(j) || label(j + 1, col) == grown;
                if (!above || !below || label(j, col) != remaining) break;
                label(j, col) = grown;
            }
        }
    }

    std::optional<cell> continue_down(cell c) {
        const auto [j, k] = c;
        if (k > 0 && label(j, k - 1) == unvisited) return jump_left(c);
        if (last_row(j)) return std::nullopt;
        return cell{j + 1, k};
    }

    std::optional<cell> stays_remaining(cell c) {
        const auto [j, k] = c;
        if (k == 0) return std::nullopt;
        const bool left_grown = label(j, k - 1) == grown;
        // A grown top cell whose only support was this one falls back.
        if (j == 0 && in_.rows > 1 && left_grown && (k == 1 || label(0, k - 2) == remaining) &&
            label(1, k - 1) == remaining)
            label(0, k - 1) = remaining;
        if (left_grown && !last_row(j)) return cell{j + 1, k};
        return std::nullopt;
    }

    // Enters the unvisited column to the left at its highest unvisited cell.
    cell jump_left(cell c) {
        const uint32_t col = c.col - 1;
        uint32_t row = c.row;
        while (row > 0 && label(row - 1, col) == unvisited) {
            --row;
            climbed_ = true;
        }
        // Each entry's column is left of the one below it, so the stack never
        // holds more than one entry per column.
        if (!climbed_ && depth_ < stack_.size()) {
            stack_[depth_++] = c;
            deepest_ = std::max(deepest_, depth_);
        }
        return {row, col};
    }

    std::optional<cell> end_of_run() {
        climbed_ = false;
        for (uint32_t e = depth_; e-- > 0;) {
            if (last_row(stack_[e].row)) continue;
            const cell resume = stack_[e];
            depth_ = e;
            return cell{resume.row + 1, resume.col};
        }
        const uint32_t col = (depth_ > 0 ? stack_[0].col : last_visit_.col) + 1;
        depth_ = 0;
        if (col >= in_.cols) return std::nullopt;
        return cell{0, col};
    }

    const dsd_walk_input &in_;
    int32_t *labels_;
    int32_t tolerance_ = 20;
    bool climbed_ = false;
    std::array<cell, dsd_down_cols_max> stack_{};
    uint32_t depth_ = 0;
    uint32_t deepest_ = 0;
    cell last_visit_{0, 0};
};

}  // namespace

uint32_t dsd_walk_visit_cap(uint32_t rows, uint32_t cols) {
    return (rows * cols + 1) * (dsd_down_cols_max + cols + 1) * (rows + 1);
}

dsd_walk_result dsd_segment_walk(const dsd_walk_input &in, int32_t *labels) {
    if (in.cols > dsd_down_cols_max || in.rows > dsd_down_rows_max) return {0, 0, false};
    return walk(in, labels).run();
}
