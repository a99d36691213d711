#!/usr/bin/env bash
# Fails when a source file includes a folder that its own folder may not depend on: the module's
# layers (header, exports, colour, maths) and the tool's libraries point one way only.
# Usage: check_include_layers.sh SOURCE_DIR
set -euo pipefail
cd "$1"

# folder: the folders its files may include besides their own ("slidepack" is the public header).
rules=(
  "include/slidepack:"
  "interface:slidepack"
  "resources:slidepack interface"
  "sliders:slidepack color"
  "color:maths"
  "maths:"
  "selftest:slidepack"
  "tools/files:"
  "tools/packets:slidepack color tools/files"
  "tools/images:tools/files"
  "tools/luts:tools/images tools/files tools/packets"
  "tools/preview:slidepack color sliders tools/images tools/files tools/packets"
  "tools/charts:tools/files tools/images tools/packets"
  "tools/slidepack:slidepack tools/files tools/packets tools/images tools/luts tools/preview tools/charts"
  "python/src:slidepack color sliders tools/files tools/packets tools/images tools/luts tools/preview tools/charts"
)

bad=0
for rule in "${rules[@]}"; do
  folder=${rule%%:*}
  allowed=" $folder ${rule#*:} "
  for file in "$folder"/*.h "$folder"/*.c "$folder"/*.cpp "$folder"/*/*.h; do
    [ -f "$file" ] || continue
    while IFS= read -r included; do
      # Same-folder names ("image.h") and the maths tables ("maths/tables/...") stay inside.
      case "$included" in */*) ;; *) continue ;; esac
      target=${included%/*}
      case "$target" in maths/tables) target=maths ;; esac
      if [[ "$allowed" != *" $target "* ]]; then
        echo "$file includes \"$included\": $folder may not depend on $target" >&2
        bad=1
      fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  done
done
[ "$bad" = 0 ] && echo "include layers: every include points down"
exit "$bad"
