# Draws a .msh file as Blender shows it after this add-on's import, with
# Cycles on the CPU (no window or graphics card needed), from the same
# three-quarter view as export/blender/render_sample.py's picture of the
# saved .glb:
#
#   blender -b --factory-startup --python blender/render_sample.py -- \
#       build/blender/stage samples/sample.msh docs/sample-addon.png
#
# build/blender/stage holds the add-on as its zip does. Only what renders
# shows: the hardpoints are empties, seen in Blender's viewport.
import os
import sys

import bpy

stage, source, picture = sys.argv[sys.argv.index('--') + 1:][:3]
sys.path.insert(0, stage)
import io_scene_msh  # noqa: E402

bpy.ops.wm.read_factory_settings(use_empty=True)
io_scene_msh.register()
bpy.ops.import_scene.msh(filepath=source)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'export',
                                'blender'))
from render_scene import render_scene  # noqa: E402

render_scene(picture)
