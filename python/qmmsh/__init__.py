"""qmmsh: Velun 2030V mesh files (.msh) read through the import plug-in.

A file is imported exactly as ``qmhost import`` imports it: the same plug-in
module, run the same way (the host's model library, the open-file dialog
answered with the path, its message boxes kept, a memory limit), and the model
it built read back value for value, bit for bit (NaN payloads and -0.0 too)::

    import qmmsh
    model = qmmsh.load("ship.msh")
    for mesh in model.meshes: print(mesh.name, mesh.positions.shape)

``load(path, *, plugin=None, memory_limit=None) -> Model``
    ``plugin``: the plug-in module to run (default: the one shipped beside the
    package's library); ``memory_limit``: the bytes the model may hold (None:
    qmhost's default, half the machine's memory; 0: no limit). Raises
    ReadError when nothing could be read: the file is missing, is no regular
    file, or the plug-in module can't be loaded. A damaged file loads what the
    plug-in built, with its message in ``messages`` and ``damaged`` true.
``check(path) -> list[Finding]``
    What ``qmhost check`` lists for the file, by the same walk, in file order.
``convert(src, dst=None, *, files_from=None, **options) -> list[dict]``
    ``qmhost convert`` of the files and folders ``src`` into ``dst``, run by
    the qmhost shipped beside the package: the same saves byte for byte, and
    a file that crashes it does not take the caller down. The keywords are
    the long options (``jobs=2``, ``level="all"``, ``textures=[...]``,
    ``shard=(k, n)``, ...); returns each file's ``--report`` record.
``ReadError``: ``.path``, ``.reason``. ``ConvertError``: ``.returncode``,
``.stderr``, ``.records``.

Model: ``path``, ``meshes``, ``materials`` (host order), ``messages`` (the
plug-in's message boxes), ``damaged`` (messages non-empty),
``memory_limit_reached``, ``total_frames``, ``groups``, ``markers`` (the
host's marker meshes, merged by name as the host has them), ``loose``
(indices of meshes whose names follow no pattern).
Mesh: ``index``, ``name``, ``material`` (-1 none), ``positions`` (float32
N×3), ``uvs`` (float32 N×2, as stored: v runs down from the image's top),
``normals`` (float32 K×3), ``triangles`` and ``triangle_normals`` (uint16 M×3).
Material: ``index``, ``name``, ``ambient``, ``diffuse``, ``specular``,
``emissive`` (float32[4]), ``shininess``, ``transparency`` (numpy float32
scalars: the host's 32 bits).
Group: ``number``, ``levels``, ``hardpoints`` (what the file says for this
group, one per hardpoint record, in file order, not merged).
Level: ``group``, ``number``, ``red`` (the float32 the file holds), ``mesh``
(index of the level mesh, -1 when the model has none), ``meshes``.
Marker: ``name`` (without the '#'s), ``mesh``, ``material``, ``family``
("point", "pair", "triple" or None), ``points`` (float32 K×3, one per point of
the file, without the copies the import adds for the small triangles).
Hardpoint: ``group``, ``index`` (its place in the group), ``name`` (whole, as
the file has it), ``family``, ``points``, ``diffuse`` (float32[4]),
``shininess``, ``marker`` (index into Model.markers, -1 when none).
Finding: ``kind`` (e.g. "truncated", "name_cut"), ``severity`` ("error" or
"note"), ``offset`` (byte offset), ``group``, ``level``, ``mesh``,
``hardpoint`` (int or None), ``text`` (the sentence qmhost check prints),
``place`` (where, as qmhost check prints it).

Names and messages are the host's 8-bit strings decoded as latin-1: each byte
is the character of its code point, as qmhost's JSON save writes them.

Changes to the agreed API (contract22.md), all additions: ``Hardpoint.index``,
``Finding.place``; ``Level.mesh`` is -1 and ``Hardpoint.marker`` is -1 where
the model has none; ``Material.shininess``/``transparency`` are numpy float32
scalars, so a NaN keeps its payload. A plug-in module that can't be loaded
raises ReadError too (its reason says so).
"""

import ctypes
import os
from dataclasses import dataclass, field
from typing import List, Optional

import numpy as np

from . import _capi
from ._convert import ConvertError, convert

__all__ = ["load", "check", "convert", "ConvertError", "ReadError", "Model", "Mesh", "Material", "Group", "Level",
           "Marker", "Hardpoint", "Finding"]

_FAMILIES = {0: None, 1: "point", 2: "pair", 3: "triple"}
_LEVEL_MESH, _MESH, _MARKER = 0, 1, 2


class ReadError(Exception):
    """The file could not be read: nothing was imported."""

    def __init__(self, path, reason):
        super().__init__("%s: %s" % (path, reason))
        self.path = path
        self.reason = reason


@dataclass(eq=False)
class Mesh:
    index: int
    name: str
    material: int
    positions: np.ndarray
    uvs: np.ndarray
    normals: np.ndarray
    triangles: np.ndarray
    triangle_normals: np.ndarray


@dataclass(eq=False)
class Material:
    index: int
    name: str
    ambient: np.ndarray
    diffuse: np.ndarray
    specular: np.ndarray
    emissive: np.ndarray
    shininess: np.float32
    transparency: np.float32


@dataclass(eq=False)
class Hardpoint:
    group: int
    index: int
    name: str
    family: Optional[str]
    points: np.ndarray
    diffuse: np.ndarray
    shininess: np.float32
    marker: int


@dataclass(eq=False)
class Level:
    group: int
    number: int
    red: float
    mesh: int = -1
    meshes: List[int] = field(default_factory=list)


@dataclass(eq=False)
class Group:
    number: int
    levels: List[Level] = field(default_factory=list)
    hardpoints: List[Hardpoint] = field(default_factory=list)


@dataclass(eq=False)
class Marker:
    name: str
    mesh: int
    material: int
    family: Optional[str]
    points: np.ndarray


@dataclass(eq=False)
class Model:
    path: str
    meshes: List[Mesh]
    materials: List[Material]
    messages: List[str]
    damaged: bool
    memory_limit_reached: bool
    total_frames: int
    groups: List[Group]
    markers: List[Marker]
    loose: List[int]


@dataclass(eq=False)
class Finding:
    kind: str
    severity: str
    offset: int
    group: Optional[int]
    level: Optional[int]
    mesh: Optional[int]
    hardpoint: Optional[int]
    text: str
    place: str


def _text(raw):
    return raw.decode("latin-1") if raw is not None else ""


def _path_bytes(path):
    return os.fsencode(os.fspath(path))


def _ints(count):
    return [ctypes.c_int() for _ in range(count)]


def _refs(values):
    return [ctypes.byref(value) for value in values]


def load(path, *, plugin=None, memory_limit=None):
    """The model the plug-in builds for the file at `path` (see the module's
    documentation)."""
    lib = _capi.library()
    shown = os.fsdecode(os.fspath(path))
    if memory_limit is None:
        limit = lib.qmmsh_default_memory_limit()
    else:
        limit = int(memory_limit)
        if limit < 0:
            raise ValueError("memory_limit must be 0 (no limit) or more bytes")
    module = None if plugin is None else _path_bytes(plugin)
    handle = lib.qmmsh_load(_path_bytes(path), module, limit)
    if not handle:
        raise MemoryError("no memory to read " + shown)
    try:
        if lib.qmmsh_model_status(handle) != _capi.OK:
            raise ReadError(shown, _text(lib.qmmsh_model_error(handle)))
        return _read_model(lib, handle, shown)
    finally:
        lib.qmmsh_model_free(handle)


def _read_model(lib, handle, shown):
    meshes = [_read_mesh(lib, handle, m) for m in range(lib.qmmsh_model_mesh_count(handle))]
    materials = [_read_material(lib, handle, m)
                 for m in range(lib.qmmsh_model_material_count(handle))]
    messages = [_text(lib.qmmsh_model_message(handle, n))
                for n in range(lib.qmmsh_model_message_count(handle))]
    groups, markers, loose = _structure(lib, handle, meshes)
    return Model(path=shown, meshes=meshes, materials=materials, messages=messages,
                 damaged=bool(messages),
                 memory_limit_reached=bool(lib.qmmsh_model_limit_reached(handle)),
                 total_frames=lib.qmmsh_model_total_frames(handle),
                 groups=groups, markers=markers, loose=loose)


def _read_mesh(lib, handle, index):
    material, vertices, normals, triangles = _ints(4)
    lib.qmmsh_mesh_sizes(handle, index, *_refs((material, vertices, normals, triangles)))
    n, k, m = vertices.value, normals.value, triangles.value
    mesh = Mesh(index=index, name=_text(lib.qmmsh_mesh_name(handle, index)),
                material=material.value,
                positions=np.empty((n, 3), np.float32), uvs=np.empty((n, 2), np.float32),
                normals=np.empty((k, 3), np.float32), triangles=np.empty((m, 3), np.uint16),
                triangle_normals=np.empty((m, 3), np.uint16))
    f, u = _capi.c_float_p, _capi.c_uint16_p
    lib.qmmsh_mesh_copy(handle, index, _capi.pointer(mesh.positions, f),
                        _capi.pointer(mesh.uvs, f), _capi.pointer(mesh.normals, f),
                        _capi.pointer(mesh.triangles, u),
                        _capi.pointer(mesh.triangle_normals, u))
    return mesh


def _read_material(lib, handle, index):
    values = np.empty(18, np.float32)
    lib.qmmsh_material_values(handle, index, _capi.pointer(values, _capi.c_float_p))
    return Material(index=index, name=_text(lib.qmmsh_material_name(handle, index)),
                    ambient=values[0:4].copy(), diffuse=values[4:8].copy(),
                    specular=values[8:12].copy(), emissive=values[12:16].copy(),
                    shininess=values[16], transparency=values[17])


def _parse(lib, raw_name):
    group, level, mesh, start, length, cut = _ints(6)
    kind = lib.qmmsh_parse_name(raw_name, *_refs((group, level, mesh, start, length, cut)))
    text = raw_name[start.value:start.value + length.value]
    return kind, group.value, level.value, text


def _red_from_name(text):
    try:
        return float(np.float32(float(text.decode("latin-1"))))
    except ValueError:
        return float("nan")


def _structure(lib, handle, meshes):
    """Groups, levels and markers from the host's names, by the import's own
    name parser; the red values and the hardpoints from the file's records."""
    reds = {}
    value = ctypes.c_float()
    group, level = _ints(2)
    for n in range(lib.qmmsh_model_level_count(handle)):
        lib.qmmsh_level(handle, n, ctypes.byref(group), ctypes.byref(level), ctypes.byref(value))
        reds[(group.value, level.value)] = value.value

    groups = {}
    levels = {}
    markers = []
    marker_of_mesh = {}
    loose = []

    def level_of(g, l, red):
        if (g, l) not in levels:
            found = Level(group=g, number=l, red=reds.get((g, l), red))
            levels[(g, l)] = found
            groups.setdefault(g, Group(number=g)).levels.append(found)
        return levels[(g, l)]

    for mesh in meshes:
        raw = lib.qmmsh_mesh_name(handle, mesh.index)
        kind, g, l, text = _parse(lib, raw)
        if kind == _LEVEL_MESH:
            found = level_of(g, l, _red_from_name(text))
            found.mesh = mesh.index
        elif kind == _MESH:
            level_of(g, l, float("nan")).meshes.append(mesh.index)
        elif kind == _MARKER:
            marker_of_mesh[mesh.index] = len(markers)
            markers.append(_marker(lib, handle, mesh, text))
        else:
            loose.append(mesh.index)

    for hardpoint in _hardpoints(lib, handle, marker_of_mesh):
        groups.setdefault(hardpoint.group, Group(number=hardpoint.group)).hardpoints.append(hardpoint)
        if hardpoint.marker >= 0 and markers[hardpoint.marker].family is None:
            markers[hardpoint.marker].family = hardpoint.family
    for found in groups.values():
        found.levels.sort(key=lambda each: each.number)
    return [groups[number] for number in sorted(groups)], markers, loose


def _marker(lib, handle, mesh, text):
    count = lib.qmmsh_marker_points(handle, mesh.index, None, 0)
    vertices = np.empty(max(count, 0), np.intc)
    if count > 0:
        lib.qmmsh_marker_points(handle, mesh.index, _capi.pointer(vertices, _capi.c_int_p), count)
    return Marker(name=text.decode("latin-1"), mesh=mesh.index, material=mesh.material,
                  family=None, points=mesh.positions[vertices])


def _hardpoints(lib, handle, marker_of_mesh):
    group, place, family, points, marker_mesh, length = _ints(6)
    values = np.empty(5, np.float32)
    for n in range(lib.qmmsh_model_hardpoint_count(handle)):
        lib.qmmsh_hardpoint(handle, n, *_refs((group, place, family, points, marker_mesh)),
                            _capi.pointer(values, _capi.c_float_p))
        name = lib.qmmsh_hardpoint_name(handle, n, ctypes.byref(length))
        xyz = np.empty((points.value, 3), np.float32)
        lib.qmmsh_hardpoint_points(handle, n, _capi.pointer(xyz, _capi.c_float_p))
        yield Hardpoint(group=group.value, index=place.value,
                        name=ctypes.string_at(name, length.value).decode("latin-1"),
                        family=_FAMILIES.get(family.value), points=xyz,
                        diffuse=values[0:4].copy(), shininess=values.copy()[4],
                        marker=marker_of_mesh.get(marker_mesh.value, -1))


def check(path):
    """What ``qmhost check`` lists for the file at `path`: its findings in file
    order, the first 20 of each kind. Raises ReadError when the file can't be
    read."""
    lib = _capi.library()
    shown = os.fsdecode(os.fspath(path))
    handle = lib.qmmsh_check_file(_path_bytes(path))
    if not handle:
        raise MemoryError("no memory to check " + shown)
    try:
        if lib.qmmsh_check_status(handle) != _capi.OK:
            raise ReadError(shown, _text(lib.qmmsh_check_error(handle)))
        findings = []
        kind, note, group, level, mesh, hardpoint = _ints(6)
        offset = ctypes.c_int64()
        for n in range(lib.qmmsh_check_finding_count(handle)):
            lib.qmmsh_check_finding(handle, n, ctypes.byref(kind), ctypes.byref(note),
                                    ctypes.byref(offset),
                                    *_refs((group, level, mesh, hardpoint)))
            findings.append(Finding(
                kind=_text(lib.qmmsh_finding_kind_name(kind.value)),
                severity="note" if note.value else "error", offset=offset.value,
                group=_number(group), level=_number(level), mesh=_number(mesh),
                hardpoint=_number(hardpoint),
                text=_text(lib.qmmsh_check_finding_text(handle, n)),
                place=_text(lib.qmmsh_check_finding_place(handle, n))))
        return findings
    finally:
        lib.qmmsh_check_free(handle)


def _number(value):
    return value.value if value.value >= 0 else None
