"""What differs between the Blender versions the add-on runs in (3.4 to 4.2+).

Everything else in the add-on is written once against the API all of them
share; a difference found later gets a function here, named after what it
does, not after the version.
"""
import bpy

# A mesh polygon's corner count is derived from the next polygon's start from
# Blender 4.0 on, and read-only there; 3.x wants it set.
_LOOP_TOTAL_WRITABLE = not bpy.types.MeshPolygon.bl_rna.properties['loop_total'].is_readonly

# Custom split normals took effect only with auto smooth on, until 4.1 removed
# auto smooth and made them always count.
_HAS_AUTO_SMOOTH = 'use_auto_smooth' in bpy.types.Mesh.bl_rna.properties

# 4.2's EEVEE chooses how a material is drawn by its render method; the blend
# mode before it.
_HAS_RENDER_METHOD = 'surface_render_method' in bpy.types.Material.bl_rna.properties


def set_triangle_corners(mesh, loop_starts, loop_totals):
    """Sets each polygon's first corner (and, where Blender wants it, its corner count)."""
    mesh.polygons.foreach_set('loop_start', loop_starts)
    if _LOOP_TOTAL_WRITABLE:
        mesh.polygons.foreach_set('loop_total', loop_totals)


def shade_smooth(mesh, smooth_flags):
    """Every face smooth. 4.1+ stores smoothness as an attribute that smooth meshes leave out."""
    if hasattr(mesh, 'shade_smooth'):
        mesh.shade_smooth()
    else:
        mesh.polygons.foreach_set('use_smooth', smooth_flags)


def allow_custom_normals(mesh):
    if _HAS_AUTO_SMOOTH:
        mesh.use_auto_smooth = True
        # Auto smooth would also split at sharp angles; the file's normals
        # decide alone.
        mesh.auto_smooth_angle = 3.14159265


def corner_normals(mesh):
    """The normal of each face corner, as Blender draws it (for checks), a flat list of floats."""
    if hasattr(mesh, 'corner_normals'):
        values = [0.0] * (3 * len(mesh.corner_normals))
        mesh.corner_normals.foreach_get('vector', values)
        return values
    mesh.calc_normals_split()
    values = [0.0] * (3 * len(mesh.loops))
    mesh.loops.foreach_get('normal', values)
    return values


def set_blended(material):
    """Draws the material see-through in EEVEE (Cycles follows the alpha alone)."""
    if _HAS_RENDER_METHOD:
        material.surface_render_method = 'BLENDED'
    else:
        material.blend_method = 'BLEND'
        material.shadow_method = 'HASHED'


def principled_input(node, what):
    """The Principled BSDF's socket for `what` ('emission'), whose name changed in 4.0."""
    names = {'emission': ('Emission Color', 'Emission')}[what]
    for name in names:
        if name in node.inputs:
            return node.inputs[name]
    raise KeyError(what)


def file_handler_base():
    """Blender's drag-and-drop file handler class (4.1+), or None before it."""
    return getattr(bpy.types, 'FileHandler', None)
