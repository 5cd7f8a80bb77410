#!/bin/sh
# Instructions a frame and heap an instance holds, counted under callgrind.
# Two runs of the office scene of different lengths; the entry points'
# inclusive instruction counts are differenced, so that creation, warm-up and
# the simulator's own rendering drop out.
#   tools/frame_work.sh BUILD_DIR [WxH] [FRAMES_SHORT] [FRAMES_LONG]
set -eu
build=${1:?build directory}
grid=${2:-80x60}
short=${3:-40}
long=${4:-140}
exe="$build/tools/zo_kvo_frame_work"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The entry points a camera stack calls every frame.
entries='zo_kvo_sensor_events_set_v1 zo_kvo_statistics_set_v4 zo_kvo_ae_run_v1 zo_kvo_ae_get_debug_info zo_kvo_awb_run_v1 zo_kvo_af_run zo_kvo_gbce_run zo_kvo_pa_run_v1 zo_kvo_sa_run_v2 zo_kvo_dsd_run zo_kvo_scd_run zo_kvo_get_kvod_data'
count() {
    valgrind --tool=callgrind --callgrind-out-file="$out/cg.$1" "$exe" --grid "$grid" --frames "$1" \
        >"$out/run.$1" 2>/dev/null
    callgrind_annotate --inclusive=yes --threshold=100 "$out/cg.$1" 2>/dev/null |
        awk -v names="$entries" 'BEGIN { n = split(names, e, " "); for (i = 1; i <= n; ++i) want[e[i]] = 1 }
            { gsub(",", "", $1); if (!match($0, /:[A-Za-z0-9_]+ \[/)) next;
              f = substr($0, RSTART + 1, RLENGTH - 3);
              if (f in want && !(f in seen)) { seen[f] = 1; sum += $1 } }
            END { printf "%.0f\n", sum }'
}
a=$(count "$short")
b=$(count "$long")
echo "grid $grid: $(grep heap "$out/run.$short")"
echo "grid $grid: instructions a frame: $(( (b - a) / (long - short) ))"
