"""One file's model as Blender collections and objects.

The model comes from qmmsh, which runs the plug-in as qmhost does. Everything
a file brings is built first, linked only to the file's own collection, and
that collection reaches the scene last: a file that fails half way leaves
nothing behind.

    sample.msh                        the file's collection
      sample group 0                  a group ("group" property: its number)
        L00LD00#red 000.00#           a detail level, named as its level mesh ("red", "level")
          L00LD00M00 ...              a mesh object per host mesh, named as it
        #dock_main#                   a hardpoint (markers on)
          #dock_main# 0 ...
      meshes whose names follow no pattern
"""
import os

import bpy
import numpy as np

from .markers import build_marker
from .meshes import build_mesh


class ImportOptions:
    def __init__(self, level=0, all_levels=False, markers=True):
        self.level = level
        self.all_levels = all_levels
        self.markers = markers


class LevelMissing(Exception):
    """No group of the file has the detail level asked for."""


class FileResult:
    def __init__(self, collection, hidden, objects, messages, missing_textures):
        self.collection = collection          # the file's collection, linked nowhere yet
        self.hidden = hidden                  # level collections that start hidden
        self.objects = objects
        self.messages = messages              # the plug-in's, for a damaged file
        self.missing_textures = missing_textures


_DATA_OF = (
    (bpy.types.Object, 'objects'),
    (bpy.types.Mesh, 'meshes'),
    (bpy.types.Material, 'materials'),
    (bpy.types.Image, 'images'),
    (bpy.types.Collection, 'collections'),
)


def remove(ids):
    """Takes back data-blocks made for a file that failed, the last made first."""
    for block in reversed(ids):
        for kind, where in _DATA_OF:
            if isinstance(block, kind):
                getattr(bpy.data, where).remove(block)
                break


def levels_of(model):
    return sorted({level.number for group in model.groups for level in group.levels})


def _marker_size(model, mesh_indices):
    """A size for the markers' empties that suits the model: a fiftieth of its extent."""
    low = np.full(3, np.inf, np.float32)
    high = np.full(3, -np.inf, np.float32)
    for index in mesh_indices:
        positions = model.meshes[index].positions
        finite = np.isfinite(positions).all(axis=1)
        if not finite.all():
            positions = positions[finite]
        if len(positions):
            low = np.minimum(low, positions.min(axis=0))
            high = np.maximum(high, positions.max(axis=0))
    extent = float(np.linalg.norm(high - low)) if np.isfinite(high - low).all() else 0.0
    return extent / 50.0 if extent > 0.0 else 0.1


def build_file(model, path, options, library):
    """Builds the model read from `path`; raises LevelMissing before building anything."""
    levels = levels_of(model)
    if levels and options.level not in levels:
        raise LevelMissing('has no detail level {} (its levels: {})'.format(
            options.level, ', '.join(str(n) for n in levels)))
    made = []
    try:
        return _build(model, path, options, library, made)
    except BaseException:
        library.forget(made)
        remove(made)
        raise


def _build(model, path, options, library, made):
    file_name = os.path.basename(path)
    stem = os.path.splitext(file_name)[0]
    missing = []
    objects = []
    hidden = []

    def mesh_object(index):
        host = model.meshes[index]
        data = build_mesh(host, host.name)
        made.append(data)
        if 0 <= host.material < len(model.materials):
            data.materials.append(library.material(model.materials[host.material], path, made, missing))
        obj = bpy.data.objects.new(host.name, data)
        made.append(obj)
        objects.append(obj)
        return obj

    def new_collection(name, parent):
        collection = bpy.data.collections.new(name)
        made.append(collection)
        if parent is not None:
            parent.children.link(collection)
        return collection

    root = new_collection(file_name, None)
    root['path'] = path

    def wanted(level):
        return options.all_levels or level.number == options.level

    marker_size = 0.0
    if options.markers and any(group.hardpoints for group in model.groups):
        marker_size = _marker_size(model, [i for group in model.groups for level in group.levels
                                           if wanted(level) for i in level.meshes] + list(model.loose))

    for group in model.groups:
        group_collection = new_collection(f'{stem} group {group.number}', root)
        group_collection['group'] = group.number
        for level in group.levels:
            if not wanted(level):
                continue
            name = (model.meshes[level.mesh].name if level.mesh >= 0
                    else f'{stem} group {group.number} level {level.number}')
            level_collection = new_collection(name, group_collection)
            level_collection['level'] = level.number
            level_collection['red'] = float(level.red)
            if level.number != options.level:
                hidden.append(level_collection)
            for index in level.meshes:
                level_collection.objects.link(mesh_object(index))
        if options.markers:
            for hardpoint in group.hardpoints:
                # As the host's marker mesh is named: a long name is cut there.
                name = ('#' + hardpoint.name + '#' if hardpoint.marker < 0
                        else model.meshes[model.markers[hardpoint.marker].mesh].name)
                for empty in build_marker(hardpoint, name, marker_size, made):
                    group_collection.objects.link(empty)
                    objects.append(empty)
    for index in model.loose:
        root.objects.link(mesh_object(index))

    return FileResult(root, hidden, objects, list(model.messages), missing)
