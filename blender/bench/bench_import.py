# How long the add-on takes to import a big file, against what Blender itself
# needs to build the same meshes, and against Blender's glTF importer on
# qmhost's .glb of the same file. Run in Blender without a window:
#
#   build/make_bench_files /tmp/bench                      # /tmp/bench/big.msh: 16 meshes, 1 million vertices
#   build/qmhost import /tmp/bench/big.msh -o /tmp/bench/big.glb
#   blender -b --factory-startup --python blender/bench/bench_import.py -- \
#       build/blender/stage /tmp/bench/big.msh /tmp/bench/big.glb [ROUNDS]
#
# build/blender/stage is the add-on as its zip holds it (io_scene_msh/ with
# qmmsh inside). Each round builds, in turn: the floor (the model's arrays,
# read before the clock starts and already in the shapes Blender takes, set
# with foreach_set: positions, corners, per-corner UVs, then the file's
# per-vertex normals through normals_split_custom_set_from_vertices, an
# object each); the add-on's import (import_scene.msh, every level, reading
# the file included); and the glTF importer. Each ends with the scene
# evaluated, as it is before anything is drawn (an operator called from
# Python does that before it returns; for the floor it is timed on its own:
# some 40% of the floor's time on 3.4, where custom normals are computed for
# drawing). Prints each one's median and the two ratios.
import statistics
import sys
import time

import numpy as np

import bpy

stage, msh, glb = sys.argv[sys.argv.index('--') + 1:][:3]
rounds = int((sys.argv[sys.argv.index('--') + 1:] + [''] * 4)[3] or 5)
sys.path.insert(0, stage)
import io_scene_msh  # noqa: E402
from io_scene_msh import qmmsh  # noqa: E402

io_scene_msh.register()


def clear():
    for kind in ('objects', 'meshes', 'materials', 'images', 'collections'):
        blocks = getattr(bpy.data, kind)
        for block in list(blocks):
            blocks.remove(block)


def floor_inputs():
    model = qmmsh.load(msh)
    inputs = []
    for mesh in model.meshes:
        if not len(mesh.triangles):
            continue
        corners = mesh.triangles.reshape(-1).astype(np.int32)
        uvs = mesh.uvs[corners]
        uvs[:, 1] = 1 - uvs[:, 1]
        inputs.append((mesh.name, mesh.positions.reshape(-1), corners,
                       np.arange(0, len(corners), 3, dtype=np.int32),
                       np.full(len(mesh.triangles), 3, dtype=np.int32), uvs.reshape(-1),
                       np.ones(len(mesh.triangles), bool), mesh.normals))
    return inputs


def floor(inputs):
    collection = bpy.context.scene.collection
    for name, positions, corners, starts, totals, uvs, smooth, normals in inputs:
        me = bpy.data.meshes.new(name)
        me.vertices.add(len(positions) // 3)
        me.vertices.foreach_set('co', positions)
        me.loops.add(len(corners))
        me.loops.foreach_set('vertex_index', corners)
        me.polygons.add(len(starts))
        io_scene_msh.compat.set_triangle_corners(me, starts, totals)
        me.uv_layers.new(name='UVMap').data.foreach_set('uv', uvs)
        me.update(calc_edges=True)
        io_scene_msh.compat.shade_smooth(me, smooth)
        io_scene_msh.compat.allow_custom_normals(me)
        me.normals_split_custom_set_from_vertices(normals)
        collection.objects.link(bpy.data.objects.new(name, me))


def addon():
    result = bpy.ops.import_scene.msh(filepath=msh, all_levels=True)
    assert result == {'FINISHED'}, result


def gltf():
    # Smooth shading, as the add-on gives, is the option that gets past Debian's
    # 3.4 importer naming numpy's removed np.bool; it leaves the file's normals
    # out (Blender computes its own), so it does less than the add-on does.
    result = bpy.ops.import_scene.gltf(filepath=glb, import_shading='SMOOTH')
    assert result == {'FINISHED'}, result


def gltf_normals():
    # The file's normals kept, as custom split normals: the add-on's work. On
    # Debian's 3.4 only with numpy's old alias put back for the importer.
    missing = 'bool' not in vars(np)
    if missing:
        np.bool = bool
    try:
        result = bpy.ops.import_scene.gltf(filepath=glb, import_shading='NORMALS')
    finally:
        if missing:
            del np.bool
    assert result == {'FINISHED'}, result


inputs = floor_inputs()
vertices = sum(len(i[1]) // 3 for i in inputs)
times = {'floor': [], 'add-on': [], 'glTF': [], 'glTF normals': []}
for _ in range(rounds):
    for name, run in (('floor', lambda: floor(inputs)), ('add-on', addon), ('glTF', gltf),
                      ('glTF normals', gltf_normals)):
        clear()
        start = time.perf_counter()
        run()
        # Ready to be drawn: an operator called from Python evaluates the
        # scene before it returns, the floor's meshes are evaluated here.
        bpy.context.view_layer.update()
        times[name].append(time.perf_counter() - start)
        built = sum(len(m.vertices) for m in bpy.data.meshes)
        # The glTF importer splits vertices where its corners differ; the others may not.
        assert name.startswith('glTF') or built == vertices, (name, built, vertices)
clear()

median = {name: statistics.median(values) for name, values in times.items()}
print(f'{len(inputs)} meshes, {vertices} vertices, {rounds} rounds (median, all rounds in seconds):')
for name, values in times.items():
    print(f'  {name:12} {median[name]:.3f} s   ' + ' '.join(f'{v:.3f}' for v in values))
print(f'add-on / floor: {median["add-on"] / median["floor"]:.2f}   (target: at most 1.25)')
print(f'add-on / glTF:  {median["add-on"] / median["glTF"]:.2f}   (target: below 1; glTF with Smooth shading,'
      ' which drops the normals)')
print(f'add-on / glTF keeping the normals: {median["add-on"] / median["glTF normals"]:.2f}')
