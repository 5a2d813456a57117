// Writes the files the add-on's tests import, by our own writer:
//
//   make_addon_files OUTDIR
//
//   groups.msh      three groups with one to three detail levels, materials
//                   shared across groups (one by letter case and flag only),
//                   a degenerate triangle, and a hardpoint name used in two
//                   groups with different points
//   groups-cut.msh  groups.msh cut inside its second group's hardpoints: a
//                   damaged file the import still builds a part of
//   odd-floats.msh  NaN (with payloads), the infinities, -0, denormals and the
//                   largest floats in every float the import passes on
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "FileSets.h"
#include "GeneratorCommandLine.h"
#include "MshWriter.h"

namespace {

MshFile GroupsFile() {
  MshFile file;
  // A strip of 8 vertices, folded a little, facing +Z with its normals leaning
  // apart; texture v running down.
  for (int v = 0; v < 8; ++v) {
    MshVertex vertex;
    const float x = static_cast<float>(v / 2);
    const float y = static_cast<float>(v % 2);
    vertex.position = {x * 1.5f, y * 2.0f - 0.25f, (v / 2) % 2 ? 0.25f : 0.0f};
    vertex.normal = {0.0f, y - 0.5f, 1.0f};
    vertex.texCoords = {x / 3.0f, y * 0.875f + 0.0625f};
    file.vertices.push_back(vertex);
  }
  // Six triangles over the strip, then one that names a vertex twice.
  file.indices = {0, 2, 1, 2, 3, 1, 2, 4, 3, 4, 5, 3, 4, 6, 5, 6, 7, 5, 0, 0, 1};

  auto mesh = [](const std::string& texture, std::uint32_t firstIndex, std::uint32_t triangles) {
    MshMesh m = MeshOf(texture, 0, 8, firstIndex, triangles);
    m.diffuse = {0.75f, 0.5f, 0.25f, 1.0f};
    m.ambient = {0.125f, 0.25f, 0.375f, 1.0f};
    m.specular = {0.5f, 0.5f, 0.5f, 1.0f};
    m.shininessBits = 0x41C00000;  // 24.0f
    return m;
  };
  MshMesh flagged = mesh("Panel.TGA", 0, 2);
  flagged.materialFlag = 1;
  flagged.alpha = 0.75f;
  MshMesh whole = mesh("hull.tga", 0, 7);  // the last triangle is the degenerate one

  auto hardpoint = [](const std::string& name, std::vector<std::array<float, 3>> points,
                      MshColour colour) {
    MshHardpoint h;
    h.name = name;
    h.diffuse = colour;
    h.shininessBits = 0x40800000;  // 4.0f
    h.points = std::move(points);
    return h;
  };

  MshGroup hull;
  hull.levels.push_back(LevelOf(10.0f, {mesh("hull.tga", 0, 4), flagged}));
  hull.levels.push_back(LevelOf(200.0f, {mesh("hull.tga", 6, 4)}));
  hull.hardpoints.push_back(hardpoint("dock_main", {{0, 0, -1}, {0, 0, -2.5f}}, {0, 1, 0, 1}));
  hull.hardpoints.push_back(hardpoint("fire_gun", {{4.5f, 0.25f, 0.125f}}, {1, 0.5f, 0, 1}));

  MshGroup wing;
  wing.levels.push_back(LevelOf(5.0f, {mesh("extra.tga", 3, 3), mesh("missing.tga", 9, 2)}));
  wing.hardpoints.push_back(
      hardpoint("dock_main", {{1, 2, 3}, {1, 2, 4}, {-1, -2, 3}, {-1, -2, 4}}, {0, 0.5f, 1, 1}));

  MshGroup tail;
  tail.levels.push_back(LevelOf(1.5f, {whole}));
  tail.levels.push_back(LevelOf(60.0f, {mesh("HULL.tga", 0, 3)}));
  tail.levels.push_back(LevelOf(600.0f, {mesh("hull.tga", 12, 2)}));

  file.groups = {hull, wing, tail};
  return file;
}

// The odd floats' file stands on pools and a hardpoint of its own.
MshFile Pools(std::uint32_t vertexCount, std::uint32_t indexCount) {
  MshFile file;
  file.vertices.resize(vertexCount);
  for (std::uint32_t v = 0; v < vertexCount; ++v)
    file.vertices[v].position = {static_cast<float>(v), 1.0f, 0.5f};
  for (std::uint32_t i = 0; i < indexCount; ++i)
    file.indices.push_back(
        static_cast<std::uint16_t>(vertexCount ? (i / 3 + i % 3) % vertexCount : 0));
  return file;
}

MshHardpoint Hardpoint(const std::string& name, int points) {
  MshHardpoint hardpoint;
  hardpoint.name = name;
  for (int p = 0; p < points; ++p) hardpoint.points.push_back({static_cast<float>(p), -0.5f, 2.0f});
  return hardpoint;
}

MshFile WithHardpoints(std::vector<MshHardpoint> hardpoints) {
  MshFile file = Pools(3, 3);
  MshGroup group;
  group.levels.push_back(LevelOf(1.0f, {MeshOf("hull.tga", 0, 3, 0, 1)}));
  group.hardpoints = std::move(hardpoints);
  file.groups.push_back(group);
  return file;
}

MshFile OddFloatsFile() {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  OddFloats odd;
  odd.textureName = "odd.tga";
  odd.values = {nan, inf, -inf, -0.0f, 1e-45f, 3.4e38f, -1.17549435e-38f, 0.1f};
  odd.alpha = -0.0f;
  odd.shininessBits = 0x7FA00001;  // a signalling NaN
  odd.lastLevelRed = 1e-45f;
  odd.markerShininessBits = 0xFF800001;
  return OddFloatsFile(FileBasis{Pools, Hardpoint, WithHardpoints}, odd);
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  const std::string folder = GeneratorPath(argc, argv, "Writes the add-on tests' .msh files",
                                           "OUTDIR", "the folder to write them into", status);
  if (folder.empty()) return status;
  const std::vector<std::uint8_t> groups = WriteMsh(GroupsFile());
  // The second group's hardpoint record lies some 60 bytes before the third group.
  const std::vector<std::uint8_t> tail = WriteMsh([] {
    MshFile file = GroupsFile();
    file.groups.pop_back();
    return file;
  }());
  std::vector<NamedFile> files = {{"groups", groups},
                                  CutFile(groups, "groups-cut", tail.size() - 40)};
  files[1].name = "groups-cut";
  files.push_back({"odd-floats", WriteMsh(OddFloatsFile())});
  return SaveFiles(files, folder, "make_addon_files") ? 0 : 1;
}
