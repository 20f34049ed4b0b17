#!/usr/bin/env bash
# Installs what is missing, builds the release build and starts the reader.
#   ./pelko.sh [FILE]
set -euo pipefail
cd "$(dirname "$0")"
here=$PWD
scripts/setup run
scripts/build release
cd "$OLDPWD" 2>/dev/null || cd "$here"
args=()
for a in "$@"; do
  # Relative file names are meant from where the command was typed.
  if [[ -e "$a" ]]; then args+=("$(realpath "$a")"); else args+=("$a"); fi
done
exec "$here/build/release/pelko" "${args[@]}"
