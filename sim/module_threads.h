// Three threads that run a frame's AE, AWB and AF the way a camera stack
// does: each module from a thread of its own, over the frame's shared
// analyses. AWB starts only once AE has finished, since it reads the facts AE
// leaves in the frame; AF runs beside both. The threads live as long as the
// object, so a frame starts none and allocates nothing.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace sim {

class module_threads {
public:
    using job = void (*)(void *context);

    module_threads(job ae, job awb, job af, void *context);
    ~module_threads();
    module_threads(const module_threads &) = delete;
    module_threads &operator=(const module_threads &) = delete;

    // Runs the three jobs once and returns when all have finished.
    void run_frame();

private:
    enum : int { ae_index, awb_index, af_index, job_count };
    void work(int index);

    std::array<job, job_count> jobs_;
    void *context_;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t generation_ = 0;
    int finished_ = 0;
    bool ae_finished_ = false;
    bool stopping_ = false;
    std::array<std::thread, job_count> threads_;
};

}  // namespace sim
