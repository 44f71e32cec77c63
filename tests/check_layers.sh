#!/usr/bin/env bash
# Fails when an #include of the program's own headers runs from a lower layer to a higher one.
# Layers, lowest first: host < support < archive, fileio < commands < frontend.
# archive and fileio stand side by side: fileio may use archive's records, archive nothing of
# fileio. The reader library (src/reader) may include only archive's format files
# (archive/layout.h, archive/layout_check.h, archive/pe_signature.h) and host's pure code page, stamp and DOS name
# headers (host/host_codepage.h, host/host_stamps.h, host/dos_names.h: its header-only part),
# besides its own files (reader/...) and interface (ovra/...).
# Only src/host/ and the reader's platform files (src/reader/reader_file_*.cpp, and the PhysFS
# add-on's src/reader/physfs/physfs_self_*.cpp) call the system,
# so only they include its headers (<unistd.h>, <fcntl.h>, <sys/...>, <windows.h>, ...): elsewhere
# an angle-bracket include is a C++ standard header, or the library an add-on is built for.
#   tests/check_layers.sh [SOURCE_DIR]
set -uo pipefail
src="${1:-$(dirname "$0")/../src}"

rank() {
  case "$1" in
    host) echo 0 ;;
    support) echo 1 ;;
    archive | fileio) echo 2 ;;
    commands) echo 3 ;;
    frontend) echo 4 ;;
    *) echo -1 ;;
  esac
}

bad=0
while IFS= read -r file; do
  rel=${file#"$src"/}
  layer=${rel%%/*}
  while IFS= read -r line; do
    number=${line%%:*}
    system=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' <<<"${line#*:}")
    if [ -n "$system" ]; then
      case "$rel" in
        host/* | reader/reader_file_*.cpp | reader/physfs/physfs_self_*.cpp) ;;
        reader/physfs/*) [[ "$system" == physfs.h || "$system" != *[./]* ]] || system_bad=1 ;;
        reader/sdl/*) [[ "$system" == SDL.h || "$system" != *[./]* ]] || system_bad=1 ;;
        *) [[ "$system" != *[./]* ]] || system_bad=1 ;;
      esac
      if [ "${system_bad:-0}" -ne 0 ]; then
        echo "$rel:$number: #include <$system>: only src/host/ and the reader's platform files include system headers"
        bad=1
        system_bad=0
      fi
      continue
    fi
    target=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' <<<"${line#*:}")
    [ -n "$target" ] || continue
    to=${target%%/*}
    [ "$to" = "$target" ] && continue  # a header beside the file itself
    verdict=""
    if [ "$layer" = reader ]; then
      case "$target" in
        ovra/* | reader/* | archive/layout.h | archive/layout_check.h | archive/pe_signature.h | host/host_codepage.h | host/host_stamps.h | host/dos_names.h) ;;
        *) verdict="the reader library includes only its own files, the format files and the code page, stamp and DOS name headers" ;;
      esac
    else
      from_rank=$(rank "$layer")
      to_rank=$(rank "$to")
      if [ "$to_rank" -lt 0 ]; then
        verdict="unknown layer '$to'"
      elif [ "$to_rank" -gt "$from_rank" ]; then
        verdict="$layer may not include the higher layer $to"
      elif [ "$layer" = archive ] && [ "$to" = fileio ]; then
        verdict="archive may not include fileio (fileio uses archive, not the other way)"
      fi
    fi
    if [ -n "$verdict" ]; then
      echo "$rel:$number: #include \"$target\": $verdict"
      bad=1
    fi
  done < <(grep -n '#[[:space:]]*include' "$file")
done < <(find "$src" -name '*.cpp' -o -name '*.h' | sort)

if [ "$bad" -ne 0 ]; then
  echo "check_layers: includes run upward (host < support < archive, fileio < commands < frontend)," \
    "or system headers are included outside the host layer" >&2
  exit 1
fi
echo "check_layers: every include looks down; system headers only in the host layer"
