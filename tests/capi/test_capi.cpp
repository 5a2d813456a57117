// libqmmsh, the C interface the Python reader goes through: the model it
// reads through the plug-in module is the model the import builds, its bulk
// copies give every value in place, and the file's own records keep what the
// host merges. Under the sanitizers as well as in the default build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QmhostRun.h"
#include "TestSupport.h"
#include "qmmsh.h"

namespace {

// With this deleter every Load result is released through qmmsh_model_free, even when an ASSERT
// leaves the test early.
struct ModelFree {
  void operator()(qmmsh_model* model) const { qmmsh_model_free(model); }
};
using ModelPtr = std::unique_ptr<qmmsh_model, ModelFree>;

// A limit of 0 is passed straight through as the memory limit. NothingReadSaysWhy passes a module
// path in the null argument's place to reach the plug-in error.
ModelPtr Load(const std::string& path, std::uint64_t limit = 0) {
  return ModelPtr(qmmsh_load(path.c_str(), nullptr, limit));
}

class CInterface : public TempFolderTest {};

// More triangles than the copy's buffer holds at once, over vertices that
// all differ, in two meshes: every array equals the import's own model.
TEST_F(CInterface, CopiesEqualTheImportsModelElementForElement) {
  MshFile file;
  file.vertices = NumberedVertices(9000);
  // 3 × 4096 + 5 = 12293 triangles fills three 4096-triangle runs and leaves a remainder of 5.
  const std::uint32_t triangles = 3 * 4096 + 5;
  for (std::uint32_t t = 0; t < triangles; ++t)
    for (std::uint32_t c = 0; c < 3; ++c)
      file.indices.push_back(static_cast<std::uint16_t>((t * 7 + c * 1001) % 6000));
  file.groups.push_back(GroupOf({LevelOf(
      5.0f, {MeshOf("a.tga", 0, 6000, 0, triangles), MeshOf("b.tga", 6000, 3000, 0, 2)})}));
  const std::vector<std::uint8_t> bytes = WriteMsh(file);
  const Imported expected = ImportBytes(bytes);
  const ModelPtr model = Load(Write("big.msh", bytes));
  ASSERT_EQ(qmmsh_model_status(model.get()), QMMSH_OK) << qmmsh_model_error(model.get());
  qmModel* host = expected.model.get();
  ASSERT_EQ(qmmsh_model_mesh_count(model.get()), qmModel_GetMeshCount(host));
  for (int m = 0; m < qmModel_GetMeshCount(host); ++m) {
    qmMesh* mesh = qmModel_GetMeshAt(host, m);
    int material = 0, vertices = 0, normals = 0, count = 0;
    ASSERT_EQ(qmmsh_mesh_sizes(model.get(), m, &material, &vertices, &normals, &count), QMMSH_OK);
    EXPECT_STREQ(qmmsh_mesh_name(model.get(), m), qmMesh_GetName(mesh));
    EXPECT_EQ(material, qmMesh_GetMaterialIndex(mesh));
    ASSERT_EQ(vertices, qmMesh_GetVertexCount(mesh));
    ASSERT_EQ(count, qmMesh_GetTriangleCount(mesh));
    // The mesh at index 1 is the one expected to carry all 12293 triangles.
    if (m == 1) {
      EXPECT_EQ(count, static_cast<int>(triangles));
    }
    // Buffers are sized from the reported counts: 3 floats a position or normal, 2 a UV, and 3
    // uint16 a triangle's corners.
    std::vector<float> positions(3 * vertices), uvs(2 * vertices), xyz(3 * normals);
    std::vector<std::uint16_t> corners(3 * count), normalCorners(3 * count);
    ASSERT_EQ(qmmsh_mesh_copy(model.get(), m, positions.data(), uvs.data(), xyz.data(),
                              corners.data(), normalCorners.data()),
              QMMSH_OK);
    for (int v = 0; v < vertices; ++v) {
      const qmVertex* vertex = qmMesh_GetVertexAt(mesh, v);
      // Bytes are compared rather than floats, so NaNs and negative zeros must match bit for bit.
      // 12 bytes are 3 floats and 8 are 2.
      ASSERT_EQ(std::memcmp(&positions[3 * v], qmVertex_GetPosition(vertex), 12), 0) << v;
      ASSERT_EQ(std::memcmp(&uvs[2 * v], qmVertex_GetTexCoords(vertex), 8), 0) << v;
    }
    for (int n = 0; n < normals; ++n)
      ASSERT_EQ(std::memcmp(&xyz[3 * n], qmMesh_GetNormalAt(mesh, n), 12), 0) << n;
    for (int t = 0; t < count; ++t) {
      const qmTriangle* triangle = qmMesh_GetTriangleAt(mesh, t);
      // 6 bytes are the triangle's three uint16 indices.
      ASSERT_EQ(std::memcmp(&corners[3 * t], qmTriangle_GetVertexIndices(triangle), 6), 0) << t;
      ASSERT_EQ(std::memcmp(&normalCorners[3 * t], qmTriangle_GetNormalIndices(triangle), 6), 0)
          << t;
    }
  }
  // An index equal to the mesh count is one past the end. With every buffer null, only the index
  // is under test.
  EXPECT_EQ(qmmsh_mesh_copy(model.get(), qmModel_GetMeshCount(host), nullptr, nullptr, nullptr,
                            nullptr, nullptr),
            QMMSH_BAD_INDEX);
  // A negative index yields a null name.
  EXPECT_EQ(qmmsh_mesh_name(model.get(), -1), nullptr);
}

// A hardpoint name in two groups is one marker in the host; the records keep
// one hardpoint per group, with its own points, and the file's red values.
TEST_F(CInterface, RecordsKeepWhatTheHostMerges) {
  MshFile file;
  file.vertices = NumberedVertices(3);
  file.indices = {0, 1, 2};
  MshHardpoint first = HardpointOf("dock_a", 2);
  MshHardpoint second = HardpointOf("dock_a", 4);
  second.points[0] = {9, 9, 9};
  // Bits compares raw patterns, so this NaN pattern must come back through the hardpoint's values
  // unchanged.
  second.shininessBits = 0x7FA00001;
  const float nanRed = FromBits(0x7FC00123);
  // Each LevelOf's first argument comes back as qmmsh_level's red, bit for bit: a denormal in
  // group 0 and a NaN payload in group 1.
  file.groups.push_back(GroupOf({LevelOf(1e-45f, {MeshOf("t.tga", 0, 3, 0, 1)})}, {first}));
  file.groups.push_back(GroupOf({LevelOf(nanRed, {MeshOf("t.tga", 0, 3, 0, 1)})},
                                {HardpointOf("slot_b", 3), second}));
  const ModelPtr model = Load(Write("shared.msh", WriteMsh(file)));
  ASSERT_EQ(qmmsh_model_status(model.get()), QMMSH_OK);

  ASSERT_EQ(qmmsh_model_level_count(model.get()), 2);
  int group = -1, level = -1;
  float red = 0;
  ASSERT_EQ(qmmsh_level(model.get(), 1, &group, &level, &red), QMMSH_OK);
  EXPECT_EQ(group, 1);
  EXPECT_EQ(Bits(red), 0x7FC00123u);
  ASSERT_EQ(qmmsh_level(model.get(), 0, &group, &level, &red), QMMSH_OK);
  EXPECT_EQ(Bits(red), Bits(1e-45f));

  // Three records remain: dock_a in group 0, then slot_b and dock_a in group 1, in file order,
  // whereas the host merges the two dock_a.
  ASSERT_EQ(qmmsh_model_hardpoint_count(model.get()), 3);
  int place = 0, family = 0, points = 0, markers[3] = {};
  float values[5];
  // The point counts are HardpointOf's second arguments in record order.
  const int expectedGroups[] = {0, 1, 1}, expectedPoints[] = {2, 3, 4};
  for (int h = 0; h < 3; ++h) {
    ASSERT_EQ(
        qmmsh_hardpoint(model.get(), h, &group, &place, &family, &points, &markers[h], values),
        QMMSH_OK);
    EXPECT_EQ(group, expectedGroups[h]);
    EXPECT_EQ(points, expectedPoints[h]);
  }
  // family, place and values hold what the last call, h = 2 (group 1's dock_a), wrote. values[4]
  // carries that record's shininess bits.
  EXPECT_EQ(family, 2);  // dock: pairs
  EXPECT_EQ(place, 1);
  EXPECT_EQ(Bits(values[4]), 0x7FA00001u);
  // Both dock_a records refer to the same marker mesh, named with # on either side.
  EXPECT_EQ(markers[0], markers[2]);
  EXPECT_STREQ(qmmsh_mesh_name(model.get(), markers[0]), "#dock_a#");
  int length = 0;
  EXPECT_EQ(std::string(qmmsh_hardpoint_name(model.get(), 1, &length)), "slot_b");
  EXPECT_EQ(length, 6);
  std::vector<float> xyz(12);
  // Room for four points, since record 2 has 4. Its first point is the 9,9,9 set on `second`, not
  // group 0's.
  ASSERT_EQ(qmmsh_hardpoint_points(model.get(), 2, xyz.data()), QMMSH_OK);
  EXPECT_EQ(xyz[0], 9.0f);

  // The marker mesh: 6 points, without the copies the pairs' triangles add.
  std::vector<int> vertices(16, -1);
  ASSERT_EQ(qmmsh_marker_points(model.get(), markers[0], vertices.data(), 16), 6);
  std::vector<float> positions(3 * 9);
  int count = 0;
  ASSERT_EQ(qmmsh_mesh_sizes(model.get(), markers[0], nullptr, &count, nullptr, nullptr), QMMSH_OK);
  ASSERT_EQ(count, 9);
  qmmsh_mesh_copy(model.get(), markers[0], positions.data(), nullptr, nullptr, nullptr, nullptr);
  // Marker points 0 and 1 come from the first dock_a's 2 points, so vertices[2] is the second
  // record's first point, the one moved to 9,9,9.
  EXPECT_EQ(positions[3 * vertices[2]], 9.0f);

  int start = 0, textLength = 0, cut = 1;
  // A marker name returns 2, and start 1 with length 6 select "dock_a" between the # signs.
  EXPECT_EQ(qmmsh_parse_name("#dock_a#", nullptr, nullptr, nullptr, &start, &textLength, &cut), 2);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(textLength, 6);
  EXPECT_EQ(cut, 0);
  int mesh = -1;
  // A well-formed level name returns 1, and L01LD02M03 yields group 1, level 2, mesh 3, checked
  // together as 123.
  EXPECT_EQ(qmmsh_parse_name("L01LD02M03", &group, &level, &mesh, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(group * 100 + level * 10 + mesh, 123);
  // A single-digit group number makes the same call return 3 instead of 1.
  EXPECT_EQ(qmmsh_parse_name("L1LD02M03", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 3);
}

TEST_F(CInterface, NothingReadSaysWhy) {
  // A failed load still returns a model whose status, error text and one message can be read, with
  // no meshes.
  const ModelPtr missing = Load(Path("missing.msh"));
  EXPECT_EQ(qmmsh_model_status(missing.get()), QMMSH_READ_ERROR);
  EXPECT_STREQ(qmmsh_model_error(missing.get()), "No such file or directory");
  EXPECT_EQ(qmmsh_model_mesh_count(missing.get()), 0);
  EXPECT_EQ(qmmsh_model_message_count(missing.get()), 1);

  // The sample file is given as the plug-in module, so loading the module fails before anything is
  // read.
  const ModelPtr noPlugin(qmmsh_load(SamplePath().c_str(), SamplePath().c_str(), 0));
  EXPECT_EQ(qmmsh_model_status(noPlugin.get()), QMMSH_PLUGIN_ERROR);
  EXPECT_EQ(std::string(qmmsh_model_error(noPlugin.get())),
            SamplePath() + ": cannot load the plug-in module: it is no ELF file");

  // A folder is refused by the check with a read error, and it has no finding 0.
  qmmsh_check* check = qmmsh_check_file(folder_.c_str());
  EXPECT_EQ(qmmsh_check_status(check), QMMSH_READ_ERROR);
  EXPECT_STREQ(qmmsh_check_error(check), "it is a folder, not a regular file");
  EXPECT_EQ(qmmsh_check_finding_text(check, 0), nullptr);
  qmmsh_check_free(check);
}

TEST_F(CInterface, ADamagedFileAndTheMemoryLimitKeepWhatWasRead) {
  std::vector<std::uint8_t> bytes = WriteMsh(LaidOutFile());
  bytes.resize(820);  // inside the hardpoint's points
  const ModelPtr cut = Load(Write("cut.msh", bytes));
  ASSERT_EQ(qmmsh_model_status(cut.get()), QMMSH_OK);
  ASSERT_EQ(qmmsh_model_message_count(cut.get()), 1);
  EXPECT_EQ(std::string(qmmsh_model_message(cut.get(), 0)).rfind("The file is damaged", 0), 0u);
  // The cut leaves one hardpoint in the model, next to the damage message.
  EXPECT_EQ(qmmsh_model_hardpoint_count(cut.get()), 1);

  qmmsh_check* check = qmmsh_check_file(Path("cut.msh").c_str());
  ASSERT_EQ(qmmsh_check_finding_count(check), 1);
  int kind = -1, note = -1, group = 0, level = 0, mesh = 0, hardpoint = -1;
  std::int64_t offset = 0, errors = 0, notes = 0;
  ASSERT_EQ(qmmsh_check_finding(check, 0, &kind, &note, &offset, &group, &level, &mesh, &hardpoint),
            QMMSH_OK);
  EXPECT_STREQ(qmmsh_finding_kind_name(kind), "truncated");
  EXPECT_EQ(note, 0);
  // The finding is placed at byte 809, before the 820-byte cut, and tied to hardpoint 0.
  EXPECT_EQ(offset, 809);
  EXPECT_EQ(hardpoint, 0);
  qmmsh_check_counts(check, &errors, &notes);
  EXPECT_EQ(errors, 1);
  qmmsh_check_free(check);

  // A 4096 limit on the sample still yields status OK. limit_reached and message 0 say the model
  // holds only what was read.
  const ModelPtr limited = Load(SamplePath(), 4096);
  ASSERT_EQ(qmmsh_model_status(limited.get()), QMMSH_OK);
  EXPECT_EQ(qmmsh_model_limit_reached(limited.get()), 1);
  EXPECT_STREQ(qmmsh_model_message(limited.get(), 0),
               "There is not enough memory to import the whole file. The model holds what was "
               "read until then.");
}

}  // namespace
