#!/bin/sh
# Runs test_addon.py in Blender without a window, with an empty user folder of
# its own (so the zip is installed as on a fresh machine, and nothing of the
# user's is touched), on files make_addon_files writes.
#
#   blender/tests/test-addon.sh BLENDER ZIP MAKE_ADDON_FILES SAMPLES_DIR
set -eu
blender=$1 zip=$2 make_files=$3 samples=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM HUP
mkdir "$work/files" "$work/scripts" "$work/config" "$work/work"
"$make_files" "$work/files"
BLENDER_USER_SCRIPTS="$work/scripts" BLENDER_USER_CONFIG="$work/config" \
  "$blender" -b --factory-startup --python-exit-code 1 --python "$here/test_addon.py" -- \
  "$zip" "$work/files" "$samples" "$work/work" 2>&1
