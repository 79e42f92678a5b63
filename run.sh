#!/usr/bin/env bash
# Builds the program and its skin library (nothing else) and starts it in the household's data
# folder (SIRKANTO_HOME, by default ~/.local/share/sirkanto): the program keeps its files in the
# folder it is started in.
set -euo pipefail
cd "$(dirname "$0")"
src=$(pwd)
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target sirkanto skin
exe="$src/build/release/app/sirkanto"
if [ ! -x "$exe" ]; then
  echo "Built the libraries; the program itself is not built yet."
  exit 0
fi
home=${SIRKANTO_HOME:-$HOME/.local/share/sirkanto}
mkdir -p "$home" && chmod 700 "$home"
cd "$home"
# Pop-up windows are placed in screen coordinates, which need X11 (XWayland on Wayland).
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}
exec "$exe" "$@"
