// The face analysis of one 80 x 60 exposure with three faces, and of a whole
// 200 x 200 grid taken by one face: the HSV conversion, the skin fills and
// the masked histograms. Intake of each new frame is outside the timing.
#include <benchmark/benchmark.h>

#include "analysis/atbx_state.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/face_grid.h"
#include "tests/support/statistics_builder.h"

namespace {

struct face_scene {
    zo_test::toolbox t;
    atbx_state *atbx;
    zo_test::statistics_builder s;
    face_scene(uint16_t w, uint16_t h, const std::vector<zo_test::cell_rect> &faces)
        : atbx(t.create(w, h, 1)), s(1, w, h) {
        zo_test::painted_grid grid{w, h, s.cells[0]};
        grid.fill({0, 0, w, h}, {70, 60, 110, 70, 0});
        s.set_faces(0, 0);
        for (const zo_test::cell_rect &r : faces) s.face_records.push_back(grid.face(r));
        s.faces.num_faces = int32_t(s.face_records.size());
        atbx_register_precentile(atbx, percentile_slot_face, 0.5f);
    }
};

void run(benchmark::State &state, face_scene &scene) {
    for (auto _ : state) {
        state.PauseTiming();
        ++scene.s.frame_id;
        atbx_frame *frame = scene.s.take_into(scene.atbx);
        state.ResumeTiming();
        benchmark::DoNotOptimize(atbx_analyze_faces(frame, 0));
    }
}

void BM_FaceAnalysisThreeFaces(benchmark::State &state) {
    face_scene scene(80, 60, {{5, 10, 21, 34}, {30, 8, 50, 38}, {58, 20, 72, 40}});
    run(state, scene);
}
BENCHMARK(BM_FaceAnalysisThreeFaces);

void BM_FaceAnalysisWholeGridFace(benchmark::State &state) {
    face_scene scene(200, 200, {{0, 0, 200, 200}});
    run(state, scene);
}
BENCHMARK(BM_FaceAnalysisWholeGridFace);

}  // namespace
