// Hardpoint markers: meshes and materials "#name#", vertices per point, and
// triangles by the name's family.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "TestSupport.h"

namespace {

using Tris = std::vector<std::vector<int>>;

// One parameter row: the hardpoint's name and point count, and the vertex count and triangles
// (corner index triples, as Triangles returns them) expected of the "#name#" marker mesh.
struct FamilyCase {
  const char* name;
  // Passed to HardpointOf as the hardpoint's point count.
  int points;
  int vertices;
  Tris triangles;
};

// "dock, 3 points" in gtest's messages and ctest's test names.
void PrintTo(const FamilyCase& c, std::ostream* out) {
  *out << c.name << ", " << c.points << " points";
}

// Has no members of its own; each FamilyCase row below runs the TEST_P once.
class MarkerFamilies : public testing::TestWithParam<FamilyCase> {};

TEST_P(MarkerFamilies, BuildVerticesAndTrianglesByNamePrefix) {
  const FamilyCase& c = GetParam();
  MshFile file;
  // A group with no detail levels whose only record is the one hardpoint.
  file.groups.push_back(GroupOf({}, {HardpointOf(c.name, c.points)}));
  Imported imported = Import(file);
  ASSERT_TRUE(imported.report.Ok()) << imported.report.Message();
  qmMesh* mesh = MeshNamed(imported.model.get(), std::string("#") + c.name + "#");
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(qmMesh_GetVertexCount(mesh), c.vertices);
  // Markers are built without normals, whatever their family.
  EXPECT_EQ(qmMesh_GetNormalCount(mesh), 0);
  EXPECT_EQ(Triangles(mesh), c.triangles);
}

// Rows by family. The "dock", "breach", "angle" and "booster" prefixes pair points and repeat the
// second of each pair, so 2 points give 3 vertices, 3 give 4, and 5 give 7 (two triangles and a
// lone vertex). "slot" keeps one vertex per point and makes a triangle of each full triple, so 2
// points give none. "fire", "center" and "blink" give three vertices and a triangle per point.
// "Dock", "fir", "boost" and "engine" show the prefix is case-sensitive and must be whole: one
// vertex per point, no triangles.
INSTANTIATE_TEST_SUITE_P(
    , MarkerFamilies,
    testing::Values(
        FamilyCase{"dock", 3, 4, {{0, 1, 2}}}, FamilyCase{"dock", 5, 7, {{0, 1, 2}, {3, 4, 5}}},
        FamilyCase{"dock_bay7", 2, 3, {{0, 1, 2}}}, FamilyCase{"breach", 2, 3, {{0, 1, 2}}},
        FamilyCase{"angle", 2, 3, {{0, 1, 2}}}, FamilyCase{"booster", 2, 3, {{0, 1, 2}}},
        FamilyCase{"slot", 3, 3, {{0, 1, 2}}}, FamilyCase{"slot", 7, 7, {{0, 1, 2}, {3, 4, 5}}},
        FamilyCase{"slot", 2, 2, {}}, FamilyCase{"fire", 2, 6, {{0, 1, 2}, {3, 4, 5}}},
        FamilyCase{"center", 2, 6, {{0, 1, 2}, {3, 4, 5}}}, FamilyCase{"blink", 1, 3, {{0, 1, 2}}},
        FamilyCase{"Dock", 3, 3, {}}, FamilyCase{"fir", 3, 3, {}}, FamilyCase{"boost", 3, 3, {}},
        FamilyCase{"engine", 3, 3, {}}),
    // "dock_5_points": a name prefix appears with several point counts.
    [](const testing::TestParamInfo<FamilyCase>& row) {
      return std::string(row.param.name) + "_" + std::to_string(row.param.points) + "_points";
    });

TEST(Markers, PairTrianglesRepeatTheEvenPoint) {
  MshFile file;
  file.groups.push_back(GroupOf({}, {HardpointOf("dock", 3)}));
  Imported imported = Import(file);
  const std::vector<float> positions = Positions(MeshNamed(imported.model.get(), "#dock#"));
  // The three points sit at (1,10), (2,20), (3,30) with z 0.5. Points 1 and 2 form triangle 0,1,2
  // with point 2 written twice; point 3 stays a lone vertex.
  const std::vector<float> expected = {1, 10, 0.5f, 2, 20, 0.5f, 2, 20, 0.5f, 3, 30, 0.5f};
  EXPECT_EQ(positions, expected);
}

TEST(Markers, SameNameSharesMeshAndMaterialAcrossGroups) {
  MshHardpoint first = HardpointOf("dock", 2);
  first.diffuse = {1, 0, 0, 1};
  MshHardpoint second = HardpointOf("dock", 2);
  second.diffuse = {0, 1, 0, 0.25f};
  second.shininessBits = 0x3F800000;
  MshFile file;
  file.groups = {GroupOf({LevelOf(0, {})}, {first}), GroupOf({LevelOf(0, {})}, {second})};

  Imported imported = Import(file);
  qmModel* model = imported.model.get();
  // The marker mesh is made once, when the first group's hardpoint is met, so it sits between the
  // two groups' level meshes.
  EXPECT_EQ(MeshNames(model),
            (std::vector<std::string>{"L00LD00#red 000.00#", "#dock#", "L01LD00#red 000.00#"}));
  qmMesh* marker = MeshNamed(model, "#dock#");
  // The second group's 3 vertices are appended to the first group's 3, and its triangle is offset
  // to 3,4,5.
  EXPECT_EQ(qmMesh_GetVertexCount(marker), 6);
  EXPECT_EQ(Triangles(marker), (Tris{{0, 1, 2}, {3, 4, 5}}));
  ASSERT_EQ(MaterialNames(model), (std::vector<std::string>{"#dock#"}));
  const qmMaterial* material = qmModel_GetMaterialAt(model, 0);
  EXPECT_EQ(qmMesh_GetMaterialIndex(marker), 0);
  // The shared material ends up with the later hardpoint's values: green diffuse, the shininess
  // its bits give, and transparency 1 - 0.25 = 0.75 from its alpha.
  EXPECT_EQ(qmMaterial_GetDiffuse(material)[1], 1.0f);
  EXPECT_EQ(qmMaterial_GetShininess(material), 1.0f);
  EXPECT_EQ(qmMaterial_GetTransparency(material), 0.75f);
  // Only the diffuse colour is set on a marker material.
  EXPECT_EQ(qmMaterial_GetAmbient(material)[3], 0.0f);
}

TEST(Markers, NoPointsStillMakesMeshAndMaterial) {
  MshHardpoint none = HardpointOf("slot", 0);
  MshHardpoint negative = HardpointOf("fire", 0);
  negative.pointCount = -1;
  MshFile file;
  file.groups.push_back(GroupOf({}, {none, negative, HardpointOf("dock", 2)}));
  Imported imported = Import(file);
  ASSERT_TRUE(imported.report.Ok());
  // Meshes keep the hardpoints' order, the empty ones included.
  EXPECT_EQ(MeshNames(imported.model.get()),
            (std::vector<std::string>{"#slot#", "#fire#", "#dock#"}));
  // A point count of -1 yields no vertices at all.
  EXPECT_EQ(qmMesh_GetVertexCount(MeshNamed(imported.model.get(), "#fire#")), 0);
  EXPECT_EQ(qmMesh_GetVertexCount(MeshNamed(imported.model.get(), "#dock#")), 3);
}

TEST(Markers, MarkerNameSharesAMaterialWithAnEqualTextureName) {
  MshFile file;
  file.groups.push_back(
      GroupOf({LevelOf(0, {MeshOf("#dock#", 0, 0, 0, 0)})}, {HardpointOf("dock", 1)}));
  Imported imported = Import(file);
  EXPECT_EQ(MaterialNames(imported.model.get()), (std::vector<std::string>{"#dock#"}));
}

TEST(Markers, LongNamesAreCutAndReadNoFurtherThanTheirField) {
  MshFile file;
  file.groups.push_back(GroupOf(
      {}, {HardpointOf(std::string(29, 'n'), 1), HardpointOf("dock" + std::string(120, 'x'), 2)}));
  Imported imported = Import(file);
  ASSERT_TRUE(imported.report.Ok());
  const std::vector<std::string> names = MeshNames(imported.model.get());
  // 29 characters plus the two "#" make 31, which still fits whole.
  EXPECT_EQ(names[0], "#" + std::string(29, 'n') + "#");
  // The long name is cut to 31 characters: "#", "dock" and 26 "x", with no closing "#".
  EXPECT_EQ(names[1], "#dock" + std::string(26, 'x'));
  // The name without its NUL still belongs to its family.
  EXPECT_EQ(Triangles(MeshNamed(imported.model.get(), names[1])), (Tris{{0, 1, 2}}));
}

TEST(Markers, TrianglesPastSixteenBitIndicesAreLeftOutAndReported) {
  // "center" adds three vertices per point: the first hardpoint fills indices
  // 0..65,534, so the second one's triangles would need indices past 65,535.
  MshFile file;
  // 21845 points × 3 = 65,535 vertices, so the second hardpoint's first vertex would be index
  // 65,535.
  file.groups.push_back(GroupOf({}, {HardpointOf("center", 21845), HardpointOf("center", 2)}));
  Imported imported = Import(file);
  qmMesh* marker = MeshNamed(imported.model.get(), "#center#");
  // Every point's vertices are kept (65,541); only triangles are dropped.
  EXPECT_EQ(qmMesh_GetVertexCount(marker), 21847 * 3);
  // Only the first hardpoint's triangles remain.
  EXPECT_EQ(qmMesh_GetTriangleCount(marker), 21845);
  EXPECT_EQ(imported.report.ProblemCount(), 1);
  EXPECT_EQ(imported.report.First().kind, FindingKind::MarkerBeyond16Bit);
  // The finding points at the second hardpoint (index 1); the import goes on, so the report is not
  // Stopped.
  EXPECT_EQ(imported.report.First().place.hardpoint, 1);
  EXPECT_FALSE(imported.report.Stopped());
}

}  // namespace
