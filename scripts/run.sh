#!/usr/bin/env bash
# Installs what is missing, builds, and runs m32vn with the given arguments (none: the
# bundled demo game).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${M32VN_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target m32vn m32vntool m32vn_demo
exec "$build/m32vn" "$@"
