#!/bin/sh
# Checks that the tree's C and C++ files are laid out as .clang-format says,
# without changing them: prints each place that differs and exits 1 if any
# does. Run from anywhere in a checkout:
#   scripts/check-format.sh [FILE...]    (default: every C and C++ file git tracks)
# To lay a file out: clang-format -i FILE.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
command -v clang-format >/dev/null ||
  { echo "$0: clang-format is missing (Debian's clang-format package)" >&2; exit 2; }
if [ $# -gt 0 ]; then
  clang-format --dry-run -Werror "$@" || exit 1
else
  git ls-files -z '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' |
    xargs -0 clang-format --dry-run -Werror || exit 1
fi
