#!/usr/bin/env bash
# Writes the manual page slidepack(1) of a built tool with help2man: the tool's --help, and a
# COMMANDS section giving each command's --help (the tool's own help names the commands): options,
# their values and what they do. debian/rules runs it in the package build.
# Usage: scripts/make-manpage.sh TOOL VERSION OUT
set -euo pipefail
fail() {
  echo "make-manpage: $*" >&2
  exit 1
}
[ $# -eq 3 ] || fail "usage: scripts/make-manpage.sh TOOL VERSION OUT"
tool=$1 version=$2 out=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/slidepack-manpage.XXXXXX")
trap 'rm -rf "$work"' EXIT

# command_sections TOOL: help2man include text, a COMMANDS section giving each command's --help
# (the tool's own help names the commands): options, their values and what they do.
command_sections() {
  local tool=$1 command
  echo "[COMMANDS]"
  for command in $("$tool" --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^[^ ]/ { on = 0 }'); do
    "$tool" "$command" --help | awk -v command="$command" '
      function roff(text) {
        gsub(/\\/, "\\e", text)
        if (text ~ /^[.'"'"']/) text = "\\&" text
        return text
      }
      function flag(text) { text = roff(text); gsub(/-/, "\\-", text); return text }
      NR == 1 { summary = $0; next }
      /^Usage: / { sub(/^Usage: /, ""); printf ".SS \"%s\"\n%s\n", $0, roff(summary); next }
      /^Run .* --help/ || /^[[:space:]]*$/ { next }
      /^  [^ ]/ {
        line = substr($0, 3)
        name = line; description = ""
        if (match(line, /  +/)) { name = substr(line, 1, RSTART - 1); description = substr(line, RSTART + RLENGTH) }
        head = name; rest = ""
        if (match(name, / /)) { head = substr(name, 1, RSTART - 1); rest = substr(name, RSTART) }
        printf ".TP\n\\fB%s\\fR%s\n", flag(head), roff(rest)
        if (description != "") print roff(description)
        next
      }
      /^   / { sub(/^ +/, ""); print roff($0); next }
      { printf ".PP\n\\fI%s\\fR\n", roff($0) }
    '
  done
}

command_sections "$tool" >"$work/commands.h2m" || fail "the tool's commands' --help failed"
help2man --no-info --no-discard-stderr \
  --name="make and inspect printer driver slider, resource and media-signature packets" \
  --version-string="$version" --include="$work/commands.h2m" "$tool" \
  >"$work/slidepack.1" 2>"$work/help2man.log" ||
  { cat "$work/help2man.log" >&2; fail "help2man failed on the tool"; }
mv "$work/slidepack.1" "$out"
