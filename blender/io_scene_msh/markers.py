"""The hardpoints as empties: the attach points people place things on.

Each hardpoint of a group is an empty named as its marker ("#dock_main#") at
the middle of its points, in the hardpoint's colour, with an empty per point
of the file at the point's place ("#dock_main# 0", "#dock_main# 1", ...). The
small triangles the host builds to make points visible are the host's own way
of showing them, so they are left out: an empty is Blender's.
"""
import bpy
import mathutils
import numpy as np


def build_marker(hardpoint, name, size, made):
    """The empties of one hardpoint, named after `name` (its marker mesh's), linked
    nowhere; returns them, the marker's first."""
    points = np.asarray(hardpoint.points, dtype=np.float32).reshape(-1, 3)
    colour = tuple(float(c) for c in hardpoint.diffuse)

    marker = bpy.data.objects.new(name, None)
    made.append(marker)
    marker.empty_display_type = 'SPHERE'
    marker.empty_display_size = size
    marker.color = colour
    marker['family'] = hardpoint.family or ''
    marker['diffuse'] = list(colour)
    marker['shininess'] = float(hardpoint.shininess)
    finite = points[np.isfinite(points).all(axis=1)]
    middle = finite.mean(axis=0, dtype=np.float64) if len(finite) else np.zeros(3)
    with np.errstate(over='ignore'):
        held = np.isfinite(middle.astype(np.float32)).all()
    # A middle past float32 (points near its end) would put no number in the
    # points' places: the origin then.
    centre = mathutils.Vector(middle.tolist() if held else (0.0, 0.0, 0.0))
    marker.location = centre

    made_here = [marker]
    # The parent's own place is undone, so each point's location is the
    # point itself, exactly as stored.
    undo_centre = mathutils.Matrix.Translation(-centre)
    for n, point in enumerate(points.tolist()):
        empty = bpy.data.objects.new(f'{name} {n}', None)
        made.append(empty)
        empty.empty_display_type = 'PLAIN_AXES'
        empty.empty_display_size = size * 0.5
        empty.color = colour
        empty.parent = marker
        empty.matrix_parent_inverse = undo_centre
        empty.location = point
        made_here.append(empty)
    return made_here
