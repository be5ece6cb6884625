#!/usr/bin/env bash
# Measures the whole player (all four panels) while it plays under Xvfb, paced
# in real time by a dummy-driver JACK server reached through ALSA's jack plugin
# (no sound card needed):
#
#   bench/player.sh cpu [BUILD_DIR] [SECONDS]
#       CPU time per second of audio, beside `ffplay -showmode waves` playing
#       the same file in a window of the same size (775 x 460), in one run.
#   bench/player.sh work [BUILD_DIR] [SECONDS]
#       the program's own work per pass (reading the source, filtering,
#       analysing, updating the panels), timed on the main thread's CPU clock
#       (SONDREL_PASS_TIMES): CPU s per s of audio, median, 99th percentile and
#       maximum of one pass; and the same for building and issuing the drawing.
#   bench/player.sh perf [BUILD_DIR] [SECONDS]
#       where the whole process spends its CPU time, by library (perf).
#   bench/player.sh allocations [BUILD_DIR] [SECONDS]
#       heap allocations under heaptrack, with the key precomputation off and
#       on: how many there were per second of playback, and the call sites
#       that allocate again and again.
#   bench/player.sh start [BUILD_DIR]
#       with the key precomputation on, the time from dropping a 5-minute FLAC
#       on the idle window to its first sound leaving the program.
#
# BUILD_DIR defaults to build, SECONDS (of audio per run) to 30.
set -euo pipefail
mode=${1:-cpu}
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${2:-$src/build}" && pwd)
seconds=${3:-30}
case "$mode" in cpu|work|perf|allocations|start) ;; *) echo "usage: $0 cpu|work|perf|allocations|start [BUILD_DIR] [SECONDS]" >&2; exit 2 ;; esac
[ -x "$build/app/sondrel" ] || { echo "no $build/app/sondrel: build first" >&2; exit 1; }
[ -f "$build/app/demo.wav" ] || { echo "no $build/app/demo.wav: build first" >&2; exit 1; }

tmp=$(mktemp -d /tmp/sondrel-cpu-XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    done
    rm -rf "$tmp"
}
trap cleanup EXIT

# A display below :10, where X clients use shared memory with the server.
display=
for n in 9 8 7 6 5 4 3 2 1; do
    if [ ! -e /tmp/.X$n-lock ] && [ ! -e /tmp/.X11-unix/X$n ]; then display=:$n; break; fi
done
[ -n "$display" ] || { echo "no free display below :10" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x1024x24 -noreset -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
server="sondrel-cpu-$$"
jackd -n "$server" -r -d dummy -r 44100 -p 512 -P 2 -C 0 >"$tmp/jackd.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    xdpyinfo -display "$display" >/dev/null 2>&1 &&
        JACK_DEFAULT_SERVER="$server" JACK_NO_START_SERVER=1 jack_lsp >/dev/null 2>&1 && break
    sleep 0.1
done

mkdir -p "$tmp/home" "$tmp/run" "$tmp/player"
chmod 700 "$tmp/run"
# The start mode also copies every played byte to a file, to see the first sound leave.
jack_pcm='{
        type plug
        slave.pcm {
            type jack
            playback_ports { 0 system:playback_1 1 system:playback_2 }
        }
    }'
if [ "$mode" = start ]; then
    printf 'pcm.!default {\n    type file\n    file "%s"\n    format "raw"\n    slave.pcm %s\n}\n' \
        "$tmp/played.raw" "$jack_pcm" >"$tmp/home/.asoundrc"
else
    printf 'pcm.!default %s\n' "$jack_pcm" >"$tmp/home/.asoundrc"
fi
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" DISPLAY="$display"
export JACK_DEFAULT_SERVER="$server" JACK_NO_START_SERVER=1 SDL_AUDIODRIVER=alsa

# The demo, repeated to outlast the measurement.
loops=$(( seconds / 20 + 1 ))
ffmpeg -v error -y -stream_loop "$loops" -i "$build/app/demo.wav" -c copy "$tmp/audio.wav"
# The player reads settings.ini beside itself: a private copy keeps the defaults.
cp "$build/app/sondrel" "$tmp/player/sondrel"

# precompute on|off: the player's key analysis for the next run.
precompute() {
    if [ "$1" = on ]; then
        printf '[TFTAVRIN]\r\nPreCompute = true;\r\n' >"$tmp/player/settings.ini"
    else
        rm -f "$tmp/player/settings.ini"
    fi
}

# wait_window: prints the player's window id once it shows.
wait_window() {
    local id=
    for _ in $(seq 300); do
        id=$(xdotool search --class '^DERuv98$' 2>/dev/null | head -n 1) && [ -n "$id" ] && break
        sleep 0.1
    done
    [ -n "$id" ] || { echo "the window did not show" >&2; return 1; }
    echo "$id"
}

# close_window ID PID: closes the window as a user does, with its close button, so that the
# program ends normally, and waits for it.
close_window() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + WIDTH - 25)) $((Y + 15)) mousedown 1 sleep 0.2 mouseup 1
    wait "$2" 2>/dev/null || true
}

# cpu_per_second NAME COMMAND...: runs the command for $seconds and prints its
# user + system CPU time divided by the wall time it played.
cpu_per_second() {
    local name=$1; shift
    "$@" >"$tmp/$name.log" 2>&1 &
    local pid=$!
    pids+=("$pid")
    sleep 2 # start-up is not playback
    local t0 c0 t1 c1
    t0=$(date +%s.%N); c0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    sleep "$seconds"
    t1=$(date +%s.%N)
    if ! c1=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null); then
        echo "$name ended early:" >&2; cat "$tmp/$name.log" >&2; return 1
    fi
    kill "$pid"
    # ffplay sometimes hangs in its audio output on the way out.
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    awk -v c="$((c1 - c0))" -v hz="$(getconf CLK_TCK)" -v t0="$t0" -v t1="$t1" -v n="$name" \
        'BEGIN { printf "%-28s %.3f CPU s per s of audio\n", n, c / hz / (t1 - t0) }'
}

if [ "$mode" = cpu ]; then
    echo "Playing ${seconds} s each at 775 x 460 on $display, paced by a dummy JACK server"
    cpu_per_second sondrel "$tmp/player/sondrel" "$tmp/audio.wav"
    cpu_per_second "ffplay -showmode waves" ffplay -hide_banner -loglevel warning -autoexit \
        -x 775 -y 460 -showmode waves "$tmp/audio.wav"
    exit 0
fi

if [ "$mode" = work ]; then
    echo "The program's own work while it plays ${seconds} s at 775 x 460 on $display (main thread CPU time)"
    for pre in off on; do
        precompute $pre
        SONDREL_PASS_TIMES="$tmp/passes-$pre.txt" "$tmp/player/sondrel" "$tmp/audio.wav" \
            >"$tmp/work-$pre.log" 2>&1 &
        pid=$!
        pids+=("$pid")
        id=$(wait_window)
        sleep "$seconds"
        close_window "$id" "$pid"
        # The first two seconds (start-up, and the precomputation's run) are not playback.
        tail -n +121 "$tmp/passes-$pre.txt" | awk -v n="key precompute $pre" '
            { w[NR] = $1; d[NR] = $2; sw += $1; sd += $2 }
            END {
                audio = NR * 735 / 44100
                printf "%-20s %d passes, own work %.4f CPU s per s of audio, drawing %.4f\n", n, NR, sw / 1e6 / audio, sd / 1e6 / audio
            }' 
        for column in 1 2; do
            tail -n +121 "$tmp/passes-$pre.txt" | awk -v c=$column '{ print $c }' | sort -n |
                awk -v what="$([ $column = 1 ] && echo 'own work' || echo 'drawing')" '
                    { v[NR] = $1 }
                    END { printf "    %-9s per pass: median %.0f us, 99th percentile %.0f us, max %.0f us\n",
                          what, v[int(NR * 0.5) + 1], v[int(NR * 0.99) + 1], v[NR] }'
        done
    done
    exit 0
fi

if [ "$mode" = perf ]; then
    echo "Where the player's CPU time goes while it plays ${seconds} s at 775 x 460 on $display"
    "$tmp/player/sondrel" "$tmp/audio.wav" >"$tmp/perf.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    id=$(wait_window)
    sleep 2
    c0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    perf record -q -F 499 -p "$pid" -o "$tmp/perf.data" -- sleep "$seconds" >/dev/null 2>&1
    c1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    close_window "$id" "$pid"
    total=$(awk -v c="$((c1 - c0))" -v hz="$(getconf CLK_TCK)" -v s="$seconds" 'BEGIN { printf "%.4f", c / hz / s }')
    echo "whole process: $total CPU s per s of audio; by library (share, CPU s per s of audio):"
    perf report -i "$tmp/perf.data" --sort dso --stdio 2>/dev/null | grep -E '^ +[0-9.]+%' |
        awk -v t="$total" '{ p = $1; sub("%", "", p); $1 = "";
            printf "  %6.2f%%  %.4f %s\n", p, p / 100 * t, $0
            # [JIT] is code the software rasteriser compiled; libc is shared by both sides
            # (mostly the copies of texture uploads).
            if ($0 ~ /JIT|kernel|swrast|gallium|LLVM|libGL|glapi|libdrm|libX11|libxcb|Xext|libxshm/) driver += p
            else if ($0 ~ /libc\.so/) libc += p
            else own += p }
            END { printf "OpenGL driver, X and kernel: %.4f CPU s per s; libc: %.4f; the program and its other libraries: %.4f\n",
                  driver / 100 * t, libc / 100 * t, own / 100 * t }'
    exit 0
fi

if [ "$mode" = start ]; then
    xdnd_drop="$build/tests/xdnd_drop"
    [ -x "$xdnd_drop" ] || { echo "no $xdnd_drop: build the tests first" >&2; exit 1; }
    # Five minutes of the demo as FLAC: music-like material to decode and analyse.
    ffmpeg -v error -y -stream_loop 14 -i "$build/app/demo.wav" -t 300 -c:a flac "$tmp/five-minutes.flac"
    precompute on
    echo "Precomputation on: time from dropping a 5-minute FLAC on the idle window to its first sound leaving the program"
    for run in 1 2 3; do
        rm -f "$tmp/played.raw"
        "$tmp/player/sondrel" >"$tmp/start-$run.log" 2>&1 &
        pid=$!
        pids+=("$pid")
        id=$(wait_window)
        sleep 1
        python3 - "$xdnd_drop" "$id" "$tmp/five-minutes.flac" "$tmp/played.raw" <<'PY'
import os, subprocess, sys, time
drop, window, name, played = sys.argv[1:5]
start = os.path.getsize(played) if os.path.exists(played) else 0
t0 = time.monotonic()
subprocess.run([drop, window, name], check=True, stdout=subprocess.DEVNULL)
offset = start
while time.monotonic() - t0 < 30:
    with open(played, "rb") as f:
        f.seek(offset)
        data = f.read()
    for i in range(0, len(data) - 1, 2):
        if data[i] or data[i + 1]:
            print("  %.3f s (the first non-zero sample leaves the program; the output queues 3 more blocks, 50 ms)" % (time.monotonic() - t0))
            sys.exit(0)
    offset += len(data) - len(data) % 2
    time.sleep(0.005)
print("  no sound within 30 s")
PY
        close_window "$id" "$pid"
    done
    exit 0
fi

# Allocations: two runs of different lengths, so that what start-up and shutdown allocate
# (the precomputation's rows and buffers included) cancels out and what remains is what playing
# costs per second. allocations TAG SECONDS.
allocations() {
    local run="$1-$2"
    heaptrack -o "$tmp/heap-$run" "$tmp/player/sondrel" "$tmp/audio.wav" >"$tmp/heap-$run.log" 2>&1 &
    local pid=$!
    pids+=("$pid")
    # Timed from the moment the window shows.
    local id
    id=$(wait_window) || { cat "$tmp/heap-$run.log" >&2; return 1; }
    sleep "$2"
    close_window "$id" "$pid"
    heaptrack_print -f "$tmp/heap-$run.zst" --flamegraph-cost-type allocations \
        -F "$tmp/stacks-$run.txt" >"$tmp/heap-$run.txt" 2>/dev/null
}

# Allocation calls of one run by who makes them: the innermost named frame of each stack
# (library helpers such as std::vector and operator new skipped) is our own code, or the
# decoding library under the decoder, or the output's libraries, or the rest (the OpenGL driver
# under SFML's drawing, the window system, start-up). Prints "own decoder output other".
ownFrames='^((Scope|TavrinPiano|VisualSignalInterface|Terminal|TextBuilder|RectangleBatch|TFTavrin|TFTavrinPrecomputer|MountainTracker|VisualSignal|RedFilter|FFT|KVWindow|Interface|ScrollBar|AbstractButton|Button|ModulableButton|BassDecoder|WinmmDriver|AudioStream|BassAsioDriver|Signal|Settings|Variant|PassClock)::|[(]anonymous namespace[)]::|main$|setting[A-Z])'
decoderFrames='BassDecoder::read|BASS_ChannelGetData|BassDecoder::open|BASS_StreamCreate|BASS_MusicLoad'
outputFrames='Output::play|WinmmDriver|waveOut|AudioStream::|BassAsioDriver|BASS_ASIO|snd_pcm'
classify() {
    awk -v own="$ownFrames" -v d="$decoderFrames" -v o="$outputFrames" '{ n = $NF; $NF = "";
        k = split($0, f, ";"); inner = "";
        for (i = k; i >= 1; --i) {
            g = f[i]; sub(/^ +/, "", g); sub(/ +$/, "", g);
            if (g == "" || g ~ /^0x|^std::|^__gnu_cxx|^operator new|^malloc|^calloc|^realloc|^void std::/) continue
            inner = g; break
        }
        if (inner ~ own) c = "own"; else if ($0 ~ d) c = "decoder"; else if ($0 ~ o) c = "output"; else c = "other"
        print c, n, inner }' "$tmp/stacks-$1.txt"
}
by_path() {
    classify "$1" | awk '{ sum[$1] += $2 } END { printf "%d %d %d %d\n", sum["own"], sum["decoder"], sum["output"], sum["other"] }'
}

# Our own code's allocation sites in a run, most calls first (start-up included).
top_own() {
    classify "$1" | awk '$1 == "own" { n = $2; $1 = ""; $2 = ""; sum[$0] += n }
        END { for (s in sum) printf "%8d %s\n", sum[s], s }' | sort -nr | head -6 || true
}

short=$(( seconds / 3 ))
echo "Allocations while playing the demo on $display (heaptrack; runs of $short s and $seconds s)"
row() { awk -v n="$1" -v a="$2" -v b="$3" -v s="$short" -v l="$seconds" \
    'BEGIN { printf "  %-26s %8d %8d %14.1f\n", n, a, b, (b - a) / (l - s) }'; }
for pre in off on; do
    precompute $pre
    allocations "$pre" "$short"
    allocations "$pre" "$seconds"
    read -r ownShort decShort outShort otherShort < <(by_path "$pre-$short")
    read -r ownLong decLong outLong otherLong < <(by_path "$pre-$seconds")
    echo "key precompute $pre:"
    printf "  %-26s %8s %8s %14s\n" "allocation calls" "$short s" "$seconds s" "per s played"
    row "sondrel's own code" "$ownShort" "$ownLong"
    row "decoding library" "$decShort" "$decLong"
    row "output libraries" "$outShort" "$outLong"
    row "OpenGL driver, X, rest" "$otherShort" "$otherLong"
    echo "  sondrel's own allocation sites in the $seconds s run (start-up included):"
    top_own "$pre-$seconds"
done
