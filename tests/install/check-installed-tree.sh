#!/usr/bin/env bash
# The installed tree works where it is put and after it moves: qmhost in
# bin/ finds its plug-in and libraries through relative run paths, and so
# does the Python package qmmsh. The tree and the .deb hold the sample with
# its textures, the manual page and the licence.
# Usage: check-installed-tree.sh BUILD_DIR SAMPLE [SANITIZED]
# SANITIZED 1: a sanitizer build, whose libraries Python does not load (their
# runtime must come first), so the Python reader is left to the default build.
set -euo pipefail
build=$1
sample=$2
sanitized=${3:-0}
work=$(mktemp -d /tmp/qm_install_XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/first" >/dev/null
mv "$work/first" "$work/moved"
qmhost=$work/moved/bin/qmhost
plugin=$work/moved/lib/qmhost/qmMSH2030Vimporter.so

fail() { echo "check-installed-tree: $*" >&2; exit 1; }
listed=$("$qmhost" plugins)
[[ $listed == "$plugin: import plug-in \"Velun 2030V Mesh...\"" ]] || fail "plugins listed: $listed"
"$qmhost" import "$sample" -o "$work/a.glb" || fail "import with the default plug-in"
"$qmhost" import "$sample" -o "$work/b.glb" --plugin "$plugin" || fail "import with --plugin"
cmp -s "$work/a.glb" "$work/b.glb" || fail "the two saves differ"
tree=$("$qmhost" import "$work/moved/share/qmhost/sample.msh")
[[ $tree == "model: 22 meshes, 13 materials"* ]] || fail "the installed sample's tree: ${tree:0:80}"
# The Python reader where Debian's python3 looks under the prefix, with its
# own libraries.
if [[ $sanitized != 1 ]]; then
  read=$(cd "$work" && env -u QMMSH_LIBDIR PYTHONPATH="$work/moved/lib/python3/dist-packages" \
    /usr/bin/python3 -c 'import qmmsh, sys; print(len(qmmsh.load(sys.argv[1]).meshes), qmmsh.__file__)' \
    "$sample") || fail "qmmsh from the installed tree"
  [[ $read == "22 $work/moved/lib/python3/dist-packages/qmmsh/__init__.py" ]] || fail "qmmsh read: $read"
fi

# The sample's textures beside it: a glTF save of it leaves none out.
for texture in engine glass hull turret; do
  cmp -s "$(dirname "$sample")/$texture.tga" "$work/moved/share/qmhost/$texture.tga" ||
    fail "$texture.tga is not beside the installed sample"
done
mkdir "$work/saved"
said=$("$qmhost" import "$work/moved/share/qmhost/sample.msh" -o "$work/saved/sample.gltf" 2>&1) ||
  fail "saving the installed sample: $said"
[[ $said != *texture* ]] || fail "the installed sample's save said: $said"
images=$(find "$work/saved" -name '*.png' | wc -l)
[[ $images == 4 ]] || fail "the installed sample's save has $images images, not 4"

# The manual page renders without a warning, has every command, and says
# nothing of the machine it was made on.
page=$work/moved/share/man/man1/qmhost.1.gz
rendered=$(MANWIDTH=80 man --warnings -l "$page" 2>"$work/man.err") || fail "man -l $page failed"
[[ ! -s $work/man.err ]] || fail "man -l $page warns: $(head -3 "$work/man.err")"
for command in import convert check render plugins; do
  grep -q "^   qmhost $command\$" <<<"$rendered" || fail "the manual page has no section for $command"
done
grep -q -- '--memory-limit SIZE' <<<"$rendered" || fail "the manual page has no options"
if grep -q -e "$build" -e ' here)' <<<"$rendered"; then
  fail "the manual page names the build machine: $(grep -m1 -e "$build" -e ' here)' <<<"$rendered")"
fi

# The Debian package: its maintainer a name with an address, and the same
# pieces as the tree, with the licence where Debian keeps it.
(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null) || fail "cpack -G DEB failed"
deb=$(echo "$work"/deb/qmhost_*.deb)
[[ -f $deb ]] || fail "cpack made no qmhost_*.deb"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
name_and_address='^[^<>@]+ <[^<>@ ]+@[^<>@ ]+>$'
[[ $maintainer =~ $name_and_address ]] ||
  fail "the package's maintainer is not a name and an address: $maintainer"
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in usr/bin/qmhost usr/share/man/man1/qmhost.1.gz usr/share/doc/qmhost/copyright \
            usr/share/qmhost/sample.msh usr/share/qmhost/hull.tga usr/share/qmhost/turret.tga; do
  grep -qx "\./$path" <<<"$contents" || fail "the package has no /$path"
done
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/qmhost/copyright >"$work/copyright"
head -1 "$work/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in Debian's machine-readable format"
grep -qx 'License: GPL-3.0+' "$work/copyright" || fail "the copyright file names no GPL-3.0+"
echo "check-installed-tree: the moved tree runs, with its sample, manual page and package"
