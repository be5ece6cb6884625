#!/usr/bin/env bash
# Measures the whole player while it plays the demo under Xvfb, paced in real
# time by a dummy-driver JACK server reached through ALSA's jack plugin (no
# sound card needed):
#
#   bench/player.sh cpu [BUILD_DIR] [SECONDS]
#       CPU time per second of audio, beside `ffplay -showmode waves` playing
#       the same file in a window of the same size (775 x 460).
#   bench/player.sh allocations [BUILD_DIR] [SECONDS]
#       heap allocations under heaptrack: how many there were per second of
#       playback, and the call sites that allocate again and again.
#
# BUILD_DIR defaults to build, SECONDS (of audio per run) to 30.
set -euo pipefail
mode=${1:-cpu}
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${2:-$src/build}" && pwd)
seconds=${3:-30}
case "$mode" in cpu|allocations) ;; *) echo "usage: $0 cpu|allocations [BUILD_DIR] [SECONDS]" >&2; exit 2 ;; esac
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
        JACK_NO_START_SERVER=1 jack_lsp -s "$server" >/dev/null 2>&1 && break
    sleep 0.1
done

mkdir -p "$tmp/home" "$tmp/run" "$tmp/player"
chmod 700 "$tmp/run"
cat >"$tmp/home/.asoundrc" <<'ASOUND'
pcm.!default {
    type plug
    slave.pcm {
        type jack
        playback_ports { 0 system:playback_1 1 system:playback_2 }
    }
}
ASOUND
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" DISPLAY="$display"
export JACK_DEFAULT_SERVER="$server" JACK_NO_START_SERVER=1 SDL_AUDIODRIVER=alsa

# The demo, repeated to outlast the measurement.
loops=$(( seconds / 20 + 1 ))
ffmpeg -v error -y -stream_loop "$loops" -i "$build/app/demo.wav" -c copy "$tmp/audio.wav"
# The player reads settings.ini beside itself: a private copy keeps the defaults.
cp "$build/app/sondrel" "$tmp/player/sondrel"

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
    kill "$pid"; wait "$pid" 2>/dev/null || true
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

# Allocations: two runs of different lengths, so that what start-up and shutdown allocate
# cancels out and what remains is what playing costs per second.
allocations() {
    local secs=$1
    heaptrack -o "$tmp/heap-$secs" "$tmp/player/sondrel" "$tmp/audio.wav" >"$tmp/heap-$secs.log" 2>&1 &
    local pid=$!
    pids+=("$pid")
    # Timed from the moment the window shows.
    local id=
    for _ in $(seq 300); do
        id=$(xdotool search --class '^DERuv98$' 2>/dev/null | head -n 1) && [ -n "$id" ] && break
        sleep 0.1
    done
    [ -n "$id" ] || { echo "the window did not show:" >&2; cat "$tmp/heap-$secs.log" >&2; return 1; }
    sleep "$secs"
    # Closed as a user closes it, with its close button, so that it ends normally.
    eval "$(xdotool getwindowgeometry --shell "$id")"
    xdotool mousemove $((X + WIDTH - 25)) $((Y + 15)) mousedown 1 sleep 0.2 mouseup 1
    wait "$pid" 2>/dev/null || true
    heaptrack_print -f "$tmp/heap-$secs.zst" --flamegraph-cost-type allocations \
        -F "$tmp/stacks-$secs.txt" >"$tmp/heap-$secs.txt" 2>/dev/null
}

# Allocation calls of one run by where they come from: the decoder and the output (the frame
# loop's audio path; the output's own thread included), and the rest (window system, drawing,
# start-up). Prints "decoder output other".
decoderFrames='BassDecoder::read|BASS_ChannelGetData|BassDecoder::open|BASS_StreamCreate|BASS_MusicLoad'
outputFrames='Output::play|WinmmDriver|waveOut|AudioStream::|BassAsioDriver|BASS_ASIO|snd_pcm'
by_path() {
    awk -v d="$decoderFrames" -v o="$outputFrames" '{ n = $NF; $NF = "";
        if ($0 ~ d) dec += n; else if ($0 ~ o) out += n; else other += n }
        END { printf "%d %d %d\n", dec, out, other }' "$tmp/stacks-$1.txt"
}

# The last frames of the audio-path stacks that allocate most in the longer run.
top_audio_stacks() {
    grep -E "$decoderFrames|$outputFrames" "$tmp/stacks-$1.txt" |
        awk '{ n = $NF; $NF = ""; k = split($0, f, ";"); s = "";
               for (i = (k > 4 ? k - 3 : 1); i <= k; ++i) s = s (s == "" ? "" : " < ") f[i];
               sum[s] += n } END { for (s in sum) printf "%8d  %s\n", sum[s], s }' |
        sort -nr | head -8
}

short=$(( seconds / 3 ))
echo "Allocations while playing the demo on $display (heaptrack; runs of $short s and $seconds s)"
allocations "$short"
allocations "$seconds"
read -r decShort outShort otherShort < <(by_path "$short")
read -r decLong outLong otherLong < <(by_path "$seconds")
row() { awk -v n="$1" -v a="$2" -v b="$3" -v s="$short" -v l="$seconds" \
    'BEGIN { printf "%-28s %8d %8d %14.1f\n", n, a, b, (b - a) / (l - s) }'; }
printf "%-28s %8s %8s %14s\n" "allocation calls" "$short s" "$seconds s" "per s played"
row "decoder" "$decShort" "$decLong"
row "output" "$outShort" "$outLong"
row "everything else" "$otherShort" "$otherLong"
echo "Audio-path stacks of the $seconds s run, most calls first (innermost frames):"
top_audio_stacks "$seconds"
