"""A host mesh as a Blender mesh, in a few bulk calls on numpy arrays.

Positions go in exactly as stored (the files are +Z up, as Blender is); each
triangle becomes a face; the file's v runs down from the image's top, Blender's
up from its bottom, so each UV's v becomes 1 - v; the file's normals become
custom split normals on smooth faces. No Python loop visits a vertex or a
triangle.
"""
import bpy
import numpy as np

from . import compat


def usable_triangles(triangles, vertex_count):
    """Which triangles Blender can hold as faces, or None for all of them.

    A face that names one vertex twice makes an edge from a vertex to itself,
    which Blender's tools do not expect, and a corner past the mesh's vertices
    would make Blender read outside them (the plug-in leaves such triangles
    out; this holds whatever the reader gives).
    """
    t = triangles
    whole = (t[:, 0] != t[:, 1]) & (t[:, 1] != t[:, 2]) & (t[:, 0] != t[:, 2])
    if len(t) and int(t.max()) >= vertex_count:
        whole &= (t < vertex_count).all(axis=1)
    return whole if not whole.all() else None


def _usable_normals(normals):
    """The normals as Blender takes them: of unit length (it misreads others), and
    a zero normal, Blender's "its own here", for those of no direction, NaN or
    the infinities, which would spread into the neighbouring corners."""
    with np.errstate(invalid='ignore', over='ignore'):
        # In doubles, where the squares of the smallest floats keep a length.
        length = np.sqrt(np.einsum('ij,ij->i', normals, normals, dtype=np.float64))
        good = np.isfinite(length) & (length > 0)
        if good.all() and np.abs(length - 1).max(initial=0) < 1e-6:
            return normals
        unit = normals / np.where(good, length, 1)[:, None]
        return np.where(good[:, None], unit, 0).astype(np.float32)


def build_mesh(host_mesh, name):
    """A new mesh data-block holding `host_mesh`, linked nowhere."""
    positions = host_mesh.positions
    triangles = host_mesh.triangles
    triangle_normals = host_mesh.triangle_normals
    keep = usable_triangles(triangles, len(positions))
    if keep is not None:
        triangles = triangles[keep]
        triangle_normals = triangle_normals[keep]

    mesh = bpy.data.meshes.new(name)
    vertex_count = len(positions)
    face_count = len(triangles)
    mesh.vertices.add(vertex_count)
    mesh.vertices.foreach_set('co', positions.reshape(-1))
    if face_count == 0:
        mesh.update()
        return mesh

    corners = triangles.reshape(-1).astype(np.int32)
    mesh.loops.add(3 * face_count)
    mesh.loops.foreach_set('vertex_index', corners)
    mesh.polygons.add(face_count)
    compat.set_triangle_corners(mesh, np.arange(0, 3 * face_count, 3, dtype=np.int32),
                                np.full(face_count, 3, dtype=np.int32))

    uvs = host_mesh.uvs[corners]
    uvs[:, 1] = np.float32(1.0) - uvs[:, 1]
    mesh.uv_layers.new(name='UVMap').data.foreach_set('uv', uvs.reshape(-1))

    mesh.update(calc_edges=True)
    compat.shade_smooth(mesh, np.ones(face_count, dtype=bool))
    compat.allow_custom_normals(mesh)
    normals = _usable_normals(host_mesh.normals)
    if len(normals) == vertex_count and np.array_equal(triangle_normals, triangles):
        # The usual file: a normal per vertex, named by the vertex's index.
        mesh.normals_split_custom_set_from_vertices(normals)
    else:
        named = triangle_normals.reshape(-1)
        if len(normals) == 0 or int(named.max()) >= len(normals):
            # A damaged file's index past its normals: that corner keeps Blender's own.
            normals = np.vstack([normals, np.zeros((1, 3), np.float32)])
            named = np.minimum(named, len(normals) - 1)
        mesh.normals_split_custom_set(normals[named])
    return mesh
