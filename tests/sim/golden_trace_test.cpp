// The simulator's default run (every preset for its own length, seed 1, as
// zo_kvo_sim runs it) against a recorded trace: every module's per-frame
// outputs must stay the same bit for bit, so that a change meant to move no
// result (a split, a rename, a faster kernel) shows it moved none.
//
// The trace (tests/sim/golden/default_run.txt) holds, per preset and module, a
// hash of each output field over the run and a short hash of each frame's
// outputs; a mismatch names the preset, the module, the first frame that
// differs, the fields that moved and their values now.
//
// A change that moves results on purpose regenerates the trace in the commit
// that makes it, and that commit says which outputs moved and why:
//
//     ZO_KVO_GOLDEN_WRITE=1 build/default/tests/test_sim --gtest_filter='GoldenTrace.*'
//
// ZO_KVO_GOLDEN_DUMP=DIR writes every field of every frame as text into
// DIR/<preset>.txt, for a field-by-field diff of two builds.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/loop.h"
#include "sim/presets.h"

namespace {

const char *golden_path() {
    return ZO_KVO_GOLDEN_DIR "/default_run.txt";
}

// One module's outputs on one frame, field by field, as text that keeps
// every bit (floats in hexadecimal).
class fields {
public:
    void add(const char *name, double v) {
        char text[64];
        std::snprintf(text, sizeof text, "%a", v);
        put(name, text);
    }
    void add(const char *name, float v) { add(name, static_cast<double>(v)); }
    void add(const char *name, int64_t v) { put(name, std::to_string(v)); }
    void add(const char *name, uint64_t v) { put(name, std::to_string(v)); }
    void add(const char *name, int32_t v) { add(name, static_cast<int64_t>(v)); }
    void add(const char *name, uint32_t v) { add(name, static_cast<uint64_t>(v)); }
    void add(const char *name, uint16_t v) { add(name, static_cast<uint64_t>(v)); }
    void add(const char *name, uint8_t v) { add(name, static_cast<uint64_t>(v)); }
    void add(const char *name, bool v) { put(name, v ? "1" : "0"); }
    template <size_t N, typename T>
    void add(const char *name, const std::array<T, N> &v) {
        for (size_t i = 0; i < N; ++i)
            add((std::string(name) + "[" + std::to_string(i) + "]").c_str(), v[i]);
    }

    std::vector<std::pair<std::string, std::string>> list;

private:
    void put(const char *name, std::string value) { list.emplace_back(name, std::move(value)); }
};

uint64_t fnv1a(uint64_t h, const std::string &text) {
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h ^ 0xff;  // a separator, so that "ab","c" and "a","bc" differ
}
constexpr uint64_t fnv_start = 0xcbf29ce484222325ull;

template <typename T, typename F>
void module_fields(fields &out, const sim::module_output<T> &m, F values) {
    out.add("rc", static_cast<int32_t>(m.rc));
    out.add("present", m.value.has_value());
    if (m.value) values(out, *m.value);
}

// The modules and what each returned, in a fixed order.
using module_reader = void (*)(fields &, const sim::frame_record &);
const std::vector<std::pair<const char *, module_reader>> &modules() {
    static const std::vector<std::pair<const char *, module_reader>> list = {
        {"intake",
         [](fields &o, const sim::frame_record &f) {
             o.add("rc", static_cast<int32_t>(f.statistics));
         }},
        {"ae",
         [](fields &o, const sim::frame_record &f) {
             module_fields(o, f.ae, [](fields &p, const sim::ae_sample &a) {
                 p.add("exposure_time_us", a.exposure_time_us);
                 p.add("analog_gain", a.analog_gain);
                 p.add("digital_gain", a.digital_gain);
                 p.add("exposure_count", a.exposure_count);
                 p.add("converged", a.converged);
                 p.add("distance_ev", a.distance_ev);
                 p.add("lux", a.lux);
                 p.add("flicker_mode", a.flicker_mode);
                 p.add("flash_status", a.flash_status);
                 p.add("flash_power", a.flash_power);
                 p.add("iris_command", a.iris_command);
                 p.add("iris_position", a.iris_position);
                 p.add("plan_totals", a.plan_totals);
                 p.add("plan_converged", a.plan_converged);
                 p.add("plan_distance_ev", a.plan_distance_ev);
             });
         }},
        {"awb",
         [](fields &o, const sim::frame_record &f) {
             module_fields(o, f.awb, [](fields &p, const sim::awb_sample &a) {
                 p.add("accurate_r_g", a.accurate_r_g);
                 p.add("accurate_b_g", a.accurate_b_g);
                 p.add("final_r_g", a.final_r_g);
                 p.add("final_b_g", a.final_b_g);
                 p.add("cct", a.cct);
                 p.add("distance", a.distance);
             });
         }},
        {"af",
         [](fields &o, const sim::frame_record &f) {
             module_fields(o, f.af, [](fields &p, const sim::af_sample &a) {
                 p.add("status", a.status);
                 p.add("focus_distance_mm", a.focus_distance_mm);
                 p.add("next_lens_position", a.next_lens_position);
                 p.add("lens_action", a.lens_action);
                 p.add("final_position_reached", a.final_position_reached);
             });
         }},
        {"tone",
         [](fields &o, const sim::frame_record &f) {
             module_fields(o, f.tone, [](fields &p, const sim::tone_sample &t) {
                 p.add("gamma_lut_size", t.gamma_lut_size);
                 p.add("tone_map_lut_size", t.tone_map_lut_size);
                 p.add("gamma_mid", t.gamma_mid);
                 p.add("tone_map_size", static_cast<uint64_t>(t.tone_map.size()));
                 // One field for the whole map: its levels in order.
                 std::string map;
                 for (float v : t.tone_map) {
                     char text[32];
                     std::snprintf(text, sizeof text, "%a,", static_cast<double>(v));
                     map += text;
                 }
                 p.list.emplace_back("tone_map", map);
             });
         }},
        {"pa",
         [](fields &o, const sim::frame_record &f) {
             module_fields(o, f.pa, [](fields &p, const sim::pa_sample &a) {
                 p.add("color_gains", a.color_gains);
                 p.add("ccm", a.ccm);
                 p.add("saturation_factor", a.saturation_factor);
             });
         }},
        {"sa",
         [](fields &o, const sim::frame_record &f) {
             module_fields(o, f.sa, [](fields &p, const sim::sa_sample &a) {
                 p.add("updated", a.updated);
                 p.add("width", a.width);
                 p.add("height", a.height);
                 p.add("luma_shading_strength", a.luma_shading_strength);
             });
         }},
        {"dsd",
         [](fields &o, const sim::frame_record &f) {
             module_fields(o, f.dsd, [](fields &p, int32_t mode) { p.add("scene_mode", mode); });
         }},
        {"scd",
         [](fields &o, const sim::frame_record &f) {
             module_fields(o, f.scd, [](fields &p, const scd_results &s) {
                 p.add("raw_score", s.raw_score);
                 p.add("smoothed_score", s.smoothed_score);
                 p.add("ssim", s.ssim);
                 p.add("mean_abs_diff", s.mean_abs_diff);
             });
         }},
        {"toolbox",
         [](fields &o, const sim::frame_record &f) {
             o.add("present", f.toolbox.has_value());
             if (!f.toolbox) return;
             const sim::toolbox_sample &t = *f.toolbox;
             o.add("lux", t.lux);
             o.add("filtered_lux", t.filtered_lux);
             o.add("low_light", t.low_light);
             o.add("motion_luminance", t.motion_luminance);
             o.add("filtered_motion_luminance", t.filtered_motion_luminance);
             o.add("motion_contrast", t.motion_contrast);
         }},
    };
    return list;
}

// One module's trace over a run: a hash per field over every frame (fields
// in the order they first appear) and a short hash per frame.
struct module_trace {
    std::vector<std::string> field_order;
    std::map<std::string, uint64_t> field_hash;
    std::vector<uint16_t> frame_hash;
};

struct preset_trace {
    int frames = 0;
    bool created = false;
    std::vector<module_trace> modules;
    std::vector<std::vector<fields>> values;  // [module][frame]
};

preset_trace trace(const sim::preset_info &p) {
    const sim::run r = sim::run_loop(sim::preset(p.name), p.frames, 1,
                                     p.dc_iris ? sim::dc_iris_options() : sim::loop_options{});
    preset_trace t;
    t.frames = static_cast<int>(r.size());
    t.created = r.created;
    t.modules.resize(modules().size());
    t.values.resize(modules().size());
    for (size_t m = 0; m < modules().size(); ++m) {
        module_trace &mt = t.modules[m];
        for (const sim::frame_record &f : r.frames) {
            fields values;
            modules()[m].second(values, f);
            uint64_t frame = fnv_start;
            for (const auto &[name, value] : values.list) {
                auto it = mt.field_hash.find(name);
                if (it == mt.field_hash.end()) {
                    mt.field_order.push_back(name);
                    it = mt.field_hash.emplace(name, fnv_start).first;
                }
                // A field absent on some frames still hashes where it sits.
                it->second = fnv1a(fnv1a(it->second, std::to_string(f.frame)), value);
                frame = fnv1a(fnv1a(frame, name), value);
            }
            mt.frame_hash.push_back(
                static_cast<uint16_t>(frame ^ (frame >> 16) ^ (frame >> 32) ^ (frame >> 48)));
            t.values[m].push_back(std::move(values));
        }
    }
    return t;
}

std::string hex16(uint64_t v) {
    char text[20];
    std::snprintf(text, sizeof text, "%016" PRIx64, v);
    return text;
}

// The trace file: "<preset> <module> frames <n> <4 hex digits per frame>"
// and "<preset> <module> field <name> <16 hex digits>" lines.
std::string format(const std::vector<std::pair<std::string, preset_trace>> &traces) {
    std::string out =
        "# zo_kvo golden trace of the simulator's default run; regenerate with\n"
        "# ZO_KVO_GOLDEN_WRITE=1 (tests/sim/golden_trace_test.cpp)\n";
    for (const auto &[preset, t] : traces) {
        out += preset + " created " + (t.created ? "1" : "0") + "\n";
        for (size_t m = 0; m < t.modules.size(); ++m) {
            const module_trace &mt = t.modules[m];
            const std::string head = preset + " " + modules()[m].first;
            out += head + " frames " + std::to_string(mt.frame_hash.size()) + " ";
            for (uint16_t h : mt.frame_hash) {
                char text[8];
                std::snprintf(text, sizeof text, "%04x", h);
                out += text;
            }
            out += "\n";
            for (const std::string &name : mt.field_order)
                out += head + " field " + name + " " + hex16(mt.field_hash.at(name)) + "\n";
        }
    }
    return out;
}

std::map<std::string, std::string> lines_by_key(const std::string &text) {
    // Key: everything before the last space-separated word.
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t cut = line.rfind(' ');
        if (cut == std::string::npos) continue;
        out[line.substr(0, cut)] = line.substr(cut + 1);
    }
    return out;
}

void dump(const std::string &dir, const std::string &preset, const preset_trace &t) {
    std::ofstream out(dir + "/" + preset + ".txt", std::ios::trunc);
    for (int f = 0; f < t.frames; ++f)
        for (size_t m = 0; m < t.modules.size(); ++m)
            for (const auto &[name, value] : t.values[m][f].list)
                out << f << ' ' << modules()[m].first << ' ' << name << ' ' << value << '\n';
}

TEST(GoldenTrace, DefaultRunMatchesTheRecordedTraceBitForBit) {
    std::vector<std::pair<std::string, preset_trace>> traces;
    const char *dump_dir = std::getenv("ZO_KVO_GOLDEN_DUMP");
    for (const sim::preset_info &p : sim::presets()) {
        traces.emplace_back(p.name, trace(p));
        if (dump_dir && *dump_dir) dump(dump_dir, p.name, traces.back().second);
    }
    const std::string now = format(traces);

    const char *write = std::getenv("ZO_KVO_GOLDEN_WRITE");
    if (write && std::strcmp(write, "1") == 0) {
        std::ofstream out(golden_path(), std::ios::binary | std::ios::trunc);
        out << now;
        ASSERT_TRUE(out.flush()) << "cannot write " << golden_path();
        GTEST_SKIP() << "wrote " << golden_path();
    }

    std::ifstream in(golden_path(), std::ios::binary);
    ASSERT_TRUE(in) << "no trace at " << golden_path();
    std::stringstream recorded_text;
    recorded_text << in.rdbuf();
    if (recorded_text.str() == now) return;

    // Say where the run left the trace: per module the first frame that
    // differs, the fields that moved and what they hold there now.
    const std::map<std::string, std::string> recorded = lines_by_key(recorded_text.str());
    int reported = 0;
    for (const auto &[preset, t] : traces) {
        const auto created = recorded.find(preset + " created");
        if (created == recorded.end()) {
            ADD_FAILURE() << preset << ": not in the recorded trace";
            continue;
        }
        EXPECT_EQ(created->second, t.created ? "1" : "0") << preset << ": instance creation";
        for (size_t m = 0; m < t.modules.size(); ++m) {
            const module_trace &mt = t.modules[m];
            const std::string head = preset + " " + modules()[m].first;
            const auto frames =
                recorded.find(head + " frames " + std::to_string(mt.frame_hash.size()));
            std::string moved;
            for (const std::string &name : mt.field_order) {
                const auto it = recorded.find(head + " field " + name);
                if (it == recorded.end() || it->second != hex16(mt.field_hash.at(name)))
                    moved += " " + name;
            }
            int first = -1;
            if (frames == recorded.end()) {
                first = 0;
            } else {
                for (size_t f = 0; f < mt.frame_hash.size() && first < 0; ++f) {
                    char text[8];
                    std::snprintf(text, sizeof text, "%04x", mt.frame_hash[f]);
                    if (frames->second.size() < 4 * f + 4 ||
                        frames->second.compare(4 * f, 4, text) != 0)
                        first = static_cast<int>(f);
                }
            }
            if (moved.empty() && first < 0) continue;
            std::ostringstream message;
            message << head << ": first differs at frame " << first << "; fields moved:" << moved;
            if (first >= 0 && reported < 20) {
                message << "\n  now at frame " << first << ":";
                for (const auto &[name, value] : t.values[m][first].list)
                    message << " " << name << "=" << value;
            }
            ++reported;
            ADD_FAILURE() << message.str();
        }
    }
    if (reported == 0) ADD_FAILURE() << "the trace file differs from the run in its layout";
}

}  // namespace
