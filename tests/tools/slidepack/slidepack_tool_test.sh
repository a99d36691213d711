#!/usr/bin/env bash
# The slidepack tool as users run it, and as hostile input finds it: good jobs give whole files
# and answers a script can read, bad input a one-line error, a non-zero exit and no output file.
# Usage: slidepack_tool_test.sh TOOL SECTION [FAULTS_LIBRARY]
#   SECTION: commands, reports, inputs, outputs, streams, sliders, json, inspect, memory, scarce,
#            scripts, exports, photos, threads
#   FAULTS_LIBRARY: tool_faults.c built as a shared library (memory and signal cases); without
#   it, or with SLIDEPACK_TEST_SANITIZED=1 (a sanitizer owns the allocator), those cases skip.
set -uo pipefail
tool=$(realpath "$1")
section="$2"
faults="${3:-}"
source_dir=$(cd "$(dirname "$0")/../../.." && pwd)
sanitized="${SLIDEPACK_TEST_SANITIZED:-0}"
work=$(mktemp -d "${TMPDIR:-/tmp}/slidepack-tool-test.XXXXXX")
files="$work/files" # every run's working folder: whatever a run leaves behind shows up here
mkdir "$files"
mounted=""
cleanup() {
  [ -z "$mounted" ] || umount "$mounted" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
skip() { echo "SKIPPED: $*"; }
is_root() { [ "$(id -u)" = 0 ]; }

# Runs the tool in $files; stdout lands in $work/out, stderr in $work/err, the exit in $status.
run() {
  (cd "$files" && "$tool" "$@") >"$work/out" 2>"$work/err"
  status=$?
}
lines() { if [ -s "$1" ]; then wc -l <"$1"; else echo 0; fi; }
temporaries() { find "$@" -maxdepth 1 -name '.slidepack-*' 2>/dev/null; }

# expect_fail STATUS TEXT ARGS...: exit STATUS, exactly one line on stderr containing TEXT,
# nothing on stdout, and no file left in $files.
expect_fail() {
  local want=$1 text=$2 before
  shift 2
  before=$(ls -A "$files")
  run "$@"
  [ "$status" = "$want" ] || fail "'$*' exited $status, expected $want: $(head -c 300 "$work/err")"
  [ "$(lines "$work/err")" = 1 ] || fail "'$*' did not print one line: $(head -c 300 "$work/err")"
  grep -qF -- "$text" "$work/err" || fail "'$*' said '$(head -c 300 "$work/err")', expected '$text'"
  [ ! -s "$work/out" ] || fail "'$*' wrote to standard output"
  [ "$(ls -A "$files")" = "$before" ] || fail "'$*' left files: $(ls -A "$files" | tr '\n' ' ')"
}

# Table rows "STATUS | TEXT | ARGS" (ARGS word-split after $variables are expanded).
expect_fail_table() {
  local want text args
  while IFS='|' read -r want text args; do
    [ -n "${want// /}" ] || continue
    want=$(echo $want)
    text=$(sed 's/^ *//; s/ *$//' <<<"$text")
    eval "set -- $args"
    expect_fail "$want" "$text" "$@"
  done
}

# The packet of a job, as the tool writes it with -o (reference for the other cases).
packet_of() { # FILE ARGS...
  local file=$1
  shift
  "$tool" play "$@" -o "$file" >/dev/null 2>&1 || fail "play $* -o $file"
}

section_commands() {
  printf '\x24\0\0\0\x07' >"$work/prefix.bin"
  expect_fail_table <<EOF
  2 | no command given (play, dump, preview, inspect              |
  2 | unknown command 'frob'                                       | frob
  2 | unknown option '--frobnicate'                                | play --frobnicate
  2 | unknown option '--frobnicate'                                | play --frobnicate 1
  2 | '--tone' before a command: the command comes first          | --tone 5
  2 | unexpected argument 'extra'                                  | play extra
  2 | unexpected argument 'extra'                                  | dump --tone 5 extra
  2 | --tone needs a value                                         | play --tone
  2 | --output needs a value                                       | dump -o
  2 | --job needs a value                                          | play --job=
  2 | --tone needs a value                                         | play --tone= 5
  2 | --job needs a value                                          | play --job= -o x.bin
  2 | --max-pixels needs a value                                   | preview --in x.png --max-pixels= -o out.png
  2 | --diff needs a value                                         | inspect x.bin --diff=
  2 | '=file' is no file name: write -o FILE or --output=FILE      | play -o=file
  2 | takes a whole number from -128 to 127, not '300'             | play --tone 300
  2 | takes a whole number from -128 to 127, not '-129'            | play --cyan=-129
  2 | takes a whole number from -2147483648 to 2147483647, not '12x' | dump --device 12x
  2 | not '2147483648'                                             | play --level 2147483648
  2 | not '0x10'                                                   | play --device 0x10
  2 | --output is required                                         | preview --tone 5
  2 | FILE is required                                             | inspect
  2 | unknown option '--tone'                                      | inspect x.bin --tone 5
EOF

  # Help: every command has its own, on standard output, exit 0.
  local command
  for command in play dump preview inspect; do
    run "$command" --help
    [ "$status" = 0 ] || fail "$command --help exited $status"
    grep -q "Usage: slidepack $command" "$work/out" || fail "$command --help shows no usage"
    [ ! -s "$work/err" ] || fail "$command --help wrote to stderr"
  done
  grep -q -- "--diff" <(cd "$files" && "$tool" inspect --help) || fail "inspect --help has no --diff"
  grep -q -- "--white-point" <(cd "$files" && "$tool" play --help) || fail "play --help has no sliders"
  run --help
  for command in play dump preview inspect; do
    grep -q "^  $command" "$work/out" || fail "--help does not list $command"
  done
  run --version
  grep -qxE 'slidepack [0-9]+\.[0-9]+\.[0-9]+' "$work/out" || fail "--version: $(cat "$work/out")"

  # "=" and space forms, and options in any order, give the same packet; numbers are decimal.
  packet_of "$work/spaced.bin" --device 7 --tone -5 --range-mode 1
  packet_of "$work/equals.bin" --range-mode=1 --tone=-5 --device=7
  cmp -s "$work/spaced.bin" "$work/equals.bin" || fail "'--opt=V' and '--opt V' disagree"
  [ "$(stat -c %s "$work/equals.bin")" = 19652 ] || fail "--device=7 was not taken"
  # Given twice, the last value counts: a script can append overrides.
  packet_of "$work/twice.bin" --device 3 --tone 9 --range-mode 0 --device 7 --tone -5 --range-mode=1
  cmp -s "$work/spaced.bin" "$work/twice.bin" || fail "a repeated option's last value does not count"
  packet_of "$work/octal.bin" --tone 010
  packet_of "$work/ten.bin" --tone 10
  cmp -s "$work/octal.bin" "$work/ten.bin" || fail "--tone 010 is not ten"
}

# What each command reports: play's answers and SHA-256, dump's nodes, preview's picture.
section_reports() {
  run play --device 3 --tone 20 --white-point -10 --range-mode 9 --aux-index 40 -o packet.bin
  [ "$status" = 0 ] || fail "play exited $status"
  [ "$(stat -c %s "$files/packet.bin" 2>/dev/null)" = 4964 ] || fail "play wrote no 4964-byte packet"
  local sum row
  sum=$(sha256sum "$files/packet.bin" | cut -d' ' -f1)
  for row in "AllocatePackager *packager" "  rangeMode corrected *9 -> 0" \
    "  auxIndex corrected *40 -> 0" "ResMgrDownloadResources *0" \
    "ResMgrGetMediaSignaturesPacketSize *1" "ResMgrDownloadSliders *1" \
    "ResMgrGetSliderPacketSize *4964" "ResMgrGetSliderPacket *0" \
    "slider packet *4964 bytes, interleaved form" "sha256 *$sum" "sliders take effect *yes" \
    "written to *packet.bin"; do
    grep -qx "$row" "$work/out" || fail "play report lacks '$row'"
  done
  run dump --device 7 -o dump.txt
  [ "$(wc -l <"$files/dump.txt")" = $((2 + 4913)) ] || fail "grid dump does not list 4913 nodes"
  run dump
  [ "$(lines "$work/out")" = $((2 + 1241)) ] || fail "interleaved dump does not list 1241 nodes"
  tail -n 1 "$work/out" | grep -qx "fine     7  7  7    239 239 239    239 239 239" ||
    fail "last node of the identity packet: $(tail -n 1 "$work/out")"

  # preview: a compressed PNG whose every square shows the lattice colour and the packet's (the
  # grid's picture, four times larger, only by its size: decoding it here takes seconds).
  run preview --device 7 --cyan 40 --black 20 -o grid.png
  [ "$status" = 0 ] && [ "$(stat -c %s "$files/grid.png")" -lt 100000 ] ||
    fail "grid preview: exit $status, $(stat -c %s "$files/grid.png" 2>&1) bytes"
  packet_of "$work/preview.bin" --cyan 40 --black 20
  run preview --cyan 40 --black 20 -o p.png
  [ "$status" = 0 ] || fail "preview exited $status"
  run preview --cyan 40 --black 21 -o q.png
  [ "$status" = 0 ] || fail "preview exited $status"
  python3 - "$files/p.png" "$work/preview.bin" "$files/q.png" <<'EOF' || fail "preview is not the packet's picture"
import math, struct, sys, zlib
def decode(png):
    assert png[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    chunks, at = {}, 8
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        chunks[kind] = chunks.get(kind, b"") + png[at + 8:at + 8 + length]
        at += 12 + length
    width, height, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    assert (depth, colour) == (8, 2), "not 8-bit RGB"
    raw, stride, rows, prior = zlib.decompress(chunks[b"IDAT"]), width * 3, [], bytearray(width * 3)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a, b, c = (line[i - 3] if i >= 3 else 0), prior[i], (prior[i - 3] if i >= 3 else 0)
            p = a + b - c
            paeth = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else \
                b if abs(p - b) <= abs(p - c) else c
            line[i] = (line[i] + [0, a, b, (a + b) // 2, paeth][kind]) & 255
        rows.append(line)
        prior = line
    return width, height, rows
png, packet = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
width, height, rows = decode(png)
_, _, other = decode(open(sys.argv[3], "rb").read())
n, coordinate = 9, lambda v: 255 * v // 8
cell, gap, columns, label, tab = 12, 6, math.ceil(math.sqrt(n)), 20, 16
panel = columns * (n * cell + gap) + gap
pitch = tab + n * cell + gap
assert width == 2 * panel + gap, f"width {width}"
assert height == 2 * label + gap + math.ceil(n / columns) * pitch, f"height {height}"
# The setting on top: drawn, and another setting's differs; under it the labels of both sides,
# the same for any setting.
assert len(set(rows[8])) > 1 and rows[:label] != other[:label], "no setting over the picture"
assert len(set(rows[label + 8][:3 * panel])) > 1 and len(set(rows[label + 8][3 * panel:])) > 1, "no labels"
assert rows[label:2 * label] == other[label:2 * label], "the side labels change with the setting"
# Each slice under its red level, on both sides: text in every tab, and no two tabs alike.
tabs = []
for r in range(n):
    for x0 in (gap + (r % columns) * (n * cell + gap), panel + 2 * gap + (r % columns) * (n * cell + gap)):
        y0 = 2 * label + gap + (r // columns) * pitch
        tabs.append(b"".join(bytes(rows[y][3 * x0:3 * (x0 + n * cell)]) for y in range(y0, y0 + tab)))
        assert max(tabs[-1]) > 160, f"no red level over slice {r}"
assert len(set(tabs)) == n and tabs[0::2] == tabs[1::2], "the slices' red levels are not each their own"
node = 0
for r in range(n):
    for g in range(n):
        for b in range(n):
            x = gap + (r % columns) * (n * cell + gap) + b * cell + cell // 2
            y = 2 * label + gap + (r // columns) * pitch + tab + (n - 1 - g) * cell + cell // 2
            left = tuple(rows[y][3 * x:3 * x + 3])
            right = tuple(rows[y][3 * (x + panel + gap):3 * (x + panel + gap) + 3])
            assert left == (coordinate(r), coordinate(g), coordinate(b)), f"lattice {r} {g} {b}: {left}"
            assert right == tuple(packet[4 * node + 1:4 * node + 4]), f"packet {r} {g} {b}: {right}"
            node += 1
assert len(png) < 30000, f"{len(png)} bytes: not compressed"
EOF
}

section_inputs() {
  printf '\x24\0\0\0\x07\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0' >"$work/job7.bin"
  packet_of "$work/device7.bin" --device 7
  packet_of "$work/job-equals.bin" --job="$work/job7.bin"
  cmp -s "$work/device7.bin" "$work/job-equals.bin" || fail "--job=FILE is not read"
  packet_of "$work/job-space.bin" --job "$work/job7.bin"
  cmp -s "$work/device7.bin" "$work/job-space.bin" || fail "--job FILE is not read"
  # Options beside --job override its fields, before or after it on the line.
  packet_of "$work/before.bin" --device 3 --job "$work/job7.bin"
  packet_of "$work/after.bin" --job "$work/job7.bin" --device 3
  [ "$(stat -c %s "$work/before.bin")" = 4964 ] || fail "--device before --job does not win"
  cmp -s "$work/before.bin" "$work/after.bin" || fail "--job overrides depend on the order"

  head -c 3 "$work/job7.bin" >"$work/short.bin"
  { cat "$work/job7.bin"; printf x; } >"$work/long.bin"
  truncate -s 300M "$work/huge.bin"
  mkfifo "$work/fifo"
  expect_fail_table <<EOF
  2 | cannot read job record /nonexistent: No such file or directory | play --job=/nonexistent
  2 | cannot read job record /nonexistent: No such file or directory | dump --job /nonexistent
  2 | job record . is a directory                      | play --job .
  2 | job record $work/short.bin has 3 bytes, not 36   | play --job $work/short.bin
  2 | job record $work/long.bin has 37 bytes, not 36   | play --job=$work/long.bin
  2 | job record /dev/null is not a regular file       | play --job /dev/null
EOF
  # A device, a FIFO with no writer and a huge file: turned down at once, never read, under a
  # memory cap far below their size (a FIFO read would wait forever; timeout catches that).
  local cap=""
  [ "$sanitized" = 1 ] || cap="ulimit -v 262144;"
  local input
  for input in /dev/zero "$work/fifo" "$work/huge.bin"; do
    (cd "$files" && timeout 20 bash -c "$cap exec \"\$0\" play --job \"\$1\"" "$tool" "$input") \
      >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" = 2 ] || fail "--job $input exited $status: $(head -c 200 "$work/err")"
    [ "$(lines "$work/err")" = 1 ] || fail "--job $input: $(head -c 300 "$work/err")"
  done
  grep -q "has 314572800 bytes, not 36" "$work/err" || fail "huge record: $(cat "$work/err")"
  # A photograph on standard input is told from its first bytes: an endless stream of something
  # else is refused at once, under a memory cap (it used to be read up to 4 GiB first); a real
  # one through a pipe still reads.
  (cd "$files" && timeout 20 bash -c "$cap exec \"\$0\" preview --in - -o zero.png" "$tool") \
    </dev/zero >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" = 2 ] && [ "$(lines "$work/err")" = 1 ] &&
    grep -qx "slidepack: standard input: not a PNG or JPEG image" "$work/err" && [ ! -e "$files/zero.png" ] ||
    fail "preview --in - </dev/zero: exit $status: $(head -c 200 "$work/err")"
  "$tool" preview --cyan 30 -o "$work/piped.png" >/dev/null
  # shellcheck disable=SC2002 # a pipe on standard input, not the file
  (cd "$files" && cat "$work/piped.png" | timeout 20 bash -c "$cap exec \"\$0\" preview --in - -o piped.png" "$tool") \
    >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" = 0 ] && [ -s "$files/piped.png" ] || fail "preview --in - from a pipe: exit $status: $(head -c 200 "$work/err")"
  rm -f "$files/piped.png"

  # Small files claiming huge photographs are refused on the claim, at a few megabytes of memory
  # (they used to take 4.2 GB and 3.6 GB before running out of data), even with the cap raised.
  python3 - "$files" <<'PYTHON' || fail "could not make the hostile PNGs"
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
for side in (38000, 35000):
    data = zlib.compress(bytes(120000), 9)[:120].ljust(120, b"\0")
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", data) + chunk(b"IEND", b""))
    assert len(png) == 177
    open(f"{sys.argv[1]}/claims-{side}.png", "wb").write(png)
PYTHON
  local side peak
  for side in 38000 35000; do
    for cap in "" "--max-pixels 4000000000"; do
      # shellcheck disable=SC2086 # words
      peak=$(cd "$files" && python3 -c '
import resource, subprocess, sys
run = subprocess.run(sys.argv[1:], capture_output=True, text=True)
sys.stderr.write(run.stderr)
print(run.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss // 1024)' \
        "$tool" preview --in "claims-$side.png" $cap -o out.png 2>"$work/err")
      [ "${peak%% *}" = 2 ] && [ "${peak##* }" -lt 100 ] ||
        fail "claims-$side.png $cap: exit and peak MB '$peak': $(cat "$work/err")"
      [ "$(lines "$work/err")" = 1 ] || fail "claims-$side.png $cap: $(cat "$work/err")"
      if [ -n "$cap" ]; then
        grep -q "$side x $side pixels in 177 bytes: its 120 bytes of pixel data cannot hold that many" "$work/err" ||
          fail "claims-$side.png $cap: $(cat "$work/err")"
      else
        grep -q "$side x $side pixels, more than the 268435456 allowed (--max-pixels raises the limit)" "$work/err" ||
          fail "claims-$side.png: $(cat "$work/err")"
      fi
      [ ! -e "$files/out.png" ] || fail "claims-$side.png $cap: wrote out.png"
    done
    rm -f "$files/claims-$side.png"
  done
  expect_fail_table <<EOF
  2 | --max-pixels: takes a whole number from 1 to               | preview --in x.png --max-pixels 0 -o out.png
EOF
}

# Photographs as other readers show them: EXIF orientation honoured (unless asked not to), and a
# JPEG with stray bytes between its segments read with one warning.
section_photos() {
  # A 48 x 32 JPEG (through the tool's own writer) with an APP1 segment saying orientation 6.
  printf 'P6\n48 32\n255\n' >"$work/stored.ppm"
  head -c $((48 * 32 * 3)) /dev/urandom >>"$work/stored.ppm"
  ffmpeg -nostdin -v error -y -i "$work/stored.ppm" "$files/plain.png" || { fail "ffmpeg"; return; }
  run preview --in plain.png -o plain.jpg
  python3 - "$files/plain.jpg" "$files" <<'PYTHON' || fail "could not make the EXIF JPEGs"
import struct, sys
jpeg = open(sys.argv[1], "rb").read()
tiff = b"MM\0\x2a" + struct.pack(">IHHHIHHI", 8, 1, 0x0112, 3, 1, 6, 0, 0)
app1 = b"\xff\xe1" + struct.pack(">H", 2 + 6 + len(tiff)) + b"Exif\0\0" + tiff
open(f"{sys.argv[2]}/turned.jpg", "wb").write(jpeg[:2] + app1 + jpeg[2:])
at = jpeg.index(b"\xff\xdb")
open(f"{sys.argv[2]}/stray.jpg", "wb").write(jpeg[:at] + b"\x12\x34\x56" + jpeg[at:])
PYTHON
  run preview --in turned.jpg -o shown.png
  [ "$status" = 0 ] && grep -q "^shown.png: 32x48," "$work/out" ||
    fail "orientation 6 not turned: exit $status: $(cat "$work/out" "$work/err")"
  run preview --in turned.jpg --ignore-orientation -o kept.png
  [ "$status" = 0 ] && grep -q "^kept.png: 48x32," "$work/out" ||
    fail "--ignore-orientation: exit $status: $(cat "$work/out" "$work/err")"
  # All eight orientations, in a PNG eXIf chunk and a JPEG APP1 segment, against the browser:
  # Chromium shows each PNG (headless Chromium with a fresh profile shows no JPEG at all), and the
  # tool (no sliders) must show the same six blocks the same way up from the PNG and the JPEG.
  local chromium
  chromium=$(command -v chromium || command -v chromium-browser || true)
  if [ -n "$chromium" ]; then
    python3 - "$files" <<'PYTHON' || fail "could not make the orientation files"
import struct, sys, zlib
folder = sys.argv[1]
colours = [(230, 20, 20), (20, 200, 30), (30, 40, 220), (240, 230, 40), (20, 210, 220), (200, 40, 210)]
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
raw = b"".join(b"\0" + b"".join(bytes(colours[(y // 16) * 3 + x // 16]) for x in range(48)) for y in range(32))
ihdr = chunk(b"IHDR", struct.pack(">IIBBBBB", 48, 32, 8, 2, 0, 0, 0))
rest = chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open(f"{folder}/letters.png", "wb").write(b"\x89PNG\r\n\x1a\n" + ihdr + rest)
for o in range(1, 9):
    tiff = b"MM\0\x2a" + struct.pack(">IHHHIHHI", 8, 1, 0x0112, 3, 1, o, 0, 0)
    open(f"{folder}/o{o}.png", "wb").write(b"\x89PNG\r\n\x1a\n" + ihdr + chunk(b"eXIf", tiff) + rest)
PYTHON
    run preview --in letters.png -o letters.jpg
    python3 - "$files" <<'PYTHON' || fail "could not make the orientation JPEGs"
import struct, sys
folder = sys.argv[1]
jpeg = open(f"{folder}/letters.jpg", "rb").read()
cells = []
for o in range(1, 9):
    tiff = b"MM\0\x2a" + struct.pack(">IHHHIHHI", 8, 1, 0x0112, 3, 1, o, 0, 0)
    app1 = b"\xff\xe1" + struct.pack(">H", 8 + len(tiff)) + b"Exif\0\0" + tiff
    open(f"{folder}/o{o}.jpg", "wb").write(jpeg[:2] + app1 + jpeg[2:])
for i, name in enumerate([f"o{o}.png" for o in range(1, 9)]):
    cells.append(f'<img src="{name}" style="position:absolute;left:{64 * (i % 8)}px;top:{64 * (i // 8)}px">')
open(f"{folder}/page.html", "w").write('<html><body style="margin:0;background:#000">' + "".join(cells) + "</body></html>")
PYTHON
    local file
    for file in o{1..8}.png o{1..8}.jpg; do
      run preview --in "$file" -o "shown-${file%.*}-${file##*.}.png" || true
      [ "$status" = 0 ] || fail "preview --in $file: $(cat "$work/err")"
    done
    # (The virtual time lets every image decode before the screenshot.)
    (cd "$files" && timeout 60 "$chromium" --headless=new --no-sandbox --disable-gpu --hide-scrollbars \
      --virtual-time-budget=3000 \
      --user-data-dir="$work/chromium" --window-size=512,64 --screenshot="$files/browser.png" \
      "file://$files/page.html") >/dev/null 2>&1 || fail "chromium could not take the screenshot"
    python3 - "$files" <<'PYTHON' || fail "the tool and the browser show the orientations differently"
import struct, sys, zlib
folder = sys.argv[1]
def decode(path):
    png, at, chunks = open(path, "rb").read(), 8, {}
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        chunks[kind] = chunks.get(kind, b"") + png[at + 8:at + 8 + length]
        at += 12 + length
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    assert depth == 8 and colour in (2, 6) and interlace == 0, (path, depth, colour, interlace)
    n = 3 if colour == 2 else 4
    raw, stride, rows, prior = zlib.decompress(chunks[b"IDAT"]), width * n, [], bytearray(width * n)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a, b, c = (line[i - n] if i >= n else 0), prior[i], (prior[i - n] if i >= n else 0)
            p = a + b - c
            paeth = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c
            line[i] = (line[i] + [0, a, b, (a + b) // 2, paeth][kind]) & 255
        rows.append(line)
        prior = line
    return width, height, n, rows
colours = [(230, 20, 20), (20, 200, 30), (30, 40, 220), (240, 230, 40), (20, 210, 220), (200, 40, 210)]
def letter(pixel):
    best = min(range(6), key=lambda k: sum(abs(pixel[c] - colours[k][c]) for c in range(3)))
    return "abcdef"[best] if sum(abs(pixel[c] - colours[best][c]) for c in range(3)) < 60 else "?"
def letters(image, x0, y0, width, height):
    _, _, n, rows = image
    return "".join(letter(rows[y0 + by * 16 + 8][n * (x0 + bx * 16 + 8):n * (x0 + bx * 16 + 8) + 3])
                   for by in range(height // 16) for bx in range(width // 16))
browser = decode(f"{folder}/browser.png")
errors = []
for o, kind in [(o, kind) for kind in ("png", "jpg") for o in range(1, 9)]:
    tool = decode(f"{folder}/shown-o{o}-{kind}.png")
    expected = (32, 48) if o >= 5 else (48, 32)
    got, seen = letters(tool, 0, 0, tool[0], tool[1]), letters(browser, 64 * (o - 1), 0, tool[0], tool[1])
    if (tool[0], tool[1]) != expected or got != seen or "?" in got:
        errors.append(f"orientation {o} {kind}: tool {tool[0]}x{tool[1]} {got}, browser {seen}")
print("\n".join(errors))
sys.exit(1 if errors else 0)
PYTHON
  else
    skip "EXIF orientation against the browser (needs chromium: scripts/bootstrap.sh web)"
  fi

  run preview --in plain.png --tone 20 --saturation 15 --report -o report.png
  grep -qE "^CIEDE2000 \(pixel values as sRGB\): mean [0-9.]+, 95th percentile [0-9.]+, largest [0-9.]+$" "$work/out" ||
    fail "preview --report: no CIEDE2000 line: $(cat "$work/out")"
  run preview --in plain.png --tone 20 --saturation 15 --report --json -o report-json.png
  python3 - "$work/out" "$files/report-json.png" <<'PYTHON' || fail "preview --report --json: $(head -c 300 "$work/out")"
import json, sys
summary = json.load(open(sys.argv[1]))
assert summary["command"] == "preview" and summary["mode"] == "exact" and summary["input"] == "plain.png"
assert (summary["width"], summary["height"]) == (48, 32)
report = summary["report"]
assert report["pixels"] == 48 * 32 and report["largestDifference"] == max(report["largestOf"].values())
delta = report["deltaE2000"]
assert list(delta) == ["mean", "percentile95", "largest"] and 0 <= delta["mean"] <= delta["largest"]
assert summary["warnings"] == [] and summary["readWarnings"] == []
PYTHON
  # A side-by-side JPEG too wide for JPEG is the command line's fault: exit 2, as for any name.
  python3 - "$files" <<'PYTHON' || fail "could not make the small PNGs"
import struct, sys, zlib
def png(rows, width):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", width, len(rows), 8, 2, 0, 0, 0)
    raw = b"".join(b"\0" + bytes(row) for row in rows)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open(f"{sys.argv[1]}/wide.png", "wb").write(png([[90, 120, 150] * 40000], 40000))
open(f"{sys.argv[1]}/one.png", "wb").write(png([[5, 60, 90]], 1))
open(f"{sys.argv[1]}/tall.png", "wb").write(png([[90, 120, 150]] * 100000, 1))
PYTHON
  expect_fail 2 "80004 x 41 pixels is larger than a JPEG can be (65500 x 65500); write a PNG instead" \
    preview --in wide.png --side-by-side -o wide.jpg
  expect_fail 2 "6 x 100040 pixels is larger than a JPEG can be" preview --in tall.png --side-by-side -o tall.jpg
  # One level is one level.
  run preview --in one.png --tone 20 --saturation 15 --report -o one-out.png
  grep -q "largest difference 1 level (red 1," "$work/out" || fail "preview --report: $(cat "$work/out")"
  run preview --in stray.jpg -o stray.png
  [ "$status" = 0 ] && [ -s "$files/stray.png" ] || fail "stray bytes: exit $status: $(cat "$work/err")"
  [ "$(lines "$work/err")" = 1 ] &&
    grep -qx "slidepack: warning: stray.jpg: Corrupt JPEG data: 3 extraneous bytes before marker 0xdb; read as other readers read it" "$work/err" ||
    fail "stray bytes: $(cat "$work/err")"
}

section_outputs() {
  packet_of "$work/expected.bin" --tone 20
  local args=(play --tone 20)

  # A symlink is followed, and stays a symlink; so does one whose target does not exist yet.
  echo old >"$files/real.bin"
  ln -s real.bin "$files/link.bin"
  ln -s made-through-link.bin "$files/dangling.bin"
  run "${args[@]}" -o link.bin
  [ -L "$files/link.bin" ] || fail "-o symlink: the symlink was replaced"
  cmp -s "$files/real.bin" "$work/expected.bin" || fail "-o symlink: its target was not written"
  run "${args[@]}" -o dangling.bin
  [ -L "$files/dangling.bin" ] || fail "-o dangling symlink: the symlink was replaced"
  cmp -s "$files/made-through-link.bin" "$work/expected.bin" ||
    fail "-o dangling symlink: its target was not made"

  # An overwritten file keeps its mode and its hard links; a new one gets the umask's mode.
  echo old >"$files/private.bin"
  chmod 600 "$files/private.bin"
  run "${args[@]}" -o private.bin
  [ "$(stat -c %a "$files/private.bin")" = 600 ] ||
    fail "-o changed mode 600 to $(stat -c %a "$files/private.bin")"
  echo old >"$files/linked.bin"
  ln "$files/linked.bin" "$files/other-name.bin"
  run "${args[@]}" -o linked.bin
  [ "$(stat -c %h "$files/linked.bin")" = 2 ] || fail "-o broke the file's hard link"
  cmp -s "$files/other-name.bin" "$work/expected.bin" || fail "-o: the other hard link is stale"
  (umask 077 && cd "$files" && "$tool" "${args[@]}" -o umask.bin >/dev/null)
  [ "$(stat -c %a "$files/umask.bin")" = 600 ] || fail "new file ignores the umask"
  if is_root; then
    echo old >"$files/owned.bin"
    chown 65534:65534 "$files/owned.bin"
    run "${args[@]}" -o owned.bin
    [ "$(stat -c %u:%g "$files/owned.bin")" = 65534:65534 ] ||
      fail "-o changed the owner to $(stat -c %u:%g "$files/owned.bin")"
    cmp -s "$files/owned.bin" "$work/expected.bin" || fail "-o: owned file not written"
  else
    skip "owner kept on overwrite (needs root)"
  fi

  # A FIFO and a device are written in place, never replaced.
  # (Both sides under a time limit: a FIFO replaced by a file leaves its reader waiting.)
  mkfifo "$files/fifo"
  timeout 10 cat "$files/fifo" >"$work/from-fifo" &
  local reader=$!
  (cd "$files" && timeout 10 "$tool" "${args[@]}" -o fifo) >/dev/null 2>&1
  wait "$reader"
  [ -p "$files/fifo" ] || fail "-o FIFO: the FIFO was replaced"
  cmp -s "$work/from-fifo" "$work/expected.bin" || fail "-o FIFO: the reader got something else"
  if is_root; then
    mknod "$files/null" c 1 3
    run "${args[@]}" -o null
    [ "$status" = 0 ] && [ -c "$files/null" ] || fail "-o device: exit $status, or replaced"
    run "${args[@]}" -o /dev/null
    [ "$status" = 0 ] && [ -c /dev/null ] || fail "-o /dev/null: exit $status, or replaced"
  else
    skip "-o device node (needs root)"
  fi
  (cd "$files" && "$tool" dump -o /dev/stdout | wc -l) >"$work/count"
  [ "$(cat "$work/count")" = $((2 + 1241)) ] || fail "dump -o /dev/stdout: $(cat "$work/count") lines"
  [ -L /dev/stdout ] || fail "-o /dev/stdout replaced /dev/stdout"

  # "-" is standard output, not a file named "-".
  run dump -o -
  [ "$status" = 0 ] && [ "$(lines "$work/out")" = $((2 + 1241)) ] || fail "dump -o - is not stdout"
  [ ! -e "$files/-" ] || fail "dump -o - wrote a file named '-'"

  # The longest name a folder takes (255 bytes) works: the temporary name is short.
  local long
  long=$(printf 'n%.0s' {1..250}).bin
  run "${args[@]}" -o "$long"
  [ "$status" = 0 ] || fail "-o with a 254-byte name: $(cat "$work/err")"
  cmp -s "$files/$long" "$work/expected.bin" || fail "-o with a 254-byte name: not written"

  expect_fail_table <<EOF
  1 | cannot write $files: it is a directory                      | play -o $files
  1 | cannot write no/such/x.txt: No such file or directory       | dump -o no/such/x.txt
EOF

  # A size limit (ulimit -f) or a full disk stop the write: exit 1, one line, the old file as it
  # was and no temporary file.
  echo old >"$files/limited.txt"
  (cd "$files" && ulimit -f 8 && exec "$tool" dump --device 7 -o limited.txt) >/dev/null 2>"$work/err"
  status=$?
  [ "$status" = 1 ] && grep -q "File too large" "$work/err" ||
    fail "dump over ulimit -f: exit $status: $(head -c 200 "$work/err")"
  [ "$(cat "$files/limited.txt")" = old ] || fail "dump over ulimit -f changed the old file"
  [ -z "$(temporaries "$files")" ] || fail "dump over ulimit -f left $(temporaries "$files")"
  if is_root && mkdir "$work/small" && mount -t tmpfs -o size=16k tmpfs "$work/small" 2>/dev/null; then
    mounted="$work/small"
    echo old >"$work/small/kept.txt"
    run dump --device 7 -o "$work/small/kept.txt"
    [ "$status" = 1 ] && grep -q "No space left on device" "$work/err" ||
      fail "dump -o on a full disk: exit $status: $(cat "$work/err")"
    [ "$(cat "$work/small/kept.txt")" = old ] || fail "dump -o on a full disk changed the old file"
    [ -z "$(temporaries "$work/small")" ] || fail "dump -o on a full disk left a temporary file"
    (cd "$files" && "$tool" dump --device 7 >"$work/small/redirected.txt") 2>"$work/err"
    status=$?
    [ "$status" = 1 ] && [ "$(lines "$work/err")" = 1 ] &&
      grep -q "cannot write standard output: No space left on device" "$work/err" ||
      fail "dump > full disk: exit $status: $(cat "$work/err")"
    umount "$work/small" && mounted=""
  else
    skip "full disk behind -o and a redirection (needs root and tmpfs)"
  fi

  # A run killed while its temporary file exists removes it and leaves the target as it was.
  if [ -n "$faults" ] && [ "$sanitized" != 1 ]; then
    local signal pid i
    for signal in TERM INT HUP QUIT; do
      echo old >"$files/interrupted.bin"
      (cd "$files" && ulimit -c 0 && SLIDEPACK_STALL_FSYNC=20 LD_PRELOAD="$faults" \
        exec env --default-signal=INT,QUIT "$tool" "${args[@]}" -o interrupted.bin) >/dev/null 2>&1 &
      pid=$!
      for i in $(seq 100); do
        [ -n "$(temporaries "$files")" ] && break
        sleep 0.05
      done
      [ -n "$(temporaries "$files")" ] || fail "SIG$signal: no temporary file ever appeared"
      kill -"$signal" "$pid"
      wait "$pid"
      status=$?
      [ "$status" -gt 128 ] || fail "SIG$signal: the run exited $status, not by the signal"
      [ -z "$(temporaries "$files")" ] || fail "SIG$signal left $(temporaries "$files")"
      [ "$(cat "$files/interrupted.bin")" = old ] || fail "SIG$signal changed the target"
    done
  else
    skip "temporary file removed on SIGTERM/SIGINT/SIGHUP/SIGQUIT (needs the faults library)"
  fi
  [ -z "$(temporaries "$files")" ] || fail "temporary files left: $(temporaries "$files")"
}

section_streams() {
  packet_of "$work/expected.bin" --device 7 --black 10
  # Every write to standard output is checked, the final close too.
  local args
  for args in "dump" "play" "play --json" "--help" "play --help" "inspect $work/expected.bin"; do
    # shellcheck disable=SC2086 # words
    (cd "$files" && "$tool" $args >/dev/full) 2>"$work/err"
    status=$?
    [ "$status" = 1 ] && [ "$(lines "$work/err")" = 1 ] &&
      grep -q "cannot write standard output: No space left on device" "$work/err" ||
      fail "$args >/dev/full: exit $status: $(cat "$work/err")"
    # shellcheck disable=SC2086
    (cd "$files" && "$tool" $args >&-) 2>"$work/err"
    status=$?
    [ "$status" = 1 ] && grep -q "cannot write standard output" "$work/err" ||
      fail "$args with standard output closed: exit $status: $(cat "$work/err")"
  done
  # A device that refuses the bytes: the same one-line error.
  expect_fail 1 "cannot write /dev/full: No space left on device" dump -o /dev/full
  # With the packet on standard output, the report moves to standard error.
  run play --device 7 --black 10 -o -
  [ "$status" = 0 ] && cmp -s "$work/out" "$work/expected.bin" || fail "play -o - is not the packet"
  grep -q "sha256 *$(sha256sum "$work/expected.bin" | cut -d' ' -f1)" "$work/err" ||
    fail "play -o -: no report on stderr"
  run preview --cyan 40 -o -
  [ "$status" = 0 ] && [ "$(head -c 8 "$work/out" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "preview -o - is not a PNG"
}

section_sliders() {
  packet_of "$work/none.bin"
  packet_of "$work/none-range.bin" --range-mode 1
  # One rejected slider: a warning naming it, and no slider at all takes effect.
  local rejected
  for rejected in "--tone 51" "--saturation -51" "--black 127" "--cyan -128" "--magenta 60" \
    "--yellow 51 --tone 30 --white-point 20"; do
    # shellcheck disable=SC2086 # words
    run play $rejected -o rejected.bin
    [ "$status" = 0 ] || fail "play $rejected exited $status"
    grep -q "^slidepack: warning: .* (${rejected%% *}) is outside -50..+50: the module rejects it and then passes every colour through unchanged" "$work/err" ||
      fail "play $rejected: no rejection warning: $(cat "$work/err")"
    cmp -s "$files/rejected.bin" "$work/none.bin" || fail "play $rejected: packet is not the identity"
    grep -q "sliders take effect *no" "$work/out" || fail "play $rejected: report says sliders act"
  done
  run dump --tone 51 --range-mode 1
  grep -q "tone slider +51 (--tone) .* apart from the 32..255 range mapping" "$work/err" ||
    fail "range-limited rejection warning: $(cat "$work/err")"
  # The white point: clamped beyond +-62, taken with a warning from 51 to 62, silent within.
  packet_of "$work/white62.bin" --white-point 62
  packet_of "$work/white-62.bin" --white-point -62
  run play --white-point 100 -o white100.bin
  grep -q "white point slider +100 (--white-point) is beyond -62..+62: the module clamps it to +62" "$work/err" ||
    fail "--white-point 100: $(cat "$work/err")"
  cmp -s "$files/white100.bin" "$work/white62.bin" || fail "--white-point 100 is not +62"
  run preview --white-point -128 -o white.png
  grep -q "clamps it to -62" "$work/err" || fail "--white-point -128: $(cat "$work/err")"
  run play --white-point 55
  grep -q "white point slider +55 (--white-point) is outside -50..+50" "$work/err" ||
    fail "--white-point 55: $(cat "$work/err")"
  run play --white-point -50 --tone 50 --saturation -50 --black 50 --cyan -50 --magenta 50 --yellow -50
  [ ! -s "$work/err" ] || fail "sliders at +-50 warned: $(cat "$work/err")"
  # A record from a file is checked the same way.
  printf '\x24\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x33\0\0\0\0\0\0\0\0\0\0' >"$work/tone51.bin"
  run dump --job "$work/tone51.bin"
  grep -q "tone slider +51" "$work/err" || fail "--job record with tone 51: no warning"
  # --strict turns every warning into exit 2: one line, nothing written.
  expect_fail_table <<EOF
  2 | --strict: tone slider +51 (--tone) is outside -50..+50      | play --strict --tone 51 -o strict.bin
  2 | clamps it to +62                                            | dump --white-point 70 --strict -o strict.txt
  2 | tone slider +51 (--tone) is outside -50..+50: the module rejects it and then passes every colour through unchanged, so no slider takes effect; cyan slider -60 | preview --strict --tone 51 --cyan -60 -o strict.png
EOF
  # A sweep sets its own slider on every row: a value for it on the line goes unused, which it
  # says in one line (--strict: exit 2, no picture); a held slider the module rejects would make
  # every row the same. A value from --job is the record's, not the line's: nothing to say.
  run chart --sweep tone --tone 99 -o sweep.png
  [ "$status" = 0 ] && [ "$(lines "$work/err")" = 1 ] &&
    grep -qx "slidepack: warning: --sweep tone sets the tone slider on every row, -50 to +50: --tone 99 is not used" "$work/err" ||
    fail "chart --sweep tone --tone 99: exit $status: $(cat "$work/err")"
  rm -f "$files/sweep.png"
  run chart --sweep tone --job "$work/tone51.bin" -o sweep.png
  [ "$status" = 0 ] && [ ! -s "$work/err" ] || fail "chart --sweep tone --job (tone 51): exit $status: $(cat "$work/err")"
  rm -f "$files/sweep.png"
  expect_fail 2 "--strict: --sweep white-point sets the white point slider on every row, -50 to +50: --white-point -5 is not used" \
    chart --sweep white-point --white-point=-5 --strict -o sweep.png
  expect_fail 2 "--sweep tone: saturation slider +99 (--saturation) is outside -50..+50: the module rejects it" \
    chart --sweep tone --saturation 99 -o sweep.png
  run play --strict --tone 50
  [ "$status" = 0 ] || fail "--strict with sliders in range exited $status"
}

section_json() {
  packet_of "$work/none.bin" --device 7
  local fields='size deviceType auxIndex categoryCode levelCode rangeMode whitePointSlider toneSlider saturationSlider blackSlider cyanSlider magentaSlider yellowSlider reserved'
  run play --json --device 7 --tone 20 --white-point -10 --range-mode 9 --aux-index 40 --category 3 -o packet.bin
  [ "$status" = 0 ] || fail "play --json exited $status"
  python3 - "$work/out" "$files/packet.bin" "$work/none.bin" "$fields" <<'EOF' || fail "play --json"
import hashlib, json, sys
summary = json.load(open(sys.argv[1]))
packet = open(sys.argv[2], "rb").read()
expect = {
    "command": "play",
    "corrections": [{"field": "rangeMode", "from": 9, "to": 0},
                    {"field": "auxIndex", "from": 40, "to": 0}],
    "answers": {"AllocatePackager": True, "ResMgrDownloadResources": 0,
                "ResMgrGetResourcePacketSize": 0, "ResMgrGetResourcePacket": 0,
                "ResMgrDownloadMediaSignatures": 0, "ResMgrGetMediaSignaturesPacketSize": 1,
                "ResMgrGetMediaSignaturesPacket": 0, "ResMgrDownloadSliders": 1,
                "ResMgrGetSliderPacketSize": 19652, "ResMgrGetSliderPacket": 0},
    "packet": {"form": "grid", "size": 19652, "nodes": 4913,
               "sha256": hashlib.sha256(packet).hexdigest(), "slidersTakeEffect": True,
               "output": "packet.bin"},
    "warnings": [],
}
errors = [f"{k}: {summary.get(k)!r} != {v!r}" for k, v in expect.items() if summary.get(k) != v]
record = summary["descriptor"]
if list(record) != sys.argv[4].split():
    errors.append(f"descriptor keys {list(record)}")
wanted = {"size": 36, "deviceType": 7, "rangeMode": 9, "auxIndex": 40, "categoryCode": 3,
          "toneSlider": 20, "whitePointSlider": -10, "reserved": [0] * 5}
errors += [f"descriptor {k}={record[k]}" for k, v in wanted.items() if record[k] != v]
if summary["packet"]["sha256"] == hashlib.sha256(open(sys.argv[3], "rb").read()).hexdigest():
    errors.append("the packet is the one without sliders")
if not isinstance(summary.get("version"), str):
    errors.append("no version")
print("\n".join(errors))
sys.exit(1 if errors else 0)
EOF
  # Rejected sliders and a record AllocatePackager turns down.
  printf '\x23\0\0\0\x07\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x33\0\0\0\0\0\0\0\0\0\0' >"$work/size35.bin"
  run play --json --job "$work/size35.bin" --white-point 90
  [ "$status" = 0 ] || fail "play --json --job size35 exited $status"
  python3 - "$work/out" "$work/none.bin" <<'EOF' || fail "play --json with warnings"
import hashlib, json, sys
summary = json.load(open(sys.argv[1]))
errors = []
if summary["answers"]["AllocatePackager"] is not False:
    errors.append("AllocatePackager should be false for size 35")
if summary["descriptor"]["size"] != 35 or summary["corrections"] != []:
    errors.append("descriptor or corrections")
if [(w["field"], w["value"], w["effect"]) for w in summary["warnings"]] != [
        ("whitePointSlider", 90, "clamped"), ("toneSlider", 51, "rejected")]:
    errors.append(f"warnings {summary['warnings']}")
if any("message" not in w for w in summary["warnings"]):
    errors.append("warning without message")
packet = summary["packet"]
if packet["slidersTakeEffect"] or packet["output"] is not None:
    errors.append(f"packet {packet}")
if packet["sha256"] != hashlib.sha256(open(sys.argv[2], "rb").read()).hexdigest():
    errors.append("a rejected slider should give the packet without sliders")
print("\n".join(errors))
sys.exit(1 if errors else 0)
EOF
  # --write-job: the record as given, which --job plays back to the same packet.
  run play --device 7 --tone 20 --white-point -10 --range-mode 9 --aux-index 40 --category 3 \
    --write-job job.bin -o first.bin
  [ "$status" = 0 ] && [ "$(stat -c %s "$files/job.bin")" = 36 ] && grep -q "^job record written to *job.bin" "$work/out" ||
    fail "play --write-job: exit $status: $(cat "$work/out" "$work/err")"
  python3 -c 'import sys; r = open(sys.argv[1], "rb").read(); assert r[:8] == bytes([36, 0, 0, 0, 7, 0, 0, 0]) and r[20:26] == bytes([9, 0, 0, 0, 246, 20])' \
    "$files/job.bin" || fail "job.bin: $(od -An -tx1 "$files/job.bin")"
  run play --job job.bin -o again.bin
  cmp -s "$files/first.bin" "$files/again.bin" || fail "--job of --write-job's record gives another packet"
  run play --json --tone 3 --write-job job2.bin
  python3 -c 'import json,sys; assert json.load(open(sys.argv[1]))["jobRecordOutput"] == "job2.bin"' "$work/out" ||
    fail "play --json --write-job: $(head -c 300 "$work/out")"
  expect_fail 2 "--write-job and -o name the same output, same.bin" play --write-job same.bin -o same.bin
  run play --device 7 --tone 20 --write-job -
  [ "$status" = 0 ] && [ "$(stat -c %s "$work/out")" = 36 ] && grep -q "^job record written to *-" "$work/err" ||
    fail "play --write-job -: the record alone belongs on standard output"
  # A file name that is not UTF-8 still gives valid JSON (and the file).
  run play --json -o $'bad-\xff.bin'
  [ "$status" = 0 ] && [ -f "$files/"$'bad-\xff.bin' ] || fail "play --json -o non-UTF-8 name: exit $status"
  python3 -c 'import json,sys; assert json.load(open(sys.argv[1]))["packet"]["output"] == "bad-\ufffd.bin"' \
    "$work/out" || fail "play --json -o non-UTF-8 name: $(head -c 200 "$work/err")"
  # With the packet on standard output the JSON goes to standard error, still one object.
  run play --json -o -
  [ "$(stat -c %s "$work/out")" = 4964 ] || fail "play --json -o -: packet not on stdout"
  python3 -c 'import json,sys; assert json.load(open(sys.argv[1]))["packet"]["output"] == "-"' \
    "$work/err" || fail "play --json -o -: no JSON on stderr"
}

# The tests' own reading of a packet: per channel mean and largest change, node differences.
packet_facts() { # PACKET [OTHER]
  python3 - "$@" <<'EOF'
import json, sys
def sites(size):
    lattices = {4964: [("coarse", 9, lambda v: 255 * v // 8), ("fine", 8, lambda v: 223 * v // 7 + 16)],
                19652: [("grid", 17, lambda v: 255 * v // 16)]}[size]
    return [(name, (r, g, b), (f(r), f(g), f(b))) for name, n, f in lattices
            for r in range(n) for g in range(n) for b in range(n)]
a = open(sys.argv[1], "rb").read()
facts = {"nodes": len(a) // 4, "channels": {}}
for c, name in enumerate(["red", "green", "blue"]):
    changes = [a[4 * i + 1 + c] - s[2][c] for i, s in enumerate(sites(len(a)))]
    largest = max(changes, key=abs)  # first of the largest magnitude
    facts["channels"][name] = {"mean": sum(changes) / len(changes), "largest": largest,
                               "at": changes.index(largest)}
if len(sys.argv) > 2:
    b = open(sys.argv[2], "rb").read()
    differing = [i for i in range(len(a) // 4) if a[4 * i:4 * i + 4] != b[4 * i:4 * i + 4]]
    facts["differing"] = differing
    facts["largest"] = max([abs(a[i] - b[i]) for i in range(len(a))] or [0])
    facts["sites"] = [sites(len(a))[i] for i in differing[:10]]
json.dump(facts, sys.stdout)
EOF
}

section_inspect() {
  packet_of "$work/identity.bin"
  packet_of "$work/tone20.bin" --tone 20 --saturation 10
  packet_of "$work/tone21.bin" --tone 21 --saturation 10
  packet_of "$work/grid.bin" --device 12 --white-point 30
  run inspect "$work/identity.bin"
  [ "$status" = 0 ] || fail "inspect exited $status"
  grep -q "interleaved form, 4964 bytes, 1241 nodes" "$work/out" || fail "inspect: form"
  [ "$(grep -c 'mean   +0.000   largest   +0' "$work/out")" = 3 ] || fail "inspect identity: $(cat "$work/out")"
  local packet
  for packet in tone20 grid; do
    run inspect --json "$work/$packet.bin"
    [ "$status" = 0 ] || fail "inspect --json $packet exited $status"
    packet_facts "$work/$packet.bin" >"$work/facts"
    python3 - "$work/out" "$work/facts" "$work/$packet.bin" <<'EOF' || fail "inspect --json $packet"
import hashlib, json, sys
summary, facts = json.load(open(sys.argv[1])), json.load(open(sys.argv[2]))
data = open(sys.argv[3], "rb").read()
errors = []
if summary["packet"] != {"form": {4964: "interleaved", 19652: "grid"}[len(data)], "size": len(data),
                         "nodes": facts["nodes"], "sha256": hashlib.sha256(data).hexdigest()}:
    errors.append(f"packet {summary['packet']}")
for name, want in facts["channels"].items():
    got = summary["channels"][name]
    if abs(got["mean"] - want["mean"]) > 1e-9 or got["largest"] != want["largest"] \
            or got["largestAt"]["node"] != want["at"]:
        errors.append(f"{name}: {got} != {want}")
if summary["diff"] is not None or summary["warnings"] != []:
    errors.append("diff or warnings")
if facts["channels"]["red"]["largest"] == 0:
    errors.append("the sliders should change something")
print("\n".join(errors))
sys.exit(1 if errors else 0)
EOF
  done

  # --diff: equal packets exit 0, different ones 1, with the count and the first nodes.
  cp "$work/tone20.bin" "$work/copy.bin"
  run inspect "$work/tone20.bin" --diff "$work/copy.bin"
  [ "$status" = 0 ] && grep -q "^identical" "$work/out" || fail "inspect --diff on equal packets: exit $status"
  run inspect --json "$work/tone20.bin" --diff="$work/copy.bin"
  python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))["diff"]; assert d["identical"] and d["differingNodes"] == 0 and d["firstDifferences"] == []' \
    "$work/out" || fail "inspect --json --diff equal"
  run inspect "$work/tone20.bin" --diff "$work/tone21.bin"
  [ "$status" = 1 ] || fail "inspect --diff on different packets exited $status"
  packet_facts "$work/tone20.bin" "$work/tone21.bin" >"$work/facts"
  python3 - "$work/out" "$work/facts" <<'EOF' || fail "inspect --diff text"
import json, re, sys
text, facts = open(sys.argv[1]).read(), json.load(open(sys.argv[2]))
count = re.search(r"^differ +(\d+) of 1241 nodes, largest difference (\d+)$", text, re.M)
rows = re.findall(r"^ +(\d+) +(\w+) +(\d+) +(\d+) +(\d+) +(\d+) +(\d+) +(\d+) ", text, re.M)
want = [[str(i), s[0], *map(str, s[1]), *map(str, s[2])] for i, s in zip(facts["differing"], facts["sites"])]
ok = count and int(count.group(1)) == len(facts["differing"]) > 0 \
    and int(count.group(2)) == facts["largest"] and [list(r) for r in rows] == want
sys.exit(0 if ok else 1)
EOF
  run inspect --json "$work/tone20.bin" --diff "$work/tone21.bin"
  [ "$status" = 1 ] || fail "inspect --json --diff on different packets exited $status"
  python3 - "$work/out" "$work/facts" "$work/tone20.bin" "$work/tone21.bin" <<'EOF' || fail "inspect --json --diff"
import json, sys
d, facts = json.load(open(sys.argv[1]))["diff"], json.load(open(sys.argv[2]))
a, b = open(sys.argv[3], "rb").read(), open(sys.argv[4], "rb").read()
first = [(e["node"], e["lattice"], e["index"], e["input"], e["packet"], e["other"]) for e in d["firstDifferences"]]
want = [(i, s[0], s[1], s[2], list(a[4 * i + 1:4 * i + 4]), list(b[4 * i + 1:4 * i + 4]))
        for i, s in zip(facts["differing"], facts["sites"])]
ok = (not d["identical"] and d["sameForm"] and d["differingNodes"] == len(facts["differing"])
      and d["largestDifference"] == facts["largest"] and first == want and len(first) == 10)
sys.exit(0 if ok else 1)
EOF
  # Across forms the packets are never identical (exit 1), and the figures all count the 1072
  # lattice colours both hold: the same sliders give the same colours there.
  packet_of "$work/interleaved.bin" --white-point 30
  run inspect "$work/tone20.bin" --diff "$work/grid.bin"
  [ "$status" = 1 ] && grep -q "in form: interleaved (4964 bytes) and grid (19652 bytes)" "$work/out" &&
    grep -qE "^differ +[0-9]+ of 1072 shared lattice colours, largest difference [1-9]" "$work/out" ||
    fail "inspect --diff across forms: exit $status: $(cat "$work/out")"
  run inspect "$work/grid.bin" --diff "$work/interleaved.bin"
  [ "$status" = 1 ] && grep -q "^same colours    at all 1072 shared lattice colours$" "$work/out" ||
    fail "inspect --diff across forms, same sliders: exit $status: $(cat "$work/out")"
  local pair
  for pair in "tone20 grid" "grid tone20" "grid interleaved"; do
    set -- $pair
    run inspect --json "$work/$1.bin" --diff "$work/$2.bin"
    [ "$status" = 1 ] || fail "inspect --json $1 --diff $2 exited $status"
    python3 - "$work/out" "$work/$1.bin" "$work/$2.bin" <<'EOF' || fail "inspect --json $1 --diff $2"
import json, sys
d = json.load(open(sys.argv[1]))["diff"]
a, b = open(sys.argv[2], "rb").read(), open(sys.argv[3], "rb").read()
def sites(size):
    lattices = {4964: [("coarse", 9, lambda v: 255 * v // 8), ("fine", 8, lambda v: 223 * v // 7 + 16)],
                19652: [("grid", 17, lambda v: 255 * v // 16)]}[size]
    return [(name, [r, g, b], [f(r), f(g), f(b)]) for name, n, f in lattices
            for r in range(n) for g in range(n) for b in range(n)]
other = {tuple(s[2]): j for j, s in enumerate(sites(len(b)))}
pairs = [(i, other[tuple(s[2])], s) for i, s in enumerate(sites(len(a))) if tuple(s[2]) in other]
differ = [(i, j, s) for i, j, s in pairs if a[4 * i + 1:4 * i + 4] != b[4 * j + 1:4 * j + 4]]
largest = max([abs(a[4 * i + c] - b[4 * j + c]) for i, j, _ in pairs for c in (1, 2, 3)] or [0])
first = [{"node": i, "lattice": s[0], "index": s[1], "input": s[2],
          "packet": list(a[4 * i + 1:4 * i + 4]), "other": list(b[4 * j + 1:4 * j + 4])}
         for i, j, s in differ[:10]]
errors = [f"{key}: {got} != {want}" for key, got, want in (
    ("sameForm", d["sameForm"], False), ("identical", d["identical"], False),
    ("comparedNodes", d["comparedNodes"], 1072), ("differingNodes", d["differingNodes"], len(differ)),
    ("largestDifference", d["largestDifference"], largest), ("firstDifferences", d["firstDifferences"], first))
    if got != want]
if (d["deltaE2000"]["largest"] == 0) != (largest == 0):
    errors.append(f"deltaE2000 {d['deltaE2000']} beside largestDifference {largest}")
if errors:
    print("\n".join(errors))
sys.exit(1 if errors else 0)
EOF
  done
  # CIEDE2000 beside the level differences, with the packet's colours taken as sRGB: nothing for
  # the identity packet and equal packets, a mean below the 95th percentile below the largest.
  run inspect --json "$work/tone20.bin" --diff "$work/tone21.bin"
  python3 - "$work/out" <<'PYTHON' || fail "inspect --json: CIEDE2000"
import json, sys
summary = json.load(open(sys.argv[1]))
for delta in (summary["deltaE2000"], summary["diff"]["deltaE2000"]):
    assert list(delta) == ["mean", "percentile95", "largest"], delta
    assert 0 < delta["mean"] <= delta["largest"] and 0 < delta["percentile95"] <= delta["largest"], delta
assert summary["diff"]["deltaE2000"]["largest"] < summary["deltaE2000"]["largest"]
PYTHON
  run inspect --json "$work/identity.bin" --diff "$work/identity.bin"
  python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); assert s["deltaE2000"] == s["diff"]["deltaE2000"] == {"mean": 0.0, "percentile95": 0.0, "largest": 0.0}' \
    "$work/out" || fail "inspect --json identity: CIEDE2000 not 0"
  run inspect "$work/tone20.bin" --diff "$work/tone21.bin"
  [ "$(grep -cE '^  CIEDE2000 \(as sRGB\) mean [0-9.]+, 95th percentile [0-9.]+, largest [0-9.]+$' "$work/out")" = 2 ] ||
    fail "inspect: no CIEDE2000 lines: $(cat "$work/out")"

  head -c 5000 /dev/zero >"$work/5000.bin"
  : >"$work/empty.bin"
  cp "$work/tone20.bin" "$work/marked.bin"
  printf '\x07' | dd of="$work/marked.bin" bs=1 seek=68 conv=notrunc status=none
  expect_fail_table <<EOF
  2 | $work/5000.bin has 5000 bytes: not a slider packet (4964 bytes interleaved, 19652 grid) | inspect $work/5000.bin
  2 | $work/empty.bin has 0 bytes: not a slider packet           | inspect $work/empty.bin
  2 | $work/marked.bin: node 17 (coarse 0 1 8) starts with byte 7, not 0 | inspect $work/marked.bin
  2 | $work/marked.bin: node 17                                  | inspect $work/tone20.bin --diff $work/marked.bin
  2 | slider packet $work is a directory                         | inspect $work
  2 | slider packet /dev/zero is not a regular file              | inspect /dev/zero
  2 | cannot read slider packet nothing.bin: No such file         | inspect nothing.bin
EOF
}

# One run of the tool with allocation N failing in folder DIR ($sweep_mode says whether all after it
# fail too): prints nothing when the run ended
# cleanly (exit 0, or exit 1 with one line), left no temporary file and its output is whole or
# absent; otherwise one line saying what went wrong. Bash's own globs and reads keep each run to
# one process beside the tool's.
sweep_run() { # N DIR
  local n=$1 dir=$2 status output left err
  # shellcheck disable=SC2086 # words
  (cd "$dir" && export "$sweep_mode=$n" && LD_PRELOAD="$faults" exec "$tool" $sweep_args) \
    >/dev/null 2>"$dir/.err"
  status=$?
  mapfile -t err <"$dir/.err"
  if [ "$status" != 0 ] && { [ "$status" != 1 ] || [ "${#err[@]}" != 1 ]; }; then
    echo "allocation $n failing: exit $status: ${err[*]:0:3}"
  fi
  left=("$dir"/.slidepack-*)
  if [ ${#left[@]} -gt 0 ]; then
    echo "allocation $n failing: temporary file left"
    rm -rf "${left[@]}"
  fi
  for output in "$dir"/out.*; do
    cmp -s "$output" "$sweep_dir/whole.${output##*.}" || echo "allocation $n failing: ${output##*/} is not whole"
    rm -f "$output"
  done
}

# sweep_worker K WORKERS TOTAL: the allocation numbers K, K + WORKERS, ... up to TOTAL, in a
# folder of the worker's own. Workers run in parallel, so they read their settings from the
# environment.
sweep_worker() {
  local n dir="$sweep_dir/worker$1"
  mkdir "$dir" || return
  shopt -s nullglob dotglob
  for ((n = $1; n <= $3; n += $2)); do sweep_run "$n" "$dir"; done
}

# Allocation failure anywhere in a run: exit 1 with one line, no temporary file, and the output
# either whole or not there; never a crash. Every allocation number is tried, since a library's
# unchecked allocation is a window of a few numbers that moves with the library's version.
section_memory() {
  if [ -z "$faults" ] || [ "$sanitized" = 1 ]; then
    skip "allocation failure (needs the faults library, no sanitizer)"
    return
  fi
  packet_of "$work/expected.bin" --tone 20
  "$tool" inspect "$work/expected.bin" >/dev/null || fail "inspect"
  "$tool" preview --cyan 30 -o "$work/photo.png" >/dev/null || fail "preview"
  local runs=0 aborted=0 args total output found
  local workers
  workers=$(nproc)
  export -f sweep_run sweep_worker
  export tool faults sweep_dir sweep_args sweep_mode
  # Every allocation from N on failing, as on an exhausted heap; then N alone failing, as a large
  # request does under a memory limit, for the commands that go through Little CMS, which makes
  # objects whole around an allocation that failed inside it.
  local modes=() mode
  for args in "play --tone 20 -o out.bin" "play --json --tone 20 -o out.bin" \
    "dump --tone 20 -o out.txt" "preview --tone 20 -o out.png" \
    "preview --in $work/photo.png --tone 20 --side-by-side --report -o out.png" \
    "preview --in $work/photo.png --tone 20 --via-lut --report -o out.png" \
    "inspect --json $work/expected.bin --diff $work/expected.bin" \
    "icc --tone 20 -o out.icc" "cube --shaper --tone 20 -o out.cube" "hald --tone 20 -o out.png"; do
    modes+=("SLIDEPACK_FAIL_ALLOCATIONS_AFTER|$args")
  done
  for args in "preview --in $work/photo.png --tone 20 --report --threads 1 -o out.png" \
    "inspect --json $work/expected.bin --diff $work/expected.bin" "icc --tone 20 -o out.icc"; do
    modes+=("SLIDEPACK_FAIL_ONE_ALLOCATION|$args")
  done
  for mode in "${modes[@]}"; do
    sweep_mode=${mode%%|*}
    args=${mode#*|}
    sweep_dir=$(mktemp -d "$work/sweep.XXXXXX")
    sweep_args=$args
    # shellcheck disable=SC2086 # words
    total=$(cd "$sweep_dir" && SLIDEPACK_COUNT_ALLOCATIONS=1 LD_PRELOAD="$faults" "$tool" $args 2>&1 \
      >/dev/null | sed -n 's/^allocations //p')
    [ "${total:-0}" -gt 0 ] || { fail "$args: the faults library counted nothing"; continue; }
    for output in "$sweep_dir"/out.*; do
      [ ! -e "$output" ] || mv "$output" "$sweep_dir/whole.${output##*.}"
    done
    found=$(seq 0 $((workers - 1)) | xargs -P "$workers" -I{} bash -c "sweep_worker {} $workers $((total + 64))" |
      sort -n -k2)
    runs=$((runs + total + 65))
    if [ -n "$found" ]; then
      aborted=$((aborted + $(wc -l <<<"$found")))
      fail "$args, $sweep_mode: $(wc -l <<<"$found") of $((total + 1)) allocation numbers: $(head -n 3 <<<"$found" | tr '\n' ';')"
    fi
    rm -rf "$sweep_dir"
  done
  # Before main: the program's own static set-up (CLI11's validators, the chart's tables) ends
  # with the same one line, never an abort.
  for args in "play --tone 5" "chart -o out.png"; do
    for n in $(seq 0 14); do
      rm -f "$files"/out.*
      # shellcheck disable=SC2086
      (cd "$files" && SLIDEPACK_COUNT_FROM_START=1 SLIDEPACK_FAIL_ALLOCATIONS_AFTER=$n \
        LD_PRELOAD="$faults" exec "$tool" $args) >/dev/null 2>"$work/err"
      status=$?
      runs=$((runs + 1))
      [ "$status" = 1 ] && [ "$(lines "$work/err")" = 1 ] && grep -qx "slidepack: out of memory" "$work/err" ||
        { aborted=$((aborted + 1)); fail "$args, allocation $n from the start failing: exit $status: $(head -c 200 "$work/err")"; }
      [ ! -e "$files/out.png" ] || fail "$args, allocation $n from the start failing: wrote out.png"
    done
  done
  [ "$aborted" = 0 ] || fail "$aborted of $runs runs with failing allocations did not end cleanly"
  echo "allocation failure: $runs runs"
}

# The label strips over the lattice preview and the side-by-side photograph: one allocation
# failing anywhere while they are drawn (FreeType's font, its glyphs) ends with exit 1 and one
# line, never with exit 0 and a picture whose labels are missing (the picture must be whole).
# Every 7th allocation number of the run, from the first: each window where a failure used to
# leave words out is hundreds of numbers wide, and the whole sweep costs seconds, not a minute.
section_labels() {
  if [ -z "$faults" ] || [ "$sanitized" = 1 ]; then
    skip "labels under allocation failure (needs the faults library, no sanitizer)"
    return
  fi
  "$tool" preview --cyan 30 -o "$work/photo.png" >/dev/null || fail "preview"
  local args total found runs=0 stride=7 workers
  workers=$(nproc)
  export -f sweep_run sweep_worker
  export tool faults sweep_dir sweep_args
  export sweep_mode=SLIDEPACK_FAIL_ONE_ALLOCATION
  for args in "preview --tone 20 -o out.png" "preview --in $work/photo.png --tone 20 --side-by-side -o out.png"; do
    sweep_dir=$(mktemp -d "$work/sweep.XXXXXX")
    sweep_args=$args
    # shellcheck disable=SC2086 # words
    total=$(cd "$sweep_dir" && SLIDEPACK_COUNT_ALLOCATIONS=1 LD_PRELOAD="$faults" "$tool" $args 2>&1 \
      >/dev/null | sed -n 's/^allocations //p')
    [ "${total:-0}" -gt 0 ] || { fail "$args: the faults library counted nothing"; continue; }
    mv "$sweep_dir/out.png" "$sweep_dir/whole.png"
    found=$(seq 0 $((workers - 1)) |
      xargs -P "$workers" -I{} bash -c "sweep_worker \$(({} * $stride)) $((workers * stride)) $total" |
      sort -n -k2)
    runs=$((runs + total / stride + 1))
    [ -z "$found" ] ||
      fail "$args: $(wc -l <<<"$found") allocation numbers: $(head -n 3 <<<"$found" | tr '\n' ';')"
    rm -rf "$sweep_dir"
  done
  echo "labels under allocation failure: $runs runs"
}

# Memory that runs short for one request, as a large one does under a memory limit while small
# ones still succeed: every allocation of a photograph's read, adjustment and write fails in turn,
# alone. Each run ends with the output whole, or with exit 1 and the one line "out of memory", no
# temporary file and no output; never an abort, never a verdict on the photograph.
section_scarce() {
  if [ -z "$faults" ] || [ "$sanitized" = 1 ]; then
    skip "single allocation failures (needs the faults library, no sanitizer)"
    return
  fi
  # A smooth 512 x 512 picture through libpng, and the tool's JPEG of it (over 64 KB, so that the
  # encoder's buffer grows while it writes).
  "$tool" hald --level 8 -o "$work/smooth.png" >/dev/null || fail "hald"
  "$tool" preview --in "$work/smooth.png" -o "$work/smooth.jpg" >/dev/null || fail "preview"
  local start total args n runs=0 output
  start=$(cd "$files" && SLIDEPACK_COUNT_ALLOCATIONS=1 LD_PRELOAD="$faults" "$tool" preview \
    --in missing.png --tone 9 -o out.png 2>&1 >/dev/null | sed -n 's/^allocations //p')
  for args in "--in $work/smooth.png --threads 1 -o out.jpg" "--in $work/smooth.jpg --threads 1 -o out.png" \
    "--in $work/smooth.jpg --threads 3 -o out.jpg" "--in $work/smooth.jpg --threads 2 --via-lut -o out.png"; do
    rm -f "$files"/out.*
    # shellcheck disable=SC2086 # words
    total=$(cd "$files" && SLIDEPACK_COUNT_ALLOCATIONS=1 LD_PRELOAD="$faults" "$tool" preview --tone 9 $args 2>&1 >/dev/null |
      sed -n 's/^allocations //p')
    [ "${total:-0}" -gt "${start:-0}" ] || { fail "preview $args: the faults library counted nothing"; continue; }
    for output in "$files"/out.*; do
      mv "$output" "$work/whole.${output##*.}"
    done
    # From just before the photograph is read (a run that cannot open it allocates as much).
    for n in $(seq $((start - 50)) "$total"); do
      # shellcheck disable=SC2086
      (cd "$files" && SLIDEPACK_FAIL_ONE_ALLOCATION=$n LD_PRELOAD="$faults" exec "$tool" preview --tone 9 $args) \
        >/dev/null 2>"$work/err"
      status=$?
      runs=$((runs + 1))
      if [ "$status" = 0 ]; then
        for output in "$files"/out.*; do
          cmp -s "$output" "$work/whole.${output##*.}" || fail "preview $args, allocation $n failing: exit 0 but $output is not whole"
        done
      elif [ "$status" != 1 ] || [ "$(lines "$work/err")" != 1 ] || ! grep -qx "slidepack: out of memory" "$work/err"; then
        fail "preview $args, allocation $n failing: exit $status: $(head -c 200 "$work/err")"
      elif [ -n "$(ls -A "$files")" ]; then
        fail "preview $args, allocation $n failing: exit 1 but left $(ls -A "$files" | tr '\n' ' ')"
      fi
      rm -f "$files"/out.*
    done
  done
  echo "single allocation failures: $runs runs"

  # Once an output file is renamed into place nothing may fail: every allocation from there on
  # fails, and the run must still end well (exit 1 would say the file was not written).
  mkdir -p "$files/a-folder-with-a-long-name"
  for args in "play --tone 20 -o out.bin" "play --json --tone 20 -o a-folder-with-a-long-name/out.bin" \
    "play --tone 20 --write-job out.job -o out.bin" "dump --tone 20 -o out.txt" "preview --tone 20 -o out.png" \
    "preview --in $work/smooth.png --tone 9 -o out.jpg" "preview --in $work/smooth.jpg --tone 9 --verbose -o a-folder-with-a-long-name/out.png" \
    "preview --in $work/smooth.jpg --tone 9 --json -o out.png" "preview --in $work/smooth.png --side-by-side -o out.jpg" \
    "cube -o out.cube" "hald --level 4 -o out.png" "chart -o out.png"; do
    # shellcheck disable=SC2086 # words
    (cd "$files" && SLIDEPACK_FAIL_AFTER_RENAME=1 LD_PRELOAD="$faults" exec "$tool" $args) >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" = 0 ] && [ -n "$(find "$files" -name "out.*")" ] ||
      fail "$args, every allocation after the rename failing: exit $status: $(head -c 200 "$work/err")"
    find "$files" -name 'out.*' -delete
  done
}

section_scripts() {
  # The demo runs into a folder of the test's own: the source tree's out/demo stays as it was,
  # and out/ is a folder git ignores.
  local demo_packet="$source_dir/out/demo/slider-packet.bin" before after
  before=$(stat -c '%s %.9Y %i' "$demo_packet" 2>/dev/null || echo absent)
  SLIDEPACK_TOOL="$tool" SLIDEPACK_DEMO_OUT="$work/demo" timeout 600 "$source_dir/scripts/demo.sh" \
    --tone 5 >"$work/out" 2>&1 || fail "demo.sh: $(tail -n 3 "$work/out")"
  grep -q "written to *$work/demo/slider-packet.bin" "$work/out" || fail "demo.sh: $(tail -n 3 "$work/out")"
  "$tool" play --tone 5 -o "$work/demo-reference.bin" >/dev/null 2>&1 || fail "play --tone 5 failed"
  cmp -s "$work/demo/slider-packet.bin" "$work/demo-reference.bin" || fail "demo.sh wrote another packet"
  after=$(stat -c '%s %.9Y %i' "$demo_packet" 2>/dev/null || echo absent)
  [ "$before" = "$after" ] || fail "demo.sh touched $demo_packet ($before, now $after)"
  if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$source_dir" check-ignore -q out/demo/slider-packet.bin ||
      fail "git does not ignore out/demo/slider-packet.bin"
  else
    skip "demo output ignored by git (not a git work tree)"
  fi
  # docs/tool.md's examples as the tool runs them: the play --json example is the tool's output,
  # line for line, and the jq example works (bootstrap.sh installs jq).
  (
    cd "$work" || exit 1
    "$tool" play --json --device 7 --range-mode 9 --white-point -10 --tone 51 -o packet.bin \
      >"$work/readme-play.json" 2>/dev/null
    python3 - "$source_dir/docs/tool.md" "$work/readme-play.json" <<'EOF'
import re, sys
readme = open(sys.argv[1], encoding="utf-8").read()
command = "slidepack play --json --device 7 --range-mode 9 --white-point -10 --tone 51 -o packet.bin"
match = re.search(re.escape(command) + r"`\n[^`]*```json\n(.*?)```\n", readme, re.S)
assert match, "docs/tool.md has no output under " + command
assert match.group(1) == open(sys.argv[2], encoding="utf-8").read(), "docs/tool.md's play --json example is not what the tool prints"
EOF
  ) || fail "docs/tool.md: play --json example"
  if command -v jq >/dev/null; then
    local sha
    sha=$(cd "$work" && "$tool" play --json --tone 20 2>/dev/null | jq -r .packet.sha256)
    "$tool" play --tone 20 -o "$work/tone20.bin" >/dev/null 2>&1
    [ "$sha" = "$(sha256sum "$work/tone20.bin" | cut -d' ' -f1)" ] || fail "docs/tool.md: the jq example gave '$sha'"
  else
    fail "docs/tool.md: jq is not installed (scripts/bootstrap.sh installs it)"
  fi
  # docs/tool.md's first examples, run in order in an empty folder as a new user would: each ends
  # as its comment says (exit 1 only where it says so), no line needing a file none made.
  mkdir "$work/readme" && python3 - "$source_dir/docs/tool.md" >"$work/readme-lines" <<'EOF' ||
import re, sys
readme = open(sys.argv[1], encoding="utf-8").read()
blocks = re.findall(r"```sh\n(.*?)```\n", readme, re.S)
block = next(b for b in blocks if b.startswith("slidepack play    --device 7 --tone 20"))
print(block, end="")
EOF
    fail "docs/tool.md: no examples block starting with play --device 7 --tone 20"
  local line command want
  while IFS= read -r line; do
    command=${line%%  #*}
    command=${command%"${command##*[![:space:]]}"}
    want=0
    [[ "$line" != *"# exit 1 when"* ]] || want=1
    # less pages only on a terminal; jq is checked below.
    (cd "$work/readme" && PATH="$(dirname "$tool"):$PATH" timeout 60 bash -c "less() { cat; }; $command") \
      >"$work/out" 2>"$work/err" </dev/null
    status=$?
    [ "$status" = "$want" ] || fail "docs/tool.md example '$command': exit $status, not $want: $(head -c 200 "$work/err")"
  done <"$work/readme-lines"
  # The inspect --json example: its line count and, shortened as it is, every key in order and
  # every figure it shows, top level and in diff.
  (
    cd "$work" || exit 1
    "$tool" play --tone 20 -o a.bin >/dev/null 2>&1 && "$tool" play --tone 21 -o b.bin >/dev/null 2>&1
    "$tool" inspect --json a.bin --diff b.bin >"$work/readme-inspect.json"
    python3 - "$source_dir/docs/tool.md" "$work/readme-inspect.json" <<'EOF'
import json, re, sys
readme = open(sys.argv[1], encoding="utf-8").read()
printed = open(sys.argv[2], encoding="utf-8").read()
tool = json.loads(printed)
claim = re.search(r"`slidepack inspect --json a\.bin --diff b\.bin` prints (\d+) lines", readme)
assert claim, "docs/tool.md gives no line count for inspect --json --diff"
assert int(claim.group(1)) == printed.count("\n"), f"docs/tool.md says {claim.group(1)} lines, the tool prints {printed.count(chr(10))}"
example = re.search(r"prints \d+ lines;.*?```json\n(.*?)```\n", readme, re.S).group(1)
# What the example leaves out: {…} stands for an object, "x…" for a string starting so, "…]" for
# the rest of a list.
example = re.sub(r"\{…\}", '{"…": 0}', example)
example = re.sub(r',\s*…\]', "]", example)
shown = json.loads(example)
def check(path, got, want):
    if isinstance(want, dict):
        if list(want) == ["…"]:
            return
        assert isinstance(got, dict) and list(got) == list(want), f"{path}: keys {list(want)}, the tool has {list(got)}"
        for key in want:
            check(f"{path}.{key}", got[key], want[key])
    elif isinstance(want, list):
        assert isinstance(got, list) and len(want) <= len(got) and (want or not got), f"{path}: {want} against {got}"
        for i, w in enumerate(want):
            check(f"{path}[{i}]", got[i], w)
    elif isinstance(want, str) and want.endswith("…"):
        assert isinstance(got, str) and got.startswith(want[:-1]), f"{path}: {want} against {got}"
    elif isinstance(want, float):  # CIEDE2000 through Little CMS: its last digits are its own
        assert isinstance(got, float) and abs(got - want) <= 1e-6 * max(1.0, abs(want)), f"{path}: {want} against {got}"
    else:
        assert got == want and type(got) == type(want), f"{path}: {want} against {got}"
check("", tool, shown)
keys = readme[readme.index("`inspect`: `command`"):claim.start()]
for key in [*tool, *tool["diff"]]:
    assert f"`{key}`" in keys or f'"{key}"' in keys, f"docs/tool.md's inspect keys leave out {key}"
EOF
  ) || fail "docs/tool.md: inspect --json example"
  # The tool's pages and its --help (and so the manual page, made from it) name the same things:
  # every command and option the help lists is on a page, and every example a page gives uses
  # only options its command's help lists.
  local command_name
  "$tool" --help >"$work/help" 2>&1 || fail "--help failed"
  for command_name in $(awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 }' "$work/help"); do
    printf '=== %s\n' "$command_name"
    "$tool" "$command_name" --help 2>&1
  done >"$work/helps"
  python3 - "$work/helps" "$source_dir/docs/tool.md" "$source_dir/docs/pictures.md" <<'EOF' ||
import re, sys
helps = {}
for part in open(sys.argv[1], encoding="utf-8").read().split("=== ")[1:]:
    name, text = part.split("\n", 1)
    options = set(re.findall(r"^  (?:-(\w),)?(--[a-z][a-z-]*)", text, re.M))
    helps[name] = {long for _, long in options} | {"-" + short for short, _ in options if short}
pages = "".join(open(path, encoding="utf-8").read() for path in sys.argv[2:])
errors = []
for name, options in helps.items():
    if not re.search(rf"`(slidepack )?{name}[` ]", pages):
        errors.append(f"the command {name} is on no page")
    errors += [f"{name} {o} is on no page" for o in sorted(options - {"-h", "--help", "--output"})
               if not re.search(rf"(?<![\w-]){re.escape(o)}(?![\w-])", pages)]
for block in re.findall(r"```sh\n(.*?)```\n", pages, re.S):
    for line in block.splitlines():
        words = line.split("#")[0].split()
        if len(words) < 2 or words[0] != "slidepack" or words[1] not in helps:
            continue
        errors += [f"'{line.strip()}': {words[1]} has no option {w.split('=')[0]}"
                   for w in words[2:] if re.match(r"--?[a-z]", w)
                   and w.split("=")[0] not in helps[words[1]]]
print("\n".join(errors))
sys.exit(1 if errors or len(helps) < 2 else 0)
EOF
    fail "docs/tool.md and docs/pictures.md against the tool's --help"
  # test.sh says what it installs, and offers --no-windows; a wrong option stops it at once.
  timeout 20 "$source_dir/scripts/test.sh" --help >"$work/out" 2>&1
  status=$?
  [ "$status" = 0 ] || fail "test.sh --help exited $status"
  local word
  for word in i386 Wine MinGW upgrade --no-windows; do
    grep -q -- "$word" "$work/out" || fail "test.sh --help does not mention $word"
  done
  timeout 20 "$source_dir/scripts/test.sh" --frobnicate >/dev/null 2>&1
  status=$?
  [ "$status" = 2 ] || fail "test.sh --frobnicate exited $status"
}

# The exports read back by readers no one here wrote: every lattice colour (255 i / 16 truncated
# on each axis) must come back as its node through OpenColorIO (the .cube with a shaper) and
# Argyll CMS (the v2 device link); the profiles are the same bytes on every run.
section_exports() {
  local program
  for program in ociochecklut icclu iccdump; do
    command -v "$program" >/dev/null ||
      { fail "$program is missing (scripts/bootstrap.sh installs opencolorio-tools and argyll)"; return; }
  done
  local sliders=(--tone 20 --saturation 15 --white-point -8 --cyan 12)
  packet_of "$work/grid.bin" --device 7 "${sliders[@]}"
  run cube --shaper "${sliders[@]}" -o shaper.cube
  [ "$status" = 0 ] && grep -q "^shaper.cube: .cube with a 256-entry 1-D shaper" "$work/out" ||
    fail "cube --shaper: exit $status: $(cat "$work/out" "$work/err")"
  run icc "${sliders[@]}" -o link.icc
  [ "$status" = 0 ] && grep -q "^link.icc: ICC v2.4 device link" "$work/out" ||
    fail "icc: exit $status: $(cat "$work/out" "$work/err")"
  run icc --profile-version 4 "${sliders[@]}" -o link4.icc
  [ "$status" = 0 ] && grep -q "^link4.icc: ICC v4.3 device link" "$work/out" || fail "icc v4: exit $status"
  python3 - "$work/grid.bin" "$files/shaper.cube" "$files/link.icc" <<'PYTHON' ||
import concurrent.futures, subprocess, sys
packet, cube, icc = open(sys.argv[1], "rb").read(), sys.argv[2], sys.argv[3]
lattice = [(255 * r // 16, 255 * g // 16, 255 * b // 16)
           for r in range(17) for g in range(17) for b in range(17)]
nodes = [tuple(packet[4 * n + 1:4 * n + 4]) for n in range(4913)]
def ocio(colour):
    out = subprocess.run(["ociochecklut", cube, *(f"{v / 255:.9f}" for v in colour)],
                         capture_output=True, text=True, check=True).stdout.split()
    return tuple(round(float(v) * 255) for v in out[-3:])
with concurrent.futures.ThreadPoolExecutor(4) as pool:
    through_ocio = list(pool.map(ocio, lattice))
argyll = subprocess.run(["icclu", "-v0", "-ff", "-s", "255", icc], capture_output=True, text=True,
                        input="".join(f"{r} {g} {b}\n" for r, g, b in lattice), check=True).stdout
through_argyll = [tuple(round(float(v)) for v in line.split()[:3]) for line in argyll.splitlines()]
errors = [f"{name}: {sum(a != b for a, b in zip(got, nodes))} of 4913 lattice colours are not "
          f"their nodes, first {next(((l, a, b) for l, a, b in zip(lattice, got, nodes) if a != b), None)}"
          for name, got in (("ociochecklut", through_ocio), ("icclu", through_argyll))
          if got != nodes]
print("\n".join(errors))
sys.exit(1 if errors else 0)
PYTHON
    fail "lattice colours through OpenColorIO and Argyll"
  iccdump "$files/link.icc" >"$work/dump" 2>&1 || fail "iccdump refuses the v2 link: $(head -c 200 "$work/dump")"
  grep -q "Version      = 2.4.0" "$work/dump" && grep -q "Date, Time   = 1 Jan 2000, 0:00:00" "$work/dump" ||
    fail "iccdump: $(grep -E 'Version|Date' "$work/dump")"
  # Every tag of both links, read in full; an Argyll that refuses v4 as a whole is no fault of the link.
  local link
  for link in link.icc link4.icc; do
    iccdump -v 3 "$files/$link" >"$work/dump" 2>&1
    status=$?
    [ "$link" = link4.icc ] && grep -q "ICC V4 not supported" "$work/dump" && continue
    [ "$status" = 0 ] && ! grep -i -E "warning|error|unable|wrong" "$work/dump" >"$work/complaints" &&
      grep -q "printer RGB after the slider setting" "$work/dump" ||
      fail "iccdump -v 3 $link: exit $status: $(head -c 300 "$work/complaints")"
  done
  # Same sliders, same bytes; SOURCE_DATE_EPOCH sets the date, and the ID follows it.
  local version first
  for version in 2 4; do
    first=link.icc
    [ "$version" = 2 ] || first=link4.icc
    run icc --profile-version $version "${sliders[@]}" -o again.icc
    cmp -s "$files/$first" "$files/again.icc" || fail "icc v$version: two runs differ"
    (cd "$files" && SOURCE_DATE_EPOCH=1700000000 "$tool" icc --profile-version $version "${sliders[@]}" -o dated.icc) >/dev/null
    python3 - "$files/dated.icc" "$files/$first" <<'PYTHON' || fail "icc v$version: date or profile ID"
import hashlib, sys
dated, fixed = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
def profile_id(p):
    p = bytearray(p)
    p[44:48], p[64:68], p[84:100] = bytes(4), bytes(4), bytes(16)
    return hashlib.md5(p).digest()
assert dated[24:36] == bytes([0x07, 0xE7, 0, 11, 0, 14, 0, 22, 0, 13, 0, 20]), dated[24:36]
assert dated[84:100] == profile_id(dated) and fixed[84:100] == profile_id(fixed)
assert dated[84:100] != fixed[84:100]
PYTHON
  done
  rm -f "$files"/*.icc "$files"/*.cube
  expect_fail_table <<EOF
  2 | --profile-version: takes 2 or 4, not '3'                     | icc --profile-version 3 -o x.icc
  2 | --level: takes a whole number from 2 to 16, not '1'          | hald --level 1 -o x.png
EOF
  (cd "$files" && SOURCE_DATE_EPOCH=soon "$tool" icc -o x.icc) >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" = 2 ] && grep -q "SOURCE_DATE_EPOCH='soon' is not a whole number" "$work/err" &&
    [ ! -e "$files/x.icc" ] || fail "SOURCE_DATE_EPOCH=soon: exit $status: $(cat "$work/err")"
  # Every command that writes a file says so in a line, as play and preview do.
  run cube -o plain.cube
  grep -q "^plain.cube: .cube 17x17x17 3-D LUT, white point +0" "$work/out" || fail "cube says: $(cat "$work/out")"
  run hald --level 4 -o hald.png
  grep -q "^hald.png: Hald CLUT level 4, 64x64, 16 points per axis" "$work/out" || fail "hald says: $(cat "$work/out")"
  run chart -o chart.png
  grep -q "^chart.png: " "$work/out" || fail "chart says: $(cat "$work/out")"
  run dump --tone 5 -o d.txt
  [ "$status" = 0 ] && [ "$(lines "$work/out")" = 1 ] &&
    grep -qx "d.txt: text dump of the interleaved packet, 1241 nodes, one per line, white point +0, tone +5, saturation +0, black +0, cyan +0, magenta +0, yellow +0" "$work/out" ||
    fail "dump -o says: $(cat "$work/out" "$work/err")"
  run dump --device 7
  [ "$status" = 0 ] && head -n 1 "$work/out" | grep -q '^# slider packet, grid form' &&
    grep -qx "standard output: text dump of the grid packet, 4913 nodes, one per line, .*" "$work/err" ||
    fail "dump to standard output: the line belongs on standard error: $(cat "$work/err")"
  # Help names standard output once, where -o falls back to it.
  local command
  for command in dump cube; do
    (cd "$files" && "$tool" $command --help) | grep -q -- "-o,--output FILE .* to FILE (default, or '-': standard output)$" ||
      fail "$command --help: $(cd "$files" && "$tool" $command --help | grep -- '-o,')"
  done
  run cube
  [ "$status" = 0 ] && head -n 1 "$work/out" | grep -q '^TITLE' && grep -q "^standard output: .cube" "$work/err" ||
    fail "cube to standard output: the line belongs on standard error"
}

# --threads: a count from 1 to 1024, else a usage error; by default the CPUs the process may run
# on; any count gives the same bytes.
section_threads() {
  expect_fail_table <<EOF
  2 | --threads: takes a whole number of threads from 1 to 1024, not '0' | preview --in p.png --threads 0 -o out.png
  2 | from 1 to 1024, not '-3'                                     | preview --threads=-3 -o out.png
  2 | from 1 to 1024, not '1025'                                   | hald --threads 1025 -o hald.png
  2 | from 1 to 1024, not 'two'                                    | chart --threads two -o chart.png
  2 | from 1 to 1024, not '4x'                                     | preview --threads 4x -o out.png
EOF

  # The photograph: a Hald CLUT, 512 x 512 colours, and the same as a JPEG.
  run hald --threads 2 -o photo.png
  [ "$status" = 0 ] || fail "hald --threads 2 exited $status: $(cat "$work/err")"
  run preview --in photo.png -o photo.jpg
  [ "$status" = 0 ] || fail "preview to JPEG exited $status: $(cat "$work/err")"
  local n format side
  for format in png jpg; do
    for side in "" --side-by-side; do
      for n in 1 2 3 8; do
        run preview --in "photo.$format" --tone 20 --saturation 15 $side --threads "$n" \
          -o "out-$n.$format"
        [ "$status" = 0 ] || fail "preview --threads $n of $format exited $status: $(cat "$work/err")"
        cmp -s "$files/out-1.$format" "$files/out-$n.$format" ||
          fail "preview $side of $format on $n threads differs from one thread"
      done
    done
  done
  for n in 1 5; do
    run hald --level 12 --tone 20 --threads "$n" -o "hald-$n.png"
    [ "$status" = 0 ] || fail "hald --threads $n exited $status"
  done
  cmp -s "$files/hald-1.png" "$files/hald-5.png" || fail "hald on 5 threads differs from one"

  # --verbose says how many threads there were, not how many were asked for: with none to be
  # made, one, on the strip decoders' path (the tool's own PNG and JPEG) as on libpng's.
  if [ -n "$faults" ] && [ "$sanitized" != 1 ]; then
    run hald --level 11 -o big.png
    run preview --in big.png -o strips.png
    local input
    for input in strips.png photo.jpg photo.png; do
      (cd "$files" && SLIDEPACK_NO_THREADS=1 LD_PRELOAD="$faults" "$tool" preview --in "$input" --threads 8 \
        --verbose -o v.png) >"$work/out" 2>"$work/err"
      grep -q " on 1 thread in " "$work/out" || fail "--verbose with no thread to be had, $input: $(cat "$work/out" "$work/err")"
    done
  else
    skip "--verbose when no thread can be made (needs the faults library)"
  fi

  # The default follows the CPUs the process may run on, not the machine's count.
  if command -v taskset >/dev/null 2>&1; then
    (cd "$files" && taskset -c 0 "$tool" preview --in photo.png --verbose -o v.png) >"$work/out" 2>"$work/err"
    grep -q " on 1 thread in " "$work/out" || fail "under taskset -c 0: $(cat "$work/out" "$work/err")"
    (cd "$files" && taskset -c 0 "$tool" preview --in photo.png --verbose --threads 3 -o v.png) >"$work/out" 2>&1
    grep -q " on 3 threads in " "$work/out" || fail "--threads 3 under taskset: $(cat "$work/out")"
  else
    skip "taskset is not installed"
  fi
}

case "$section" in
  commands | reports | inputs | outputs | streams | sliders | json | inspect | memory | scarce | labels | scripts | exports | photos | threads) "section_$section" ;;
  *)
    echo "unknown section '$section'" >&2
    exit 2
    ;;
esac
if [ "$failures" -ne 0 ]; then
  echo "$section: $failures check(s) failed"
  exit 1
fi
echo "slidepack tool, $section: all checks passed"
