#!/usr/bin/env bash
# Times whole tool commands on a photograph, as a user waits on them: `slidepack preview --in X
# -o Y` from process start to the file written, for PNG and JPEG in and out, on 1, 2, 4 and 8
# threads, each pinned to that many CPUs (taskset) of those this script may use. The photograph
# is made by the project's own generator (tests/web/test_photograph.cpp), 6000 x 4000 pixels
# (24 megapixels) by default, as PNG and as JPEG, each written by the tool's own encoders, and,
# where ImageMagick is installed, as a camera's or an editor's would be: JPEG quality 92 without
# restart markers and a PNG of one zlib stream, written by ImageMagick's convert (rows "(IM)").
# Prints the median of the runs in MP/s (and seconds) as a Markdown table, and the floor under
# JPEG (IM) -> JPEG (libjpeg decoding and encoding alone). Then, in the same run and on the most
# CPUs above, the peers on the ImageMagick JPEG with the same sliders, each where installed:
# ffmpeg's lut3d (the tool's .cube), ImageMagick's -hald-clut (the tool's Hald CLUT, level 8) and
# Little CMS's jpgicc (a colour transform of its own: it reads no device link; Debian's
# liblcms2-utils), beside the tool exact and through its grid LUT.
# Usage: bench/photograph_commands.sh [BUILD-DIR] [--runs N] [--threads "1 2 4 8"]
#        [--size "WIDTH HEIGHT"] [--cpus LIST] [-- PREVIEW-OPTIONS...]
#   (default build/release, 5 runs; CPUs: the first of those this process may run on;
#   preview options default to all seven sliders at work)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
runs=5
thread_counts="1 2 4 8"
size="6000 4000"
cpus=""
sliders=(--white-point 12 --tone 18 --saturation 25 --black -6 --cyan 9 --magenta -4 --yellow 14)
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --threads) thread_counts="$2"; shift 2 ;;
    --size) size="$2"; shift 2 ;;
    --cpus) cpus="$2"; shift 2 ;;
    --) shift; sliders=("$@"); break ;;
    -*) echo "photograph_commands: unknown option '$1'" >&2; exit 2 ;;
    *) build="$1"; shift ;;
  esac
done
tool="$build/tools/slidepack"
generator="$build/tests/web/slidepack_test_photograph"
for program in "$tool" "$generator"; do
  [ -x "$program" ] || { echo "photograph_commands: $program not built (cmake --build --preset release)" >&2; exit 1; }
done
command -v taskset >/dev/null || { echo "photograph_commands: taskset not found (util-linux)" >&2; exit 1; }

# The CPUs to pin to: the given list, or those this process may run on.
if [ -z "$cpus" ]; then
  cpus=$(taskset -cp $$ | sed 's/.*: //')
fi
mapfile -t allowed < <(echo "$cpus" | tr ',' '\n' | while IFS=- read -r low high; do
  seq "$low" "${high:-$low}"
done)

work=$(mktemp -d "${TMPDIR:-/tmp}/slidepack-photograph.XXXXXX")
trap 'rm -rf "$work"' EXIT
read -r width height <<<"$size"
"$generator" "$work/photo.png" "$width" "$height" >/dev/null
"$generator" --jpeg "$work/photo.jpg" "$width" "$height" >/dev/null
pairs=("jpg jpg" "png png" "jpg png" "png jpg")
if command -v convert >/dev/null && convert -version 2>/dev/null | grep -q ImageMagick; then
  convert "$work/photo.png" -quality 92 "$work/photo-im.jpg"
  convert "$work/photo.png" "$work/photo-im.png"
  pairs+=("im.jpg jpg" "im.png png")
fi
megapixels=$(awk -v w="$width" -v h="$height" 'BEGIN { printf "%.1f", w * h / 1e6 }')

# The median wall time of the runs, in seconds.
time_command() {
  local times=() run start end
  for ((run = 0; run < runs; run++)); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>"$work/error.txt" || {
      echo "photograph_commands: failed: $* ($(tail -n 1 "$work/error.txt"))" >&2
      return 1
    }
    end=$(date +%s%N)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

echo "slidepack preview --in PHOTO -o OUT, ${width} x ${height} (${megapixels} MP), median of $runs runs:"
echo "MP/s (seconds); each run pinned to that many CPUs of: $cpus"
echo
header="| in -> out |"
rule="|---|"
for n in $thread_counts; do
  header+=" $n thread$([ "$n" = 1 ] || echo s) |"
  rule+="---:|"
done
echo "$header"
echo "$rule"
for pair in "${pairs[@]}"; do
  read -r in out <<<"$pair"
  name=${in#im.}
  line="| ${name^^}$([ "$name" = "$in" ] || echo " (IM)") -> ${out^^} |"
  for n in $thread_counts; do
    if [ "$n" -gt "${#allowed[@]}" ]; then
      line+=" (only ${#allowed[@]} CPUs) |"
      continue
    fi
    list=$(IFS=,; echo "${allowed[*]:0:$n}")
    # No --threads: the default is the CPUs the command may run on.
    file="$work/photo.$in"
    [ "$name" = "$in" ] || file="$work/photo-im.$name"
    seconds=$(time_command taskset -c "$list" "$tool" preview --in "$file" "${sliders[@]}" \
      -o "$work/out.$out") || exit 1
    line+=" $(awk -v mp="$megapixels" -v s="$seconds" 'BEGIN { printf "%.1f (%.3f s)", mp / s, s }') |"
  done
  echo "$line"
done

# The floor under JPEG (IM) -> JPEG: libjpeg's own decode and encode of that photograph at the
# tool's settings (quality 95, 4:4:4, a restart interval every row of MCUs) on one CPU, no
# adjusting, and that divided by the most threads above.
if [ -f "$work/photo-im.jpg" ] && command -v djpeg >/dev/null && command -v cjpeg >/dev/null; then
  most=1
  for n in $thread_counts; do
    [ "$n" -le "${#allowed[@]}" ] && [ "$n" -gt "$most" ] && most=$n
  done
  seconds=$(time_command taskset -c "${allowed[0]}" sh -c \
    "djpeg '$work/photo-im.jpg' | cjpeg -quality 95 -sample 1x1 -restart 1 >'$work/floor.jpg'") || exit 1
  echo
  awk -v mp="$megapixels" -v s="$seconds" -v n="$most" 'BEGIN {
    printf "JPEG (IM) -> JPEG floor (djpeg | cjpeg, one CPU): %.3f s; / %d: %.3f s (%.1f MP/s)\n",
      s, n, s / n, mp * n / s }'
fi

# The peers: the same job's LUT in each one's own form, the same photograph, the most CPUs above.
if [ -f "$work/photo-im.jpg" ]; then
  most=1
  for n in $thread_counts; do
    [ "$n" -le "${#allowed[@]}" ] && [ "$n" -gt "$most" ] && most=$n
  done
  list=$(IFS=,; echo "${allowed[*]:0:$most}")
  "$tool" cube "${sliders[@]}" -o "$work/sliders.cube" >/dev/null
  "$tool" hald "${sliders[@]}" --level 8 -o "$work/hald.png" >/dev/null
  peer_row() {  # NAME COMMAND...: one row of MP/s (seconds), or why it was not run
    local name=$1 seconds
    shift
    seconds=$(time_command taskset -c "$list" "$@") || exit 1
    awk -v n="$name" -v mp="$megapixels" -v s="$seconds"       'BEGIN { printf "| %s | %.1f (%.3f s) |\n", n, mp / s, s }'
  }
  echo
  echo "JPEG (IM) -> JPEG beside the peers, $most CPUs ($list), median of $runs runs:"
  echo
  echo "| command | MP/s (seconds) |"
  echo "|---|---:|"
  peer_row "slidepack preview (exact)" "$tool" preview --in "$work/photo-im.jpg" "${sliders[@]}" \
    -o "$work/out.jpg"
  peer_row "slidepack preview --via-lut" "$tool" preview --in "$work/photo-im.jpg" --via-lut \
    "${sliders[@]}" -o "$work/out.jpg"
  if command -v ffmpeg >/dev/null; then
    peer_row "ffmpeg -vf lut3d" ffmpeg -nostdin -loglevel error -y -threads "$most" \
      -filter_threads "$most" -i "$work/photo-im.jpg" -vf "lut3d=file=$work/sliders.cube" \
      -q:v 2 "$work/ffmpeg.jpg"
  else
    echo "| ffmpeg -vf lut3d | not installed (apt-get install ffmpeg) |"
  fi
  if command -v convert >/dev/null && convert -version 2>/dev/null | grep -q ImageMagick; then
    peer_row "ImageMagick -hald-clut" env MAGICK_THREAD_LIMIT="$most" convert \
      "$work/photo-im.jpg" "$work/hald.png" -hald-clut -quality 95 "$work/magick.jpg"
  else
    echo "| ImageMagick -hald-clut | not installed (apt-get install imagemagick) |"
  fi
  # jpgicc takes no device link (Little CMS 2.14's refuses one as "Wrong output color space"), so
  # it times a colour transform of its own: sRGB to sRGB through Little CMS, one thread.
  if command -v jpgicc >/dev/null; then
    peer_row "jpgicc sRGB to sRGB (one thread)" jpgicc -n -q95 "$work/photo-im.jpg" \
      "$work/jpgicc.jpg"
  else
    echo "| jpgicc | not installed (apt-get install liblcms2-utils) |"
  fi
fi
