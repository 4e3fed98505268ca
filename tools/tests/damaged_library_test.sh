#!/usr/bin/env bash
# A library cut short, as a broken copy or a full disk leaves it: each host that loads one
# (ovsmoke, ovhost, steadi-host) refuses it before dlopen maps it, with status 1 and the cut named
# on stderr, instead of dying of SIGBUS inside dlopen; and the refused run leaves nothing behind,
# no data folder of its own under $TMPDIR nor the one it was given. Cut: inside the program
# headers' file extents, and by a single byte (the section header table at the file's end).
#   tools/tests/damaged_library_test.sh BIN_DIR LIB_DIR
set -uo pipefail
bin=$(readlink -f "$1")
lib=$(readlink -f "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "$*"
  failures=$((failures + 1))
}

for library in libconvena.so libsteadi.so; do
  size=$(stat -c %s "$lib/$library")
  for cut in 1000 10000 100000 $((size - 1)); do
    damaged="$work/$cut-$library"
    head -c "$cut" "$lib/$library" > "$damaged"
    case $library in
      libconvena.so)
        hosts=("ovsmoke $damaged" "ovhost --lib $damaged --server https://127.0.0.1:1/"
          "ovhost --lib $damaged --server https://127.0.0.1:1/ --data $work/data") ;;
      libsteadi.so)
        hosts=("ovsmoke $damaged"
          "steadi-host --lib $damaged --lbs https://127.0.0.1:1/ --dns-cache x") ;;
    esac
    for host in "${hosts[@]}"; do
      read -r -a words <<< "$host"
      rm -rf "$work/tmp"
      mkdir "$work/tmp"
      TMPDIR="$work/tmp" "$bin/${words[0]}" "${words[@]:1}" > "$work/out" 2> "$work/err"
      status=$?
      [ "$status" -eq 1 ] &&
        grep -qF "$damaged: the file is cut short: " "$work/err" &&
        grep -q " reaches byte [0-9]*, the file holds $cut bytes$" "$work/err" ||
        fail "$host ($cut of $size bytes): exit $status, stderr: $(cat "$work/err")"
      [ -z "$(ls -A "$work/tmp")" ] && [ ! -e "$work/data" ] ||
        fail "$host ($cut of $size bytes) left $(ls -A "$work/tmp") $(ls -d "$work/data" 2>/dev/null)"
    done
  done
done

[ "$failures" -eq 0 ] && echo "damaged library test: passed"
