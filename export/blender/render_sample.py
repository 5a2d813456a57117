# Draws a saved .glb as Blender imports it, with Cycles on the CPU (no window
# or graphics card needed), from a three-quarter view like `qmhost render`'s:
#
#   build/qmhost import samples/sample.msh -o /tmp/sample.glb
#   blender -b --factory-startup --python export/blender/render_sample.py -- \
#       /tmp/sample.glb docs/sample-blender.png
#
# The picture in the README beside qmhost's own. Only what renders shows: the
# markers' points are empties, seen in Blender's viewport, not in a render.
import os
import sys

import numpy as np

# Debian's glTF importer still names numpy's removed alias.
np.bool = bool

import bpy  # noqa: E402  (after the alias)

source, picture = sys.argv[sys.argv.index('--') + 1:][:2]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=source)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from render_scene import render_scene  # noqa: E402

render_scene(picture)
