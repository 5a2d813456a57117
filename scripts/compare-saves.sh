#!/bin/sh
# Saves the same models with two builds of qmhost and compares every file they
# write, byte for byte:
#   scripts/compare-saves.sh OLD NEW
# OLD and NEW are build folders that hold qmhost and its plug-in, or commits
# (e.g. main, HEAD): a commit is exported with `git archive` and its qmhost
# built in a temporary folder.
#
# The inputs come from this checkout's writers, built apart: the sample with
# its textures, the fuzz seeds (marker families, odd counts, names and floats,
# cuts of the sample, the 1 MiB files) and the files of the Windows runs (cuts
# and changed bytes of the sample). Each is saved in every format and with
# every save option that changes what is written, printed, checked, drawn,
# read from standard input and converted in one batch; what each run says on
# standard output and standard error and its exit status are compared as well.
#
# Prints each file that differs and "N same, M differ"; exits 1 on a
# difference. KEEP=1 keeps the work folder and says where it is.
set -eu

[ $# -eq 2 ] || { echo "usage: $0 OLD NEW (build folders or commits)" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${COMPARE_BUILD_JOBS:-2}
work=$(mktemp -d "${TMPDIR:-/tmp}/qm-compare-saves.XXXXXX")
if [ "${KEEP:-0}" = 1 ]; then
  trap 'echo "work folder: $work" >&2' EXIT
else
  trap 'rm -rf "$work"' EXIT
fi
trap 'exit 130' INT TERM

# The folder of SIDE's qmhost: ARG itself, or a build of the commit ARG.
qmhost_of() {  # ARG SIDE
  if [ -x "$1/qmhost" ]; then
    (cd "$1" && pwd)
    return
  fi
  git -C "$root" rev-parse --verify -q "$1^{commit}" >/dev/null ||
    { echo "$0: $1 is neither a build folder with qmhost nor a commit" >&2; exit 2; }
  mkdir -p "$work/$2-source"
  git -C "$root" archive "$1" | tar -x -C "$work/$2-source"
  cmake -S "$work/$2-source" -B "$work/$2-build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF >/dev/null
  cmake --build "$work/$2-build" -j "$jobs" --target qmhost qmMSH2030Vimporter >/dev/null
  echo "$work/$2-build"
}
old=$(qmhost_of "$1" old)
new=$(qmhost_of "$2" new)

# The writers of the inputs, from this checkout whatever the two sides are.
cmake -S "$root" -B "$work/writers" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF \
  -DCMAKE_PROJECT_INCLUDE="$root/fuzz/import_digest.cmake" >/dev/null
cmake --build "$work/writers" -j "$jobs" --target digest_seeds make_dll_run_files >/dev/null

in=$work/in
mkdir -p "$in/sample" "$in/seeds" "$in/large" "$in/runs"
cp "$root"/samples/sample.msh "$in/sample/"
"$work/writers/digest_seeds" "$in" >/dev/null
"$work/writers/windows/dllrun/make_dll_run_files" "$in/runs" >/dev/null
# The textures beside every file, so the saves that look for them find them.
for set in sample seeds large runs; do cp "$root"/samples/*.tga "$in/$set/"; done

# Every run of one input: a line each, TAG then qmhost's arguments after the
# input; OUT in them is the output's name. A glTF or OBJ save writes its
# textures (and an OBJ its .mtl) beside OUT. The cuts and changed bytes of the
# sample (runs/), some 300 files, take the first eight, a save in each format,
# check and a picture: the options change nothing in how a damaged file is read.
cat >"$work/runs" <<'EOF'
print import
json import -o OUT.json
glb import -o OUT.glb
gltf import -o OUT.gltf
obj import -o OUT.obj
check check
render-png render -o OUT.png
render-level-all render -o OUT.png --level all --size 320x200
to-json import -o OUT --to json
gltf-flat import -o OUT.gltf --flat
glb-flat-up-z import -o OUT.glb --flat --up z
gltf-up-z import -o OUT.gltf --up z
obj-up-z import -o OUT.obj --up z
gltf-level-all import -o OUT.gltf --level all
glb-level-all import -o OUT.glb --level all
obj-level-all import -o OUT.obj --level all
gltf-level-1 import -o OUT.gltf --level 1
obj-level-1 import -o OUT.obj --level 1
gltf-level-files import -o OUT.gltf --level-files
obj-level-files-up-z import -o OUT.obj --level-files --up z
glb-no-textures import -o OUT.glb --no-textures
gltf-no-textures import -o OUT.gltf --no-textures
obj-no-textures import -o OUT.obj --no-textures
render-jpg render -o OUT.jpg
render-level-1 render -o OUT.png --level 1 --size 200x320
EOF
head -n 8 "$work/runs" >"$work/runs-first"

# One input with SIDE's qmhost, every run of it into $work/SIDE/SET/NAME/TAG,
# from inside that folder so both sides name their files alike in what they
# say.
cat >"$work/save-one.sh" <<'EOF'
work=$1 side=$2 qmhost=$3 set=$4 name=$5
runs=$work/runs
[ "$set" = runs ] && runs=$work/runs-first
while read -r tag command options; do
  dir=$work/$side/$set/$name/$tag
  mkdir -p "$dir"
  # shellcheck disable=SC2086 # the options are words
  (cd "$dir" && "$qmhost" $command "../../../../in/$set/$name.msh" \
    $(echo $options | sed 's/OUT/model/g') </dev/null >stdout 2>stderr; echo $? >status)
done <"$runs"
EOF

# Both sides side by side, an input a job.
for side in old new; do
  eval "folder=\$$side"
  for set in sample seeds large runs; do
    for file in "$in/$set"/*.msh; do
      printf '%s\n' "$side" "$folder/qmhost" "$set" "$(basename "$file" .msh)"
    done
  done
done | tr '\n' '\0' | xargs -0 -n 4 -P "$jobs" sh "$work/save-one.sh" "$work"

# Standard input, standard output, and a batch of every file in each format.
# A run that fails says so in its status, and the script goes on.
for side in old new; do
  eval "folder=\$$side"
  dir=$work/$side/sample/stdin && mkdir -p "$dir"
  (cd "$dir" && "$folder/qmhost" import - -o - --to glb <"$in/sample/sample.msh" >model.glb \
    2>stderr; echo $? >status) || true
  for to in json glb gltf obj; do
    dir=$work/$side/convert-$to && mkdir -p "$dir"
    (cd "$dir" && "$folder/qmhost" convert -r -j 2 --to "$to" -d saved ../../in </dev/null \
      >stdout 2>stderr; echo $? >status) || true
  done
done

for side in old new; do
  (cd "$work/$side" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$work/$side.sums"
done
awk '
  NR == FNR { path = substr($0, 67); old[path] = $1; next }
  {
    path = substr($0, 67)
    if (path in old && old[path] == $1) same++
    else { differ++; print "differs: " path }
    delete old[path]
  }
  END {
    for (path in old) { differ++; print "only in the old: " path }
    printf "%d same, %d differ\n", same, differ
    exit differ > 0
  }' "$work/old.sums" "$work/new.sums"
