"""qmmsh against qmhost: the same plug-in run the same way gives the same
model, value for value and bit for bit."""

import os
import struct

import numpy as np
import pytest

import qmmsh
from conftest import SAMPLE, qmhost, qmhost_json

# Every marker family and odd names and floats, the sample, and cuts and
# changed bytes of the sample spread over its records.
TABLE = (["sample", "marker-shared", "marker-blink_a", "marker-center_b", "marker-fire_c",
          "marker-dock_d", "marker-breach_e", "marker-angle_f", "marker-booster_g",
          "marker-slot_h", "marker-light_i", "marker-Dock_j", "marker-doc", "marker-empty",
          "marker-long-name", "odd-names", "odd-floats", "odd-trailer", "odd-empty",
          "odd-vertex-count-wraps", "odd-point-count-wraps", "odd-header-counts-max",
          "odd-vertex-range-wraps", "odd-index-range-wraps", "odd-vertices-past-pool",
          "odd-corners-outside-mesh"]
         + ["changed-%d" % k for k in range(0, 180, 12)])
CUTS = 12  # of the 120 cuts, every tenth


def table_paths(files):
    cuts = sorted(files.glob("cut-*.msh"), key=lambda p: int(p.stem[4:]))
    return [files / (name + ".msh") for name in TABLE] + cuts[::len(cuts) // CUTS]


def floats(values):
    """JSON's floats as float32, with a mask of those written as "nan"."""
    flat = np.asarray(values, dtype=object).ravel()
    nan = np.array([v == "nan" for v in flat], dtype=bool)
    numbers = [float(v) if not isinstance(v, str) or v != "nan" else 0.0 for v in flat]
    return np.array(numbers, dtype=np.float32), nan


def assert_same_floats(actual, expected):
    """Bit for bit, except that where JSON wrote "nan" (no payload) the value
    must be a NaN."""
    values, nan = floats(expected)
    actual = np.ascontiguousarray(actual, dtype=np.float32).ravel()
    assert actual.shape == values.shape
    assert np.isnan(actual[nan]).all()
    assert (actual[~nan].view(np.uint32) == values[~nan].view(np.uint32)).all()


def assert_same_model(model, saved):
    assert model.total_frames == saved["totalFrames"]
    assert [m.name for m in model.meshes] == [m["name"] for m in saved["meshes"]]
    for mesh, json_mesh in zip(model.meshes, saved["meshes"]):
        assert mesh.material == json_mesh["material"]
        vertices = json_mesh["vertices"]
        assert_same_floats(mesh.positions, [v["position"] for v in vertices] or np.empty(0))
        assert_same_floats(mesh.uvs, [v["texCoords"] for v in vertices] or np.empty(0))
        assert_same_floats(mesh.normals, json_mesh["normals"] or np.empty(0))
        triangles = json_mesh["triangles"]
        assert mesh.triangles.dtype == np.uint16 and mesh.triangle_normals.dtype == np.uint16
        assert mesh.triangles.tolist() == [t["vertices"] for t in triangles]
        assert mesh.triangle_normals.tolist() == [t["normals"] for t in triangles]
        assert mesh.positions.shape == (len(vertices), 3) and mesh.uvs.shape == (len(vertices), 2)
    assert [m.name for m in model.materials] == [m["name"] for m in saved["materials"]]
    for material, json_material in zip(model.materials, saved["materials"]):
        for colour in ("ambient", "diffuse", "specular", "emissive"):
            assert_same_floats(getattr(material, colour), json_material[colour])
        assert_same_floats([material.shininess], [json_material["shininess"]])
        assert_same_floats([material.transparency], [json_material["transparency"]])


def assert_same_story(model, stderr):
    """The plug-in's messages, as qmhost quotes them, and the damaged flag."""
    assert model.damaged == bool(model.messages)
    for message in model.messages:
        assert '"%s"' % message in stderr
    assert stderr.count(': "') == len(model.messages)


def test_every_file_of_the_table_is_the_model_qmhost_saves(files, tmp_path):
    read_errors = 0
    for path in table_paths(files):
        saved, stderr = qmhost_json(path, tmp_path)
        if saved is None:
            with pytest.raises(qmmsh.ReadError) as raised:
                qmmsh.load(path)
            assert raised.value.reason in stderr, path
            read_errors += 1
            continue
        model = qmmsh.load(path)
        assert_same_model(model, saved)
        assert_same_story(model, stderr)
        assert_structure_agrees(model)


def assert_structure_agrees(model):
    """The structure covers every mesh once, and each marker holds exactly the
    points of the hardpoints that went into it, in file order."""
    named = sorted([level.mesh for group in model.groups for level in group.levels
                    if level.mesh >= 0]
                   + [m for group in model.groups for level in group.levels for m in level.meshes]
                   + [marker.mesh for marker in model.markers] + model.loose)
    assert named == list(range(len(model.meshes)))
    hardpoints = [h for group in model.groups for h in group.hardpoints]
    for number, marker in enumerate(model.markers):
        mine = [h.points for h in hardpoints if h.marker == number]
        assert mine, marker.name
        assert (np.concatenate(mine).view(np.uint32) == marker.points.view(np.uint32)).all()
        assert marker.family in {h.family for h in hardpoints if h.marker == number}
        assert model.meshes[marker.mesh].name == "#%s#" % marker.name[:29] or len(marker.name) > 29


def test_the_samples_structure_as_its_names_and_records_say():
    model = qmmsh.load(SAMPLE)
    assert [g.number for g in model.groups] == [0, 1]
    assert [(l.number, l.red) for l in model.groups[0].levels] == [(0, 100.0), (1, 400.0)]
    for group in model.groups:
        for level in group.levels:
            assert model.meshes[level.mesh].name.startswith("L%02dLD%02d#red" % (group.number,
                                                                                level.number))
            assert all(model.meshes[m].name == "L%02dLD%02dM%02d" % (group.number, level.number, k)
                       for k, m in enumerate(level.meshes))
    # dock_main is in both groups: one marker in the host, a hardpoint in each group.
    docks = [h for g in model.groups for h in g.hardpoints if h.name == "dock_main"]
    assert [h.group for h in docks] == [0, 1]
    marker = model.markers[docks[0].marker]
    assert docks[0].marker == docks[1].marker and marker.name == "dock_main"
    assert marker.family == "pair" and marker.points.shape == (4, 3)
    assert model.loose == [] and model.messages == [] and not model.memory_limit_reached


def test_the_file_decides_what_the_names_only_show(files):
    """odd-floats: the second level's red is NaN and the third's 1e-45, which
    the name shows as 000.00; the shininess is a signalling NaN passed on bit
    for bit, and the marker's a negative one."""
    model = qmmsh.load(files / "odd-floats.msh")
    reds = [level.red for level in model.groups[0].levels]
    assert np.isnan(reds[1]) and reds[2] == np.float32(1e-45) and reds[2] != 0
    bits = {m.name: int(np.array(m.shininess).view(np.uint32)) for m in model.materials}
    assert 0x7FA00001 in bits.values() and 0xFF800001 in bits.values()
    hardpoint = model.groups[0].hardpoints[0]
    assert int(np.array(hardpoint.shininess).view(np.uint32)) == 0xFF800001
    negative_zero = [m for m in model.meshes if np.signbit(m.positions).any()
                     and (m.positions == 0).any()]
    assert negative_zero


def test_names_are_bytes_as_code_points(files):
    model = qmmsh.load(files / "odd-names.msh")
    high = [m.name for m in model.materials if any(ord(c) > 127 for c in m.name)]
    assert high and all(ord(c) < 256 for name in high for c in name)
    assert max(len(m.name) for m in model.materials) == 31


def test_check_lists_what_qmhost_check_prints(files):
    for name in ["sample", "odd-trailer", "odd-names", "odd-vertices-past-pool",
                 "odd-corners-outside-mesh", "marker-long-name", "changed-5", "cut-1501"]:
        path = files / (name + ".msh")
        if not path.exists():
            continue
        findings = qmmsh.check(path)
        printed = qmhost("check", path).stdout.splitlines()
        lines = ["%s: %s: %s: %s" % (path, f.place, f.severity, f.text) for f in findings]
        assert lines == printed[:len(findings)]
        assert not printed[len(findings)].startswith("%s: byte" % path)
    kinds = {f.kind for f in qmmsh.check(files / "odd-trailer.msh")}
    assert kinds == {"bytes_after_end"}
    cut = qmmsh.check(files / "cut-1501.msh")
    assert [(f.kind, f.severity, f.offset) for f in cut] == [("truncated", "error", 29)]


@pytest.mark.parametrize("path, reason", [("missing.msh", "No such file or directory"),
                                          (".", "it is a folder, not a regular file")])
def test_nothing_read_is_a_read_error(tmp_path, path, reason):
    for read in (qmmsh.load, qmmsh.check):
        with pytest.raises(qmmsh.ReadError) as raised:
            read(tmp_path / path)
        assert raised.value.reason == reason
        assert raised.value.path == str(tmp_path / path)


def test_a_damaged_file_gives_what_the_plugin_built(files, tmp_path):
    # Cut near its end: most of the sample was read.
    path = sorted(files.glob("cut-*.msh"), key=lambda p: int(p.stem[4:]))[-2]
    model = qmmsh.load(path)
    saved, stderr = qmhost_json(path, tmp_path)
    assert model.damaged and len(model.messages) == 1
    assert model.messages[0].startswith("The file is damaged or incomplete")
    assert model.meshes and saved["meshes"]
    assert_same_model(model, saved)


def test_the_memory_limit_ends_with_the_plugins_message(tmp_path):
    model = qmmsh.load(SAMPLE, memory_limit=4096)
    saved, stderr = qmhost_json(SAMPLE, tmp_path, "--memory-limit", "4K")
    assert model.memory_limit_reached and model.damaged
    assert model.messages == ["There is not enough memory to import the whole file. "
                              "The model holds what was read until then."]
    assert_same_model(model, saved)
    whole = qmmsh.load(SAMPLE, memory_limit=0)
    assert len(whole.meshes) > len(model.meshes) and not whole.memory_limit_reached


def test_a_module_that_is_no_plugin_is_said(tmp_path):
    with pytest.raises(qmmsh.ReadError) as raised:
        qmmsh.load(SAMPLE, plugin=SAMPLE)
    assert "cannot load the plug-in module: it is no ELF file" in raised.value.reason
