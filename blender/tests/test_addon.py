# The add-on as a user gets it, in Blender without a window: its zip installed
# into an empty user folder and enabled, then files imported through
# File > Import's operator and every value compared with what qmmsh (the
# reader inside the add-on) reads from the same file. Run by ctest
# (blender/CMakeLists.txt) as:
#
#   BLENDER_USER_SCRIPTS=EMPTY_DIR blender -b --factory-startup --python-exit-code 1 \
#       --python blender/tests/test_addon.py -- ZIP FILES_DIR SAMPLES_DIR WORK_DIR
#
# FILES_DIR holds make_addon_files' groups.msh and groups-cut.msh. Prints one
# line per check and exits 1 when one fails.
import os
import re
import shutil
import sys
import tempfile

import bpy
import numpy as np

zip_path, files_dir, samples_dir, work = sys.argv[sys.argv.index('--') + 1:][:4]
failures = []


def check(condition, text):
    print(('ok      ' if condition else 'FAILED  ') + text.replace('\n', ' '), flush=True)
    if not condition:
        failures.append(text)
    return condition


def base(name):
    """A name without the number Blender adds to one already taken ("x.001")."""
    return re.sub(r'\.\d{3}$', '', name)


def same(a, b):
    """Equal numbers, NaN equal to NaN (a payload does not survive every float conversion)."""
    with np.errstate(invalid='ignore'):  # a signalling NaN, quieted
        a = np.asarray(a, dtype=np.float64)
        b = np.asarray(b, dtype=np.float64)
    return a.shape == b.shape and np.array_equal(a, b, equal_nan=True)


def same_bits(a, b):
    """Equal arrays of float32, NaN payloads and -0.0 told apart."""
    a = np.ascontiguousarray(a, dtype=np.float32)
    b = np.ascontiguousarray(b, dtype=np.float32)
    return a.shape == b.shape and np.array_equal(a.view(np.uint32), b.view(np.uint32))


class Run:
    """One call of the import operator: its result, and what it reported."""

    def __init__(self, **options):
        self.error = None
        self.result = None
        sys.stdout.flush()
        # In the background Blender prints an operator's warnings on standard
        # output and turns an error into the exception of the call.
        with tempfile.TemporaryFile(mode='w+b') as captured:
            saved = os.dup(1)
            os.dup2(captured.fileno(), 1)
            try:
                self.result = bpy.ops.import_scene.msh(**options)
            except RuntimeError as error:
                self.error = str(error)
            finally:
                sys.stdout.flush()
                os.dup2(saved, 1)
                os.close(saved)
            captured.seek(0)
            self.output = captured.read().decode('utf-8', 'replace')
        self.warnings = re.findall(r'^Warning: (.*)$', self.output, re.M)


def data_counts():
    return {kind: len(getattr(bpy.data, kind))
            for kind in ('objects', 'meshes', 'materials', 'images', 'collections')}


def empty_scene():
    # Not read_factory_settings: that would disable the add-on again.
    for kind in ('objects', 'meshes', 'materials', 'images', 'collections'):
        blocks = getattr(bpy.data, kind)
        for block in list(blocks):
            blocks.remove(block)


def layer_of(collection, layer=None):
    layer = layer or bpy.context.view_layer.layer_collection
    if layer.collection == collection:
        return layer
    for child in layer.children:
        found = layer_of(collection, child)
        if found is not None:
            return found
    return None


# --- the zip, installed as a user installs it --------------------------------

bpy.ops.wm.read_factory_settings(use_empty=True)
user_scripts = os.environ['BLENDER_USER_SCRIPTS']
check(not os.path.exists(os.path.join(user_scripts, 'addons', 'io_scene_msh')),
      'the user folder starts without the add-on')
bpy.ops.preferences.addon_install(filepath=zip_path)
bpy.ops.preferences.addon_enable(module='io_scene_msh')
import io_scene_msh  # noqa: E402  (the installed copy, enabled above)
from io_scene_msh import qmmsh  # noqa: E402

installed = os.path.join(user_scripts, 'addons', 'io_scene_msh')
check(os.path.dirname(io_scene_msh.__file__) == installed, 'the add-on runs from the user folder')
check(os.path.dirname(qmmsh.__file__) == os.path.join(installed, 'qmmsh'),
      'the reader it carries is the one that runs')
check(hasattr(bpy.ops.import_scene, 'msh'), 'the operator import_scene.msh is registered')
check(any(getattr(f, '__module__', '') == 'io_scene_msh' for f in bpy.types.TOPBAR_MT_file_import._dyn_ui_initialize()),
      'File > Import lists it')
with open(os.path.join(installed, 'blender_manifest.toml'), encoding='utf-8') as manifest:
    text = manifest.read()
version = re.search(r'^version = "(.*)"$', text, re.M).group(1)
check(version == '.'.join(map(str, io_scene_msh.bl_info['version'])),
      'bl_info and blender_manifest.toml give the same version')
check(re.search(r'^id = "io_scene_msh"$', text, re.M) is not None, 'the manifest names the package')


# --- what a file's import builds, against qmmsh's model ----------------------

def check_model(path, file_collection, model, options, texture_dirs=()):
    """Every value of the objects one file brought, against the model qmmsh reads."""
    name = os.path.basename(path)
    stem = os.path.splitext(name)[0]
    level = options.get('level', 0)
    all_levels = options.get('all_levels', False)
    markers = options.get('markers', True)
    check(file_collection.name == name, f'{name}: one collection named after the file')
    groups = {c['group']: c for c in file_collection.children}
    check(sorted(groups) == [g.number for g in model.groups], f'{name}: a collection per group')
    seen_objects = 0
    for group in model.groups:
        collection = groups[group.number]
        check(collection.name.startswith(f'{stem} group {group.number}'),
              f'{name}: group {group.number} named "{collection.name}"')
        levels = {c['level']: c for c in collection.children}
        kept = [lv for lv in group.levels if all_levels or lv.number == level]
        check(sorted(levels) == [lv.number for lv in kept],
              f'{name}: group {group.number} holds levels {sorted(levels)}')
        for lv in kept:
            lc = levels[lv.number]
            check(lc.name == model.meshes[lv.mesh].name, f'{name}: level collection "{lc.name}" named as its level mesh')
            check(same(lc['red'], lv.red), f'{name}: {lc.name} keeps red {lv.red}')
            shown = lv.number == level
            layer = layer_of(lc)
            check(layer.hide_viewport == (not shown) and lc.hide_render == (not shown),
                  f'{name}: {lc.name} is {"shown" if shown else "hidden"}')
            check([o.name for o in lc.objects] == [model.meshes[i].name for i in lv.meshes],
                  f'{name}: {lc.name} holds an object per host mesh, named as it, in order')
            for obj, index in zip(lc.objects, lv.meshes):
                check_mesh(name, obj, model, model.meshes[index], texture_dirs)
                seen_objects += 1
        hardpoints = group.hardpoints if markers else []
        empties = [o for o in collection.objects if o.type == 'EMPTY' and o.parent is None]
        check(len(empties) == len(hardpoints),
              f'{name}: group {group.number} has an empty per hardpoint ({len(hardpoints)})')
        for empty, hardpoint in zip(empties, hardpoints):
            check_marker(name, empty, hardpoint, model)
    return seen_objects


def check_mesh(file_name, obj, model, host, texture_dirs):
    label = f'{file_name}: {host.name}'
    mesh = obj.data
    check(obj.matrix_world == obj.matrix_world.Identity(4), f'{label}: no axis turn, no move')
    co = np.empty(3 * len(mesh.vertices), np.float32)
    mesh.vertices.foreach_get('co', co)
    check(same_bits(co, host.positions.reshape(-1)), f'{label}: positions exactly as stored')
    t = host.triangles
    whole = (t[:, 0] != t[:, 1]) & (t[:, 1] != t[:, 2]) & (t[:, 0] != t[:, 2])
    corners = np.empty(len(mesh.loops), np.int32)
    mesh.loops.foreach_get('vertex_index', corners)
    check(len(mesh.polygons) == int(whole.sum())
          and np.array_equal(corners, t[whole].reshape(-1).astype(np.int32)),
          f'{label}: a face per triangle ({int((~whole).sum())} naming a vertex twice left out)')
    sizes = np.empty(len(mesh.polygons), np.int32)
    mesh.polygons.foreach_get('loop_total', sizes)
    smooth = np.empty(len(mesh.polygons), bool)
    mesh.polygons.foreach_get('use_smooth', smooth)
    check((sizes == 3).all() and smooth.all(), f'{label}: smooth triangles')
    if len(mesh.polygons):
        uv = np.empty(2 * len(mesh.loops), np.float32)
        mesh.uv_layers.active.data.foreach_get('uv', uv)
        expected = host.uvs[corners].copy()
        expected[:, 1] = np.float32(1.0) - expected[:, 1]
        check(same_bits(uv, expected.reshape(-1)), f'{label}: UVs with v as 1 - v')
        normals = np.array(io_scene_msh.compat.corner_normals(mesh), np.float32).reshape(-1, 3)
        wanted = host.normals[host.triangle_normals[whole].reshape(-1)].astype(np.float64)
        with np.errstate(invalid='ignore', over='ignore'):
            length = np.linalg.norm(wanted, axis=1)
            # A normal of no direction (zero, NaN, infinite) leaves Blender's own
            # there, and a face whose corners lie beyond the floats' reach has no
            # side to turn a normal from.
            corner_places = host.positions[t[whole].reshape(-1)].reshape(-1, 3, 3)
            reachable = (np.abs(corner_places) < 1e18).all(axis=(1, 2)).repeat(3)
            usable = np.isfinite(length) & (length > 0) & reachable
            wanted = wanted[usable] / length[usable][:, None]
        check(np.allclose(normals[usable], wanted, atol=2e-3),
              f'{label}: the file\'s normals, per corner ({int((~usable).sum())} left to Blender)')
    if host.material < 0:
        check(len(mesh.materials) == 0, f'{label}: no material')
        return
    material = mesh.materials[0]
    host_material = model.materials[host.material]
    check(base(material.name) == host_material.name,
          f'{label}: material "{material.name}"')
    check_material(label, material, host_material, texture_dirs)


def check_material(label, material, host, texture_dirs):
    # Shown within 0..1, NaN as 0; kept as they are in the custom properties below.
    with np.errstate(invalid='ignore'):
        as_float = np.nan_to_num(np.clip(np.asarray(host.diffuse, np.float64), 0, 1), nan=0.0)
        alpha = np.nan_to_num(np.clip(1 - np.float64(host.transparency), 0, 1), nan=0.0)
    shader = next(n for n in material.node_tree.nodes if n.type == 'BSDF_PRINCIPLED')
    colour = list(shader.inputs['Base Color'].default_value)
    check(np.allclose(colour[:3], as_float[:3]) and np.allclose(shader.inputs['Alpha'].default_value, alpha),
          f'{label}: diffuse colour and alpha 1 - transparency')
    for key in ('ambient', 'specular', 'diffuse', 'emissive'):
        check(same(list(material[key]), getattr(host, key)), f'{label}: {key} kept')
    check(same(material['shininess'], host.shininess), f'{label}: shininess kept')
    images = [n.image for n in material.node_tree.nodes if n.type == 'TEX_IMAGE']
    texture = io_scene_msh.textures.texture_of(host.name)
    if not texture:
        check(not images, f'{label}: no image')
        return
    # Names that differ only in case find the same file: the first names its image.
    check(len(images) == 1 and base(images[0].name).lower() == texture.lower(),
          f'{label}: image "{texture}"')


def check_marker(file_name, empty, hardpoint, model):
    name = model.meshes[model.markers[hardpoint.marker].mesh].name
    label = f'{file_name}: {name}'
    check(base(empty.name) == name, f'{label}: an empty named as the marker mesh')
    check(same(list(empty.color), hardpoint.diffuse), f'{label}: in its colour')
    children = sorted(empty.children, key=lambda o: int(base(o.name).rsplit(' ', 1)[1]))
    check([base(c.name) for c in children] == [f'{name} {n}' for n in range(len(hardpoint.points))],
          f'{label}: an empty per point ({len(hardpoint.points)})')
    locations = np.array([list(c.location) for c in children], np.float32).reshape(-1, 3)
    places = np.array([list(c.matrix_world.translation) for c in children], np.float32).reshape(-1, 3)
    # Blender holds an infinite location as the largest float.
    finite = np.isfinite(hardpoint.points).all(axis=1)
    check(same_bits(locations[finite], hardpoint.points[finite])
          and same_bits(places[finite], hardpoint.points[finite]),
          f'{label}: each point exactly at its place ({int((~finite).sum())} past the floats)')


def file_collection(name):
    return next(c for c in bpy.context.scene.collection.children if c.name == name)


def run_file(path, **options):
    empty_scene()
    before = data_counts()
    run = Run(filepath=path, **options)
    return run, before


# The sample, with the defaults: level 0, markers, images beside it.
sample = os.path.join(samples_dir, 'sample.msh')
run, _ = run_file(sample)
model = qmmsh.load(sample)
check(run.result == {'FINISHED'} and not run.warnings and run.error is None,
      'sample.msh: imported without a warning')
built = check_model(sample, file_collection('sample.msh'), model, {})
check(built == sum(len(lv.meshes) for g in model.groups for lv in g.levels if lv.number == 0),
      'sample.msh: level 0 only')
check(all(i.filepath and os.path.exists(bpy.path.abspath(i.filepath)) for i in bpy.data.images),
      'sample.msh: every image found beside it')
check(not any(o.select_get() is False for o in bpy.context.view_layer.objects),
      'sample.msh: what was imported is selected')

# A file of three groups, every level, level 1 shown, in a folder whose
# images differ in letter case, with one in an extra folder and one missing.
folder = os.path.join(work, 'groups')
extra = os.path.join(work, 'extra images')
os.makedirs(folder, exist_ok=True)
os.makedirs(extra, exist_ok=True)
groups_path = os.path.join(folder, 'groups.msh')
shutil.copy(os.path.join(files_dir, 'groups.msh'), groups_path)
shutil.copy(os.path.join(samples_dir, 'hull.tga'), os.path.join(folder, 'HULL.TGA'))
shutil.copy(os.path.join(samples_dir, 'glass.tga'), os.path.join(folder, 'panel.tga'))
shutil.copy(os.path.join(samples_dir, 'engine.tga'), os.path.join(extra, 'Extra.tga'))
options = {'level': 1, 'all_levels': True, 'texture_folders': extra, 'pack_images': True}
run, _ = run_file(groups_path, **options)
model = qmmsh.load(groups_path)
check(run.result == {'FINISHED'}, 'groups.msh: imported')
check(run.warnings == ['groups.msh: images not found (kept as placeholders): missing.tga'],
      f'groups.msh: the missing image said once ({run.warnings})')
check_model(groups_path, file_collection('groups.msh'), model, options)
images = {i.name: i for i in bpy.data.images}
check(sorted(images) == ['Panel.TGA', 'extra.tga', 'hull.tga', 'missing.tga'],
      f'groups.msh: one image per file found, and a placeholder ({sorted(images)})')
check(os.path.basename(images['hull.tga'].filepath) == 'HULL.TGA'
      and os.path.basename(images['Panel.TGA'].filepath) == 'panel.tga'
      and os.path.dirname(images['extra.tga'].filepath) == extra,
      'groups.msh: images found in any letter case, beside the file, then in the extra folder')
check(all(images[n].packed_file is not None for n in ('hull.tga', 'Panel.TGA', 'extra.tga')),
      'groups.msh: the images found are packed')
check(images['missing.tga'].packed_file is None and images['missing.tga'].source == 'FILE',
      'groups.msh: the missing one is a placeholder that points at its name')
hulls = {m.name for m in bpy.data.materials if m.name.lower().startswith('hull')}
check(hulls == {'hull.tga', 'HULL.tga'}, f'groups.msh: materials shared by name ({sorted(hulls)})')
docks = [o for o in bpy.data.objects if o.name.startswith('#dock_main#') and o.parent is None]
check(len(docks) == 2 and sorted(len(d.children) for d in docks) == [2, 4],
      'groups.msh: a hardpoint name in two groups stays two markers, each with its points')

# No markers, level 2: groups without that level bring only their collection.
run, _ = run_file(groups_path, level=2, markers=False)
model = qmmsh.load(groups_path)
check_model(groups_path, file_collection('groups.msh'), model, {'level': 2, 'markers': False})
check(not [o for o in bpy.data.objects if o.type == 'EMPTY'], 'markers off: no empties')

# A level no group has: an error, and nothing added.
run, before = run_file(groups_path, level=7)
check(run.error is not None and 'has no detail level 7 (its levels: 0, 1, 2)' in run.error
      and data_counts() == before, f'level 7: an error that names the levels, nothing added ({run.error})')

# Two files at once: the materials of one name shared between them.
shutil.copy(sample, os.path.join(folder, 'sample.msh'))
for tga in ('engine.tga', 'glass.tga', 'turret.tga'):
    shutil.copy(os.path.join(samples_dir, tga), os.path.join(folder, tga))
empty_scene()
run = Run(directory=folder, files=[{'name': 'groups.msh'}, {'name': 'sample.msh'}])
check(run.result == {'FINISHED'}, 'two files: imported')
check(sorted(c.name for c in bpy.context.scene.collection.children) == ['groups.msh', 'sample.msh'],
      'two files: a collection each')
hull = bpy.data.materials['hull.tga']
check(all(any(hull in list(o.data.materials) for o in file_collection(n).all_objects if o.type == 'MESH')
          for n in ('groups.msh', 'sample.msh'))
      and not [m for m in bpy.data.materials if m.name.startswith('hull.tga.')],
      'two files: one material "hull.tga" for both')

# A damaged file: what the plug-in built, and its message as a warning.
cut = os.path.join(files_dir, 'groups-cut.msh')
run, _ = run_file(cut)
model = qmmsh.load(cut)
check(model.damaged and model.messages, 'groups-cut.msh: qmmsh reads it as damaged')
check(run.result == {'FINISHED'} and [w for w in run.warnings if 'images not found' not in w]
      == [f'groups-cut.msh: {m}' for m in model.messages],
      f'groups-cut.msh: the plug-in\'s message as a warning ({run.warnings})')
check_model(cut, file_collection('groups-cut.msh'), model, {})

# Every float at its edges: NaN, the infinities, -0, denormals, the largest.
odd = os.path.join(files_dir, 'odd-floats.msh')
run, _ = run_file(odd, all_levels=True)
model = qmmsh.load(odd)
check(run.result == {'FINISHED'}, f'odd-floats.msh: imported ({run.error})')
check_model(odd, file_collection('odd-floats.msh'), model, {'all_levels': True})

# A file that cannot be opened: an error, and nothing added.
run, before = run_file(os.path.join(work, 'no such file.msh'))
check(run.error is not None and 'no such file.msh: cannot be read' in run.error and data_counts() == before,
      f'a missing file: an error, nothing added ({run.error})')

# A failure half way through a file: nothing of that file stays.
real_build_mesh = io_scene_msh.importer.build_mesh
calls = []


def failing_build_mesh(host, name):
    calls.append(name)
    if len(calls) == 3:
        raise MemoryError('planted failure')
    return real_build_mesh(host, name)


io_scene_msh.importer.build_mesh = failing_build_mesh
try:
    run, before = run_file(groups_path, all_levels=True)
finally:
    io_scene_msh.importer.build_mesh = real_build_mesh
check(len(calls) == 3 and run.error is not None and 'planted failure' in run.error and data_counts() == before,
      f'a failure half way: an error, no half-built objects ({run.error})')

print(f'{len(failures)} failed' if failures else 'all passed')
sys.exit(1 if failures else 0)
