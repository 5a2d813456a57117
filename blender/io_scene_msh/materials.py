"""The host's materials as Blender materials, and their images.

One Blender material per material name for the whole import, shared by every
mesh and every file that names it; one image per texture file. The host's
values that a Principled BSDF has no place for are kept as custom properties.
"""
import os

import bpy
import numpy as np

from . import compat
from .textures import TextureFinder, search_folders, texture_of


class MaterialLibrary:
    """What one run of the import operator has made, by name and by image file."""

    def __init__(self, texture_folders, pack_images):
        self.texture_folders = list(texture_folders)
        self.pack_images = pack_images
        self._materials = {}
        self._images = {}        # real path of a file (or the name of a missing one) -> image
        self._finders = {}

    def material(self, host_material, msh_path, made, missing):
        """The Blender material for `host_material` of the file at `msh_path`.

        A new material and image are appended to `made` (so a failed file can
        take them back); a texture not found is added to `missing`.
        """
        found = self._materials.get(host_material.name)
        if found is not None:
            return found
        material = bpy.data.materials.new(host_material.name)
        made.append(material)
        image = self._image(host_material.name, msh_path, made, missing)
        _fill(material, host_material, image)
        self._materials[host_material.name] = material
        return material

    def forget(self, ids):
        """Drops the entries of IDs that a failed file made (before they are removed)."""
        gone = {id(i) for i in ids}
        self._materials = {k: v for k, v in self._materials.items() if id(v) not in gone}
        self._images = {k: v for k, v in self._images.items() if id(v) not in gone}

    def _image(self, material_name, msh_path, made, missing):
        texture = texture_of(material_name)
        if not texture:
            return None
        folders = tuple(search_folders(msh_path, self.texture_folders))
        finder = self._finders.setdefault(folders, TextureFinder(folders))
        path = finder.find(texture)
        # Names that differ in case, or by the flag, find the same file: one image.
        key = os.path.realpath(path) if path else '\0missing\0' + texture.lower()
        image = self._images.get(key)
        if image is not None:
            return image
        if path is None:
            missing.append(texture)
            image = _placeholder(texture, os.path.join(os.path.dirname(msh_path), texture))
        else:
            image = bpy.data.images.load(path, check_existing=False)
            image.name = texture
        made.append(image)
        if path is not None and self.pack_images:
            image.pack()
        self._images[key] = image
        return image


def _placeholder(texture, path):
    """An image that keeps the texture's name and points beside the file, to be found later
    (File > External Data > Find Missing Files)."""
    image = bpy.data.images.new(texture, 128, 128)
    image.filepath = path
    image.source = 'FILE'
    return image


def _colour(values):
    """Colours as a material shows them: each within 0..1, NaN as 0 (qmhost's saves do the same)."""
    return [float(c) for c in np.nan_to_num(np.clip(np.asarray(values, np.float64), 0.0, 1.0), nan=0.0)]


def _fill(material, host, image):
    r, g, b, _ = _colour(host.diffuse)
    alpha = _colour([1.0 - float(host.transparency)])[0]
    material.diffuse_color = (r, g, b, alpha)
    material.use_nodes = True
    nodes = material.node_tree.nodes
    shader = next(n for n in nodes if n.type == 'BSDF_PRINCIPLED')
    shader.inputs['Base Color'].default_value = (r, g, b, 1.0)
    shader.inputs['Alpha'].default_value = alpha
    compat.principled_input(shader, 'emission').default_value = _colour(host.emissive)
    # 4.0 made a strength of 0 the default, which would hide the colour.
    shader.inputs['Emission Strength'].default_value = 1.0
    if alpha < 1.0:
        compat.set_blended(material)
    if image is not None:
        texture = nodes.new('ShaderNodeTexImage')
        texture.image = image
        texture.location = (shader.location.x - 320, shader.location.y)
        material.node_tree.links.new(texture.outputs['Color'], shader.inputs['Base Color'])
    # The host's own values, as it holds them.
    material['ambient'] = [float(c) for c in host.ambient]
    material['diffuse'] = [float(c) for c in host.diffuse]
    material['specular'] = [float(c) for c in host.specular]
    material['emissive'] = [float(c) for c in host.emissive]
    material['shininess'] = float(host.shininess)
    material['transparency'] = float(host.transparency)
