// The two frame slots from several threads, as a camera stack may drive them:
// one thread hands in frames alternately to the non-flash and the flash slot,
// and for each slot workers run the modules that read only that slot's frame,
// still running while the other slot takes its next frame; and a flash
// frame's AE, which works on the non-flash frame, beside that frame's AWB and
// AF. Under ThreadSanitizer any state the slots share without a lock is a
// race.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "core/frame/zo_kvo_handle.h"
#include "platform/zo_mkn.h"
#include "sim/camera_module.h"
#include "tests/support/fake_modules.h"
#include "tests/support/statistics_builder.h"
#include "zo_kvo.h"

namespace {

using zo_test::statistics_builder;

// Runs that have read their frame: each wrapped operation counts itself
// before the module's own run, after its entry point took the frame.
enum worker_id { ae_worker, af_worker, dsd_worker, scd_worker, awb_worker, worker_count };
std::array<std::atomic<int>, worker_count> g_begun{};
// While set, a counted run that has read its frame waits before the module's
// own run, as a thread the system put aside does. Relaxed, so that it orders
// nothing for ThreadSanitizer: only the library's own locking orders what the
// held run reads against what other runs write meanwhile.
std::array<std::atomic<bool>, worker_count> g_held{};

template <auto Fn, int Id>
struct counted;
template <typename R, typename... A, R (*Fn)(A...), int Id>
struct counted<Fn, Id> {
    static R run(A... a) {
        g_begun[Id].fetch_add(1);
        while (g_held[Id].load(std::memory_order_relaxed)) std::this_thread::yield();
        return Fn(a...);
    }
};

struct counted_modules {
    ae_module_ops ae{};
    af_module_ops af{};
    dsd_module_ops dsd{};
    scd_module_ops scd{};
    awb_module_ops awb{};
    counted_modules() {
        ae.run = counted<ae_default_ops.run, ae_worker>::run;
        af.run = counted<af_default_ops.run, af_worker>::run;
        dsd.run = counted<dsd_default_ops.run, dsd_worker>::run;
        scd.run = counted<scd_default_ops.run, scd_worker>::run;
        awb.run = counted<awb_default_ops.run, awb_worker>::run;
    }
};

// One thread per module; each runs its module once per frame of its slot
// when the intake thread lets it.
class worker {
public:
    worker(worker_id id, void (*run)(zo_kvo_handle *), zo_kvo_handle *h)
        : id_(id), thread_([this, run, h] {
              for (int done = 0;; ++done) {
                  while (released_.load() == done && !stop_.load()) std::this_thread::yield();
                  if (released_.load() == done) return;
                  run(h);
                  finished_.store(done + 1);
              }
          }) {}
    ~worker() {
        stop_.store(true);
        thread_.join();
    }
    // Lets the next run go and returns once it has read its frame.
    void release() {
        const int before = g_begun[id_].load();
        released_.fetch_add(1);
        while (g_begun[id_].load() == before) std::this_thread::yield();
    }
    void wait_finished() const {
        while (finished_.load() != released_.load()) std::this_thread::yield();
    }

private:
    worker_id id_;
    std::atomic<int> released_{0};
    std::atomic<int> finished_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

sensor_descriptor g_descriptor{};

// An instance of the simulated module on an 80 x 60 grid, destroyed with
// its makernote when the test ends.
struct module_instance {
    sim::camera_module module;
    decltype(module.characterization()) cmc = module.characterization();
    std::vector<uint8_t> tuning = module.tuning_file(), nvm = module.nvm();
    makernote *mkn = zo_mkn_init(0, 1u << 20, 0);
    zo_kvo_handle *handle = nullptr;

    module_instance() {
        g_descriptor = module.descriptor();
        const binary_data tuning_blob{tuning.data(), static_cast<uint32_t>(tuning.size())};
        const binary_data nvm_blob{nvm.data(), static_cast<uint32_t>(nvm.size())};
        handle = zo_kvo_init(&tuning_blob, &nvm_blob, nullptr, 80, 60, 1, cmc->data(), mkn);
    }
    ~module_instance() {
        zo_kvo_deinit(handle);
        zo_mkn_uninit(mkn);
    }
    module_instance(const module_instance &) = delete;
    module_instance &operator=(const module_instance &) = delete;
};

void run_ae(zo_kvo_handle *h) {
    ae_run_input_v1 in{};
    in.num_exposures = 1;
    in.sensor_descriptors = &g_descriptor;
    in.num_sensor_descriptors = 1;
    in.manual_convergence_time = -1.0f;
    ae_results *out = nullptr;
    zo_kvo_ae_run_v1(h, &in, &out);
}

void run_awb(zo_kvo_handle *h) {
    awb_run_input_v1 in{};
    in.manual_convergence_time = -1.0f;
    awb_results *out = nullptr;
    zo_kvo_awb_run_v1(h, &in, &out);
}

void run_af(zo_kvo_handle *h) {
    af_run_input in{};
    af_results *out = nullptr;
    zo_kvo_af_run(h, &in, &out);
}

void run_dsd(zo_kvo_handle *h) {
    const dsd_run_input in{nullptr, 0xffffffffu};
    dsd_results out = dsd_mode_none;
    zo_kvo_dsd_run(h, &in, &out);
}

void run_scd(zo_kvo_handle *h) {
    scd_results *out = nullptr;
    zo_kvo_scd_run(h, &out);
}

// A frame with faces, an AF grid and a picture that changes from frame to
// frame, so that motion, faces, lux and the scene change all have work.
void vary(statistics_builder &s, uint64_t id) {
    s.frame_id = id;
    s.timestamp = 33333 * id;
    for (uint32_t k = 0; k < s.cells[0].size(); ++k) {
        rgbs_cell &c = s.cells[0][k];
        c.gr = c.gb = uint8_t(40 + (k * 3 + id * 17) % 120);
        c.r = uint8_t(30 + (k * 5 + id * 7) % 100);
        c.b = uint8_t(20 + (k + id * 11) % 90);
    }
    s.face_records[0].left += int32_t(id % 3) - 1;
}

TEST(SlotThreads, EachSlotsRunsGoOnWhileTheOtherSlotTakesFrames) {
    counted_modules counted;
    const zo_test::replace_module<ae_module_ops> ae(&zo::module_set::ae, counted.ae);
    const zo_test::replace_module<af_module_ops> af(&zo::module_set::af, counted.af);
    const zo_test::replace_module<dsd_module_ops> dsd(&zo::module_set::dsd, counted.dsd);
    const zo_test::replace_module<scd_module_ops> scd(&zo::module_set::scd, counted.scd);

    const module_instance instance;
    zo_kvo_handle *h = instance.handle;
    ASSERT_NE(h, nullptr);

    statistics_builder plain(1, 80, 60);
    statistics_builder flashed(1, 80, 60);
    for (statistics_builder *s : {&plain, &flashed}) {
        s->set_af(16, 12, true);
        s->set_faces(2, 1);
        s->with_pa = true;
    }
    flashed.set_flash(3);

    {
        // The non-flash slot's modules, then the flash slot's: runs of a
        // flash frame that read the non-flash frame too (AE with a
        // convergence time, AWB, AF) are not among the latter.
        worker ae_thread(ae_worker, run_ae, h), af_thread(af_worker, run_af, h);
        worker dsd_thread(dsd_worker, run_dsd, h), scd_thread(scd_worker, run_scd, h);
        const std::array<std::vector<worker *>, 2> of_slot{
            std::vector<worker *>{&ae_thread, &af_thread},
            std::vector<worker *>{&dsd_thread, &scd_thread}};
        constexpr uint64_t k_frames = 40;
        for (uint64_t id = 1; id <= k_frames; ++id) {
            const uint32_t slot = id % 2 == 0 ? 1 : 0;
            statistics_builder &s = slot == 1 ? flashed : plain;
            // Intake waits only for the runs of its own slot.
            for (worker *w : of_slot[slot]) w->wait_finished();
            vary(s, id);
            const statistics_input &in = s.input();
            ASSERT_EQ(zo_kvo_statistics_set_v4(h, &in), result_ok);
            for (worker *w : of_slot[slot]) w->release();
        }
        for (const auto &workers : of_slot)
            for (worker *w : workers) w->wait_finished();
    }
    EXPECT_EQ(g_begun[ae_worker].load(), 20);
    EXPECT_EQ(g_begun[scd_worker].load(), 20);
}

// A flash frame's AE with a convergence time works on the last non-flash
// frame and leaves its facts in that frame's record, while the non-flash
// frame's AWB, which reads them, and AF may still go on: the README lets the
// flash frame in once they were called.
TEST(SlotThreads, AFlashFramesAeGoesOnBesideTheNonFlashFramesAwbAndAf) {
    counted_modules counted;
    const zo_test::replace_module<awb_module_ops> awb(&zo::module_set::awb, counted.awb);
    const zo_test::replace_module<af_module_ops> af(&zo::module_set::af, counted.af);

    const module_instance instance;
    zo_kvo_handle *h = instance.handle;
    ASSERT_NE(h, nullptr);

    statistics_builder plain(1, 80, 60);
    statistics_builder flashed(1, 80, 60);
    for (statistics_builder *s : {&plain, &flashed}) {
        s->set_af(16, 12, true);
        s->set_faces(2, 1);
        s->set_ir(16, 12);
        s->with_pa = true;
    }
    flashed.set_flash(3);

    {
        worker awb_thread(awb_worker, run_awb, h), af_thread(af_worker, run_af, h);
        constexpr uint64_t k_frames = 100;
        for (uint64_t id = 1; id <= 2 * k_frames; id += 2) {
            // Intake into the non-flash slot waits for the runs that read it.
            awb_thread.wait_finished();
            af_thread.wait_finished();
            vary(plain, id);
            ASSERT_EQ(zo_kvo_statistics_set_v4(h, &plain.input()), result_ok);
            run_ae(h);
            // Every other frame the non-flash frame's AWB and AF go on only
            // once the flash frame's AE has returned.
            const bool hold = id % 4 == 1;
            g_held[awb_worker].store(hold, std::memory_order_relaxed);
            g_held[af_worker].store(hold, std::memory_order_relaxed);
            awb_thread.release();
            af_thread.release();
            vary(flashed, id + 1);
            ASSERT_EQ(zo_kvo_statistics_set_v4(h, &flashed.input()), result_ok);
            run_ae(h);
            g_held[awb_worker].store(false, std::memory_order_relaxed);
            g_held[af_worker].store(false, std::memory_order_relaxed);
        }
        awb_thread.wait_finished();
        af_thread.wait_finished();
    }
    EXPECT_EQ(g_begun[awb_worker].load(), 100);
}

}  // namespace
