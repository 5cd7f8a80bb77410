/*
 * Runs each frame as a new generation: run_frame raises the number and wakes the workers, and each
 * runs its job once when the number differs from the last it saw. One mutex guards the counters
 * and flags, and one condition variable carries the signals both ways.
 */
#include "sim/module_threads.h"

namespace sim {

module_threads::module_threads(job ae, job awb, job af, void *context)
    : jobs_{ae, awb, af}, context_(context) {
    for (int i = 0; i < job_count; ++i) threads_[i] = std::thread(&module_threads::work, this, i);
}

module_threads::~module_threads() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread &t : threads_) t.join();
}

void module_threads::run_frame() {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_ = 0;
    // Cleared under the same lock as the new generation, or AWB could start on the flag left by
    // the previous frame.
    ae_finished_ = false;
    ++generation_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return finished_ == job_count; });
}

void module_threads::work(int index) {
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] {
                return stopping_ || (generation_ != seen && (index != awb_index || ae_finished_));
            });
            if (stopping_) return;
            seen = generation_;
        }
        jobs_[index](context_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (index == ae_index) ae_finished_ = true;
            ++finished_;
        }
        changed_.notify_all();
    }
}

}  // namespace sim
