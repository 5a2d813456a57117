// The host model as glTF: names, the node tree, split vertices, points,
// materials and their extras, values glTF cannot hold, damaged triangles; the
// up axis, the detail levels and the markers' points. Every case reads the
// written file back with tinygltf.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include <tiny_gltf.h>

#include "Export.h"
#include "HostModel.h"

namespace {

// These are values a float holds but glTF cannot; the GltfValues tests expect NaN to become 0 and
// an infinity to become the largest float of its sign.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();

// Parses the bytes as a .glb or as text glTF, depending on the form. A failed load only records a
// failure with tinygltf's error text, so the model that comes back may be partly filled and later
// checks fail as well. The text form gets an empty base directory, which is enough because its
// buffer is embedded.
tinygltf::Model Read(const std::string& bytes, GltfForm form) {
  tinygltf::TinyGLTF loader;
  tinygltf::Model read;
  std::string error, warning;
  const bool loaded =
      form == GltfForm::Binary
          ? loader.LoadBinaryFromMemory(&read, &error, &warning,
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<unsigned int>(bytes.size()))
          : loader.LoadASCIIFromString(&read, &error, &warning, bytes.c_str(),
                                       static_cast<unsigned int>(bytes.size()), "");
  EXPECT_TRUE(loaded) << error;
  return read;
}

// Every Build writes the binary form into memory and reads it back, so each check sees what a
// reader of the file would see, not the writer's own structures.
tinygltf::Model Build(qmModel* model, const SaveSettings& settings, ExportNotes& notes) {
  std::ostringstream out;
  EXPECT_TRUE(WriteGltf(model, settings, GltfForm::Binary, out, notes));
  return Read(out.str(), GltfForm::Binary);
}

// The host's own axes and every level: the model's numbers as they are.
SaveSettings AsTheHostHasIt(bool flat = false) {
  // Z as the up axis leaves the coordinates unturned, and kAllLevels keeps every detail level.
  // This lets the tests compare the file's numbers directly with the host model's.
  SaveSettings settings;
  settings.flat = flat;
  settings.up = UpAxis::Z;
  settings.level = SaveSettings::kAllLevels;
  return settings;
}

tinygltf::Model Build(qmModel* model, bool flat, ExportNotes& notes) {
  return Build(model, AsTheHostHasIt(flat), notes);
}

// The notes of this overload are thrown away, so tests that count adjusted values or dropped
// triangles pass their own ExportNotes.
tinygltf::Model Build(qmModel* model, bool flat = false) {
  ExportNotes notes;
  return Build(model, flat, notes);
}

// The address of an accessor's first element is the buffer's start plus the view's offset plus the
// accessor's own offset. Floats and Indices then step through the elements as tightly packed from
// there.
const unsigned char* Data(const tinygltf::Model& gltf, int accessorIndex) {
  const tinygltf::Accessor& accessor = gltf.accessors.at(static_cast<size_t>(accessorIndex));
  const tinygltf::BufferView& view = gltf.bufferViews.at(static_cast<size_t>(accessor.bufferView));
  return gltf.buffers.at(static_cast<size_t>(view.buffer)).data.data() + view.byteOffset +
         accessor.byteOffset;
}

// The accessor's elements, each as a list of its components.
std::vector<std::vector<float>> Floats(const tinygltf::Model& gltf, int accessorIndex) {
  const tinygltf::Accessor& accessor = gltf.accessors.at(static_cast<size_t>(accessorIndex));
  EXPECT_EQ(accessor.componentType, TINYGLTF_COMPONENT_TYPE_FLOAT);
  // Any type other than VEC2 is read as three components, which covers positions and normals. For
  // example, element 2 of a VEC3 accessor starts 24 bytes in.
  const size_t size = accessor.type == TINYGLTF_TYPE_VEC2 ? 2 : 3;
  const unsigned char* data = Data(gltf, accessorIndex);
  std::vector<std::vector<float>> elements(accessor.count, std::vector<float>(size));
  for (size_t e = 0; e < accessor.count; ++e)
    std::memcpy(elements[e].data(), data + e * size * sizeof(float), size * sizeof(float));
  return elements;
}

std::vector<std::uint32_t> Indices(const tinygltf::Model& gltf, int accessorIndex) {
  const tinygltf::Accessor& accessor = gltf.accessors.at(static_cast<size_t>(accessorIndex));
  const unsigned char* data = Data(gltf, accessorIndex);
  std::vector<std::uint32_t> indices(accessor.count);
  // Sixteen-bit indices are widened, so tests can compare both index widths as uint32 lists.
  for (size_t n = 0; n < accessor.count; ++n) {
    if (accessor.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
      std::uint16_t value;
      std::memcpy(&value, data + 2 * n, 2);
      indices[n] = value;
    } else {
      std::memcpy(&indices[n], data + 4 * n, 4);
    }
  }
  return indices;
}

std::vector<std::string> Names(const tinygltf::Model& gltf, const std::vector<int>& nodes) {
  std::vector<std::string> names;
  // at() throws on a node index past the end, rather than reading out of range.
  for (int node : nodes) names.push_back(gltf.nodes.at(static_cast<size_t>(node)).name);
  return names;
}

// The nodes a scene holds under its one root, which must be named `root`
// (a model written to a stream is "model").
std::vector<int> UnderRoot(const tinygltf::Model& gltf, std::size_t scene,
                           const std::string& root = "model") {
  // Only EXPECT is used here. A scene without exactly one root yields an empty list, so the
  // calling test goes on and reports its own mismatches instead of crashing.
  const std::vector<int>& nodes = gltf.scenes.at(scene).nodes;
  EXPECT_EQ(Names(gltf, nodes), std::vector<std::string>{root});
  return nodes.size() == 1 ? gltf.nodes.at(static_cast<size_t>(nodes[0])).children
                           : std::vector<int>();
}

const tinygltf::Primitive& OnlyPrimitive(const tinygltf::Model& gltf, int mesh) {
  const tinygltf::Mesh& m = gltf.meshes.at(static_cast<size_t>(mesh));
  // This expects exactly one primitive and returns the first one.
  EXPECT_EQ(m.primitives.size(), 1u);
  return m.primitives.front();
}

// The model of a small file: two groups, one level without its level mesh,
// markers, and a mesh whose name follows no pattern.
qmModelPtr StructuredModel() {
  // The meshes give the tree every kind of member it builds. Mesh 0 is group 0's level mesh, with
  // no vertices. Meshes 1 and 3 are its parts, and mesh 4 is group 1's part without a level mesh.
  // Meshes 2 and 6 are markers, and mesh 5 is a stray at the root. The TestMesh fields are: name,
  // positions, normals, triangles as vertex and normal indices, material index, and texture
  // coordinates.
  qmModelPtr model = NewModel();
  AddMesh(model.get(), TestMesh{"L00LD00#red 012.50#", {}, {}, {}, -1, {}});  // 0
  AddMesh(model.get(), Triangle("L00LD00M00"));                               // 1
  AddMesh(model.get(), Triangle("#dock_a#"));                                 // 2
  AddMesh(model.get(), Triangle("L00LD00M01"));                               // 3
  AddMesh(model.get(), Triangle("L01LD00M00"));                               // 4
  AddMesh(model.get(), Triangle("stray"));                                    // 5
  // A single position with no triangles, so this marker can only be written as points.
  AddMesh(model.get(), TestMesh{"#light_b#", {{1, 2, 3}}, {}, {}, -1, {}});   // 6
  return model;
}

// Since glTF nodes 0 to 6 are the meshes' own nodes in model order, node indices here are also
// host mesh indices.
TEST(GltfNodes, FormTheTreeTheNamesEncode) {
  qmModelPtr model = StructuredModel();
  const tinygltf::Model gltf = Build(model.get());

  ASSERT_EQ(gltf.scenes.size(), 1u);
  const std::vector<int> roots = UnderRoot(gltf, 0);
  ASSERT_EQ(Names(gltf, roots),
            (std::vector<std::string>{"group 0", "group 1", "hardpoints", "stray"}));
  const tinygltf::Node& group0 = gltf.nodes[static_cast<size_t>(roots[0])];
  // The group node holds the level mesh's node, and that node holds the group's parts, so a
  // level's parts move together with it.
  EXPECT_EQ(group0.children, std::vector<int>{0});  // the level mesh's own node
  EXPECT_EQ(gltf.nodes[0].children, (std::vector<int>{1, 3}));
  // Mesh 0 has no vertices, so its node has no mesh. Its red value 012.50 is read as the number
  // 12.5, and LD00 becomes the level extra 0.
  EXPECT_EQ(gltf.nodes[0].mesh, -1);
  EXPECT_DOUBLE_EQ(gltf.nodes[0].extras.Get("red").GetNumberAsDouble(), 12.5);
  EXPECT_EQ(gltf.nodes[0].extras.Get("level").GetNumberAsInt(), 0);

  // A level the file gave no level mesh still gets a node.
  const tinygltf::Node& group1 = gltf.nodes[static_cast<size_t>(roots[1])];
  ASSERT_EQ(group1.children.size(), 1u);
  const tinygltf::Node& level = gltf.nodes[static_cast<size_t>(group1.children[0])];
  EXPECT_EQ(level.name, "detail level 0");
  EXPECT_EQ(level.children, std::vector<int>{4});

  // Both markers go under the hardpoints node, whatever their place in the model.
  EXPECT_EQ(gltf.nodes[static_cast<size_t>(roots[2])].children, (std::vector<int>{2, 6}));
}

// Names the host cut to 31 characters still say where they belong; a red
// value that lost its end is not known, so it is left out.
TEST(GltfNodes, NamesCutByTheHostKeepTheirPlaceInTheTree) {
  // The first name is exactly 31 characters and lacks its closing '#', so its red digits may be
  // cut and its value is not kept. The second name is '#' plus 30 'h', also cut before its closing
  // '#', yet it is still placed as a marker.
  qmModelPtr model = NewModel();
  AddMesh(model.get(), TestMesh{"L00LD00#red 1000000015047466219", {}, {}, {}, -1, {}});  // 0
  AddMesh(model.get(), Triangle("L00LD00M00"));                                           // 1
  AddMesh(model.get(), Triangle("#" + std::string(30, 'h')));                             // 2
  ExportNotes notes;
  const tinygltf::Model gltf = Build(model.get(), false, notes);
  const std::vector<int> roots = UnderRoot(gltf, 0);
  ASSERT_EQ(Names(gltf, roots), (std::vector<std::string>{"group 0", "hardpoints"}));
  EXPECT_EQ(gltf.nodes[0].children, std::vector<int>{1});
  EXPECT_EQ(gltf.nodes[0].extras.Get("level").GetNumberAsInt(), 0);
  EXPECT_FALSE(gltf.nodes[0].extras.Has("red"));
  EXPECT_EQ(gltf.nodes[static_cast<size_t>(roots[1])].children, std::vector<int>{2});
  // A cut red value is not counted as an adjusted value. An unreadable one is, as in
  // CountAnUnreadableRedAndMaterialExtras.
  EXPECT_TRUE(notes.Empty());
}

TEST(GltfNodes, AreOnePerMeshNamedAsTheMeshInModelOrder) {
  qmModelPtr model = StructuredModel();
  // The mesh nodes come first in both layouts, so node m always names mesh m.
  for (bool flat : {false, true}) {
    const tinygltf::Model gltf = Build(model.get(), flat);
    for (int m = 0; m < qmModel_GetMeshCount(model.get()); ++m)
      EXPECT_EQ(gltf.nodes[static_cast<size_t>(m)].name,
                qmMesh_GetName(qmModel_GetMeshAt(model.get(), m)));
  }
  const tinygltf::Model flat = Build(model.get(), true);
  // A flat list has only the seven mesh nodes, all at the top of the scene: no root, group, level,
  // hardpoints or point nodes.
  EXPECT_EQ(flat.nodes.size(), 7u);
  EXPECT_EQ(flat.scenes[0].nodes, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  for (const tinygltf::Node& node : flat.nodes) EXPECT_TRUE(node.children.empty());
}

// One root per save, named after the .msh file, or for standard input the
// file saved to, so the models of many files stay apart in one scene.
TEST(GltfNodes, AreUnderOneRootNamedAfterTheFile) {
  struct Case {
    const char* source;
    const char* path;
    const char* root;
  };
  // The root name is the last path component without its extension. The output path supplies it
  // when there is no source. The dot in "old.dir" is not taken as an extension, because it belongs
  // to a folder. A byte that is not valid UTF-8 is converted from Latin-1, while a name that is
  // already UTF-8 is kept as it is.
  const Case cases[] = {
      {"ships/ship001.msh", "out/other.glb", "ship001"},
      {"", "out/piped.glb", "piped"},
      {"old.dir/no-extension", "out/x.glb", "no-extension"},
      {"caf\xE9.msh", "x.glb", "caf\xC3\xA9"},  // no UTF-8: as Latin-1
      {"caf\xC3\xA9.msh", "x.glb", "caf\xC3\xA9"},
  };
  qmModelPtr model = StructuredModel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    SaveSettings settings;
    settings.source = c.source;
    settings.textures = false;
    ExportNotes notes;
    std::vector<FileToSave> files;
    // GltfFiles returns a FileError that is false on success, and it fills the files to write. The
    // file saved to comes last, so that is the one read here.
    ASSERT_FALSE(GltfFiles(model.get(), settings, GltfForm::Binary, c.path, notes, files));
    std::ostringstream out;
    ASSERT_TRUE(files.back().write(out));
    const tinygltf::Model gltf = Read(out.str(), GltfForm::Binary);
    // The four children are group 0, group 1, hardpoints and stray.
    EXPECT_EQ(UnderRoot(gltf, 0, c.root).size(), 4u);
  }
}

TEST(GltfNames, MapHighBytesAsLatin1ToUtf8) {
  qmModelPtr model = NewModel();
  AddMaterial(model.get(), TestMaterial{"caf\xE9\xFF.tga"});
  AddMesh(model.get(), Triangle("L00\xB0", 0));
  const tinygltf::Model gltf = Build(model.get(), true);
  // Each byte at or above 0x80 becomes two UTF-8 bytes: 0xB0 becomes C2 B0, 0xE9 becomes C3 A9,
  // and 0xFF becomes C3 BF. The same rule holds for node, mesh and material names.
  EXPECT_EQ(gltf.nodes[0].name, "L00\xC2\xB0");
  EXPECT_EQ(gltf.meshes[0].name, "L00\xC2\xB0");
  EXPECT_EQ(gltf.materials[0].name, "caf\xC3\xA9\xC3\xBF.tga");
}

TEST(GltfMeshes, SplitVerticesWhoseCornersHaveDifferentNormals) {
  // Vertex 0 is a corner of both triangles, with normal 0 in one and normal 1
  // in the other: it becomes two glTF vertices.
  qmModelPtr model = NewModel();
  AddMesh(model.get(), TestMesh{"L00LD00M00",
                                {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
                                {{{0, 1, 2}, {0, 0, 0}}, {{0, 2, 3}, {1, 1, 2}}},
                                -1,
                                {{0.5f, 0.25f}, {1, 0}, {0, 1}, {1, 1}}});
  const tinygltf::Model gltf = Build(model.get(), true);
  const tinygltf::Primitive& primitive = OnlyPrimitive(gltf, 0);
  EXPECT_EQ(primitive.mode, TINYGLTF_MODE_TRIANGLES);
  const auto positions = Floats(gltf, primitive.attributes.at("POSITION"));
  const auto normals = Floats(gltf, primitive.attributes.at("NORMAL"));
  const auto texCoords = Floats(gltf, primitive.attributes.at("TEXCOORD_0"));
  const auto indices = Indices(gltf, primitive.indices);
  ASSERT_EQ(positions.size(), 6u);  // (0,0) (0,1) (1,0) (2,0) (2,1) (3,2)

  // Every corner keeps its own vertex's position and texture coordinates and
  // its own normal.
  const std::vector<std::array<int, 2>> corners = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {3, 2}};
  const std::vector<std::vector<float>> hostPositions = {
      {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const std::vector<std::vector<float>> hostNormals = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
  const std::vector<std::vector<float>> hostTexCoords = {{0.5f, 0.25f}, {1, 0}, {0, 1}, {1, 1}};
  ASSERT_EQ(indices.size(), corners.size());
  for (size_t c = 0; c < corners.size(); ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(positions[indices[c]], hostPositions[static_cast<size_t>(corners[c][0])]);
    EXPECT_EQ(texCoords[indices[c]], hostTexCoords[static_cast<size_t>(corners[c][0])]);
    EXPECT_EQ(normals[indices[c]], hostNormals[static_cast<size_t>(corners[c][1])]);
  }
}

TEST(GltfMeshes, PutUnusedVerticesInAPointsPrimitive) {
  qmModelPtr model = NewModel();
  // The marker's material has index 0, and the points primitive is expected to reuse it.
  AddMaterial(model.get(), TestMaterial{"#dock_a#"});
  // "dock" with three points: a line triangle and a lone last point.
  AddMesh(model.get(), TestMesh{"#dock_a#",
                                {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {5, 6, 7}},
                                {},
                                {{{0, 1, 2}, {0, 0, 0}}},
                                0,
                                {}});
  AddMesh(model.get(), TestMesh{"#light_b#", {{1, 2, 3}, {4, 5, 6}}, {}, {}, -1, {}});
  AddMesh(model.get(), TestMesh{"#empty_c#", {}, {}, {}, 0, {}});
  const tinygltf::Model gltf = Build(model.get(), true);

  ASSERT_EQ(gltf.meshes.size(), 2u);
  const tinygltf::Mesh& dock = gltf.meshes[0];
  ASSERT_EQ(dock.primitives.size(), 2u);
  EXPECT_EQ(dock.primitives[0].mode, TINYGLTF_MODE_TRIANGLES);
  EXPECT_EQ(dock.primitives[0].attributes.count("NORMAL"), 0u);  // markers have no normals
  const tinygltf::Primitive& points = dock.primitives[1];
  EXPECT_EQ(points.mode, TINYGLTF_MODE_POINTS);
  // Points need no indices. Only vertex 3 is outside every triangle, so it alone goes into the
  // points primitive.
  EXPECT_EQ(points.indices, -1);
  EXPECT_EQ(points.material, 0);
  EXPECT_EQ(Floats(gltf, points.attributes.at("POSITION")),
            (std::vector<std::vector<float>>{{5, 6, 7}}));

  const tinygltf::Primitive& light = OnlyPrimitive(gltf, 1);
  EXPECT_EQ(light.mode, TINYGLTF_MODE_POINTS);
  // The light mesh was given material -1, so its points carry no material.
  EXPECT_EQ(light.material, -1);
  EXPECT_EQ(Floats(gltf, light.attributes.at("POSITION")).size(), 2u);

  // The empty mesh produces no glTF mesh at all, which is why there are only two meshes. Its node
  // is still there, as node 2.
  EXPECT_EQ(gltf.nodes[2].mesh, -1);  // a mesh without vertices
}

TEST(GltfMeshes, UseThirtyTwoBitIndicesPastTheSixteenBitRange) {
  // 65535 would read as a primitive restart in 16-bit indices: 65536 glTF
  // vertices need 32-bit ones.
  for (int count : {65535, 65536}) {
    SCOPED_TRACE(count);
    TestMesh mesh{"L00LD00M00", {}, {}, {}, -1, {}};
    for (int v = 0; v < count; ++v) mesh.positions.push_back({static_cast<float>(v), 0, 0});
    // Consecutive vertices form triangles of three. For 65535 vertices these cover 0 to 65534. For
    // 65536, vertex 65535 is left over until the closing triangle uses it.
    for (int t = 0; t + 2 < count; t += 3)
      mesh.triangles.push_back({{static_cast<std::uint16_t>(t), static_cast<std::uint16_t>(t + 1),
                                 static_cast<std::uint16_t>(t + 2)},
                                {0, 0, 0}});
    // The last triangle's middle corner is the highest vertex, so the check below sees the largest
    // index written: 65534 fits 16 bits, while 65535 forces 32.
    mesh.triangles.push_back({{65534, static_cast<std::uint16_t>(count - 1), 0}, {0, 0, 0}});
    qmModelPtr model = NewModel();
    AddMesh(model.get(), mesh);
    const tinygltf::Model gltf = Build(model.get(), true);
    const tinygltf::Primitive& primitive = OnlyPrimitive(gltf, 0);
    EXPECT_EQ(gltf.accessors[static_cast<size_t>(primitive.indices)].componentType,
              count == 65535 ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT
                             : TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT);
    const auto indices = Indices(gltf, primitive.indices);
    EXPECT_EQ(indices[indices.size() - 2], static_cast<std::uint32_t>(count - 1));
  }
}

TEST(GltfMaterials, MapTheHostColoursAndKeepTheRestInExtras) {
  qmModelPtr model = NewModel();
  TestMaterial glass{"glass.tga@boo"};
  glass.ambient = {0.2f, 0.2f, 0.2f, 1};
  glass.diffuse = {0.3f, 0.6f, 0.9f, 0.5f};
  glass.specular = {1, 1, 1, 1};
  glass.emissive = {2, 0.5f, -1, 1};
  glass.shininess = 32;
  glass.transparency = 0.25f;
  AddMaterial(model.get(), glass);
  AddMaterial(model.get(), TestMaterial{"hull.tga"});
  AddMesh(model.get(), Triangle("L00LD00M00", 0));
  AddMesh(model.get(), Triangle("L00LD00M01", 7));  // no such material
  ExportNotes notes;
  const tinygltf::Model gltf = Build(model.get(), true, notes);

  ASSERT_EQ(gltf.materials.size(), 2u);
  const tinygltf::Material& m = gltf.materials[0];
  // The alpha 0.75 is 1 minus the transparency 0.25, not the diffuse alpha 0.5. An alpha below 1
  // makes the material BLEND.
  EXPECT_EQ(m.pbrMetallicRoughness.baseColorFactor, (std::vector<double>{0.3, 0.6, 0.9, 0.75}));
  EXPECT_EQ(m.alphaMode, "BLEND");
  EXPECT_TRUE(m.doubleSided);  // the file does not say which way its triangles wind
  EXPECT_EQ(m.emissiveFactor, (std::vector<double>{1, 0.5, 0}));
  // The emissive colour (2, 0.5, -1) is clamped to (1, 0.5, 0). Two components change, so two
  // values are counted.
  EXPECT_EQ(notes.adjustedValues, 2);  // the emissive colour, clamped
  EXPECT_EQ(m.extras.Get("ambient").Get(0).GetNumberAsDouble(), 0.2);
  EXPECT_EQ(m.extras.Get("ambient").ArrayLen(), 4u);
  EXPECT_EQ(m.extras.Get("specular").Get(3).GetNumberAsDouble(), 1.0);
  EXPECT_EQ(m.extras.Get("shininess").GetNumberAsDouble(), 32.0);
  EXPECT_EQ(m.extras.Get("transparency").GetNumberAsDouble(), 0.25);
  EXPECT_EQ(gltf.materials[1].alphaMode, "OPAQUE");
  // With no transparency given, hull.tga gets alpha 1 and stays OPAQUE.
  EXPECT_EQ(gltf.materials[1].pbrMetallicRoughness.baseColorFactor[3], 1.0);

  EXPECT_EQ(OnlyPrimitive(gltf, 0).material, 0);
  // Material index 7 is past the two materials, so the primitive gets none rather than a wrong
  // one.
  EXPECT_EQ(OnlyPrimitive(gltf, 1).material, -1);
}

// Each case: one value the host holds and glTF cannot, where it lands, and
// what it is written as.
TEST(GltfValues, BecomeTheNearestValueGltfHoldsAndAreCounted) {
  struct Case {
    const char* what;
    float value;
    float written;
  };
  const Case positions[] = {{"NaN", kNaN, 0}, {"+inf", kInf, kMax}, {"-inf", -kInf, -kMax}};
  for (const Case& c : positions) {
    SCOPED_TRACE(c.what);
    qmModelPtr model = NewModel();
    TestMesh mesh = Triangle("L00LD00M00");
    mesh.positions[1][0] = c.value;
    AddMesh(model.get(), mesh);
    ExportNotes notes;
    const tinygltf::Model gltf = Build(model.get(), true, notes);
    const tinygltf::Primitive& primitive = OnlyPrimitive(gltf, 0);
    // Only x of vertex 1 is changed, and the expected value follows the rule for positions: NaN
    // becomes 0 and an infinity becomes the largest float of its sign.
    EXPECT_EQ(Floats(gltf, primitive.attributes.at("POSITION"))[1][0], c.written);
    const tinygltf::Accessor& accessor =
        gltf.accessors[static_cast<size_t>(primitive.attributes.at("POSITION"))];
    // The accessor's bounds are computed from the written values, so they never hold NaN or an
    // infinity.
    EXPECT_EQ(accessor.minValues[0], std::min(0.0f, c.written));
    EXPECT_EQ(accessor.maxValues[0], std::max(0.0f, c.written));
    EXPECT_EQ(notes.adjustedValues, 1);
  }

  // Colour components are clamped to the range 0 to 1, and NaN becomes 0.
  const Case colours[] = {{"NaN", kNaN, 0}, {"above 1", 1.5f, 1}, {"below 0", -0.5f, 0}};
  for (const Case& c : colours) {
    SCOPED_TRACE(c.what);
    qmModelPtr model = NewModel();
    TestMaterial material{"m"};
    material.diffuse[1] = c.value;
    AddMaterial(model.get(), material);
    ExportNotes notes;
    const tinygltf::Model gltf = Build(model.get(), true, notes);
    EXPECT_EQ(gltf.materials[0].pbrMetallicRoughness.baseColorFactor[1], c.written);
    EXPECT_EQ(notes.adjustedValues, 1);
  }
}

TEST(GltfValues, WriteNormalsOfUnitLength) {
  qmModelPtr model = NewModel();
  TestMesh mesh = Triangle("L00LD00M00");
  mesh.normals = {{0, 0, 2}, {0, 0, 0}, {kNaN, 3, 4}};
  AddMesh(model.get(), mesh);
  ExportNotes notes;
  const tinygltf::Model gltf = Build(model.get(), true, notes);
  const auto normals = Floats(gltf, OnlyPrimitive(gltf, 0).attributes.at("NORMAL"));
  // (0,0,2) is scaled to unit length. The zero normal, which has no direction, becomes (0,0,1). In
  // (NaN,3,4) the NaN becomes 0, and the length 5 gives (0,0.6,0.8). Each normal changed counts
  // once.
  EXPECT_EQ(normals, (std::vector<std::vector<float>>{{0, 0, 1}, {0, 0, 1}, {0, 0.6f, 0.8f}}));
  EXPECT_EQ(notes.adjustedValues, 3);
}

TEST(GltfValues, CountAnUnreadableRedAndMaterialExtras) {
  qmModelPtr model = NewModel();
  // The red field "   nan" is not a number, so the extra is written as 0 and counted.
  AddMesh(model.get(), TestMesh{"L00LD00#red    nan#", {}, {}, {}, -1, {}});
  TestMaterial material{"m"};
  material.ambient = {kInf, 0, 0, 1};
  material.shininess = kNaN;
  AddMaterial(model.get(), material);
  ExportNotes notes;
  const tinygltf::Model gltf = Build(model.get(), false, notes);
  EXPECT_EQ(gltf.nodes[0].extras.Get("red").GetNumberAsDouble(), 0.0);
  // Extras are stored as double, so the value is cast back to float to compare it with the largest
  // float, which an infinite ambient becomes.
  EXPECT_EQ(static_cast<float>(gltf.materials[0].extras.Get("ambient").Get(0).GetNumberAsDouble()),
            kMax);
  EXPECT_EQ(gltf.materials[0].extras.Get("shininess").GetNumberAsDouble(), 0.0);
  // One each for the red value, the ambient and the shininess.
  EXPECT_EQ(notes.adjustedValues, 3);
}

TEST(GltfTriangles, PastTheirMeshAreLeftOutAndCounted) {
  qmModelPtr model = NewModel();
  TestMesh mesh = Triangle("L00LD00M00");
  // Only three positions exist, so vertex 3 is past the end.
  mesh.triangles.push_back({{0, 1, 3}, {0, 1, 2}});  // vertex 3 of 3
  mesh.triangles.push_back({{0, 1, 2}, {0, 9, 2}});  // normal 9 of 3
  mesh.triangles.push_back({{0, 2, 1}, {0, 2, 1}});
  AddMesh(model.get(), mesh);
  TestMesh noneWhole = Triangle("L00LD00M01");
  // Index 65535 is past the mesh's three vertices, which leaves this mesh with no whole triangle.
  noneWhole.triangles[0].vertices = {0, 1, 65535};
  AddMesh(model.get(), noneWhole);
  ExportNotes notes;
  const tinygltf::Model gltf = Build(model.get(), true, notes);
  // Two of the dropped triangles come from the first mesh and one from the second.
  EXPECT_EQ(notes.droppedTriangles, 3);
  EXPECT_EQ(Indices(gltf, OnlyPrimitive(gltf, 0).indices),
            (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 1}));
  // With no whole triangle left, its vertices are points.
  EXPECT_EQ(OnlyPrimitive(gltf, 1).mode, TINYGLTF_MODE_POINTS);
}

TEST(GltfFiles, ReadBackWithNamesExtrasAndEmbeddedBuffer) {
  qmModelPtr model = StructuredModel();
  AddMaterial(model.get(), TestMaterial{"hull.tga"});
  for (GltfForm form : {GltfForm::Binary, GltfForm::Embedded}) {
    SCOPED_TRACE(form == GltfForm::Binary ? "glb" : "gltf");
    std::ostringstream out;
    ExportNotes notes;
    ASSERT_TRUE(WriteGltf(model.get(), AsTheHostHasIt(), form, out, notes));
    const std::string bytes = out.str();
    const tinygltf::Model read = Read(bytes, form);
    // Only the binary form starts with the "glTF" magic; the text form is JSON.
    EXPECT_EQ(bytes.compare(0, 4, "glTF") == 0, form == GltfForm::Binary);
    ASSERT_EQ(read.buffers.size(), 1u);
    // 7 meshes, 2 groups, a level, the hardpoints, the markers' 4 points and
    // the root.
    EXPECT_EQ(read.nodes.size(), 16u);
    EXPECT_EQ(read.nodes[0].name, "L00LD00#red 012.50#");
    EXPECT_DOUBLE_EQ(read.nodes[0].extras.Get("red").GetNumberAsDouble(), 12.5);
    EXPECT_EQ(read.materials[0].name, "hull.tga");
    // Host mesh 0 has no vertices and gets no glTF mesh, so glTF meshes 0 and 1 are the two
    // Triangle parts. These share their positions.
    EXPECT_EQ(Floats(read, OnlyPrimitive(read, 0).attributes.at("POSITION")),
              Floats(read, OnlyPrimitive(read, 1).attributes.at("POSITION")));
  }
}

TEST(GltfFiles, OfAnEmptyModelHaveNoScene) {
  qmModelPtr model = NewModel();
  const tinygltf::Model gltf = Build(model.get());
  // A model with no meshes produces neither a scene nor a buffer.
  EXPECT_TRUE(gltf.scenes.empty());
  EXPECT_TRUE(gltf.buffers.empty());
}

TEST(GltfAxes, TurnTheHostsZUpToYUpUnlessZIsAsked) {
  qmModelPtr model = NewModel();
  AddMesh(model.get(), TestMesh{"L00LD00M00",
                                {{1, 2, 3}, {4, 5, 6}, {-7, -8, -9}},
                                {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
                                {{{0, 1, 2}, {0, 1, 2}}},
                                -1,
                                {}});
  AddMesh(model.get(), TestMesh{"#light_a#", {{1, 2, 3}}, {}, {}, -1, {}});
  struct Case {
    UpAxis up;
    std::vector<std::vector<float>> positions, normals;
    std::vector<double> low, high, point;
  };
  // Y up maps (x, y, z) to (x, z, -y), so (1,2,3) becomes (1,3,-2). Normals are turned the same
  // way: (0,1,0) becomes (0,0,-1). The bounds are then taken from the turned positions. For
  // example, z goes -2, -5, 8, which gives -5 and 8.
  const Case cases[] = {
      {UpAxis::Y,
       {{1, 3, -2}, {4, 6, -5}, {-7, -9, 8}},
       {{0, 1, 0}, {0, 0, -1}, {1, 0, 0}},
       {-7, -9, -5},
       {4, 6, 8},
       {1, 3, -2}},
      {UpAxis::Z,
       {{1, 2, 3}, {4, 5, 6}, {-7, -8, -9}},
       {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
       {-7, -8, -9},
       {4, 5, 6},
       {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.up == UpAxis::Y ? "Y" : "Z");
    SaveSettings settings;
    settings.up = c.up;
    ExportNotes notes;
    const tinygltf::Model gltf = Build(model.get(), settings, notes);
    const tinygltf::Primitive& primitive = OnlyPrimitive(gltf, 0);
    EXPECT_EQ(Floats(gltf, primitive.attributes.at("POSITION")), c.positions);
    EXPECT_EQ(Floats(gltf, primitive.attributes.at("NORMAL")), c.normals);
    const tinygltf::Accessor& positions =
        gltf.accessors[static_cast<size_t>(primitive.attributes.at("POSITION"))];
    EXPECT_EQ(positions.minValues, c.low);
    EXPECT_EQ(positions.maxValues, c.high);
    // The marker's point, as an empty node and in its points primitive.
    ASSERT_EQ(gltf.nodes[1].children.size(), 1u);
    EXPECT_EQ(gltf.nodes[static_cast<size_t>(gltf.nodes[1].children[0])].translation, c.point);
    EXPECT_EQ(Floats(gltf, OnlyPrimitive(gltf, 1).attributes.at("POSITION")),
              (std::vector<std::vector<float>>{{static_cast<float>(c.point[0]),
                                                static_cast<float>(c.point[1]),
                                                static_cast<float>(c.point[2])}}));
    // A turn between axes only moves values, so no value is counted as adjusted.
    EXPECT_TRUE(notes.Empty());
  }
}

// Two groups, the first with two detail levels, and a marker.
qmModelPtr LeveledModel() {
  // Group 0 has levels 0 and 1, and group 1 has only level 0. Leaving out either level therefore
  // changes which groups remain.
  qmModelPtr model = NewModel();
  AddMesh(model.get(), TestMesh{"L00LD00#red 010.00#", {}, {}, {}, -1, {}});  // 0
  AddMesh(model.get(), Triangle("L00LD00M00"));                               // 1
  AddMesh(model.get(), TestMesh{"L00LD01#red 020.00#", {}, {}, {}, -1, {}});  // 2
  AddMesh(model.get(), Triangle("L00LD01M00"));                               // 3
  AddMesh(model.get(), TestMesh{"L01LD00#red 030.00#", {}, {}, {}, -1, {}});  // 4
  AddMesh(model.get(), Triangle("L01LD00M00"));                               // 5
  AddMesh(model.get(), TestMesh{"#light_a#", {{1, 2, 3}}, {}, {}, -1, {}});   // 6
  return model;
}

std::vector<std::string> MeshNodeNames(const tinygltf::Model& gltf) {
  std::vector<std::string> names;
  for (const tinygltf::Node& node : gltf.nodes)
    if (node.mesh >= 0 || node.name.rfind("L0", 0) == 0) names.push_back(node.name);
  return names;
}

TEST(GltfLevels, KeepLevelZeroByDefaultAndSayWhatIsLeftOut) {
  const std::string keepThem =
      " left out: --level all keeps every level in one file, --level-files writes each level "
      "to a file of its own";
  struct Case {
    int level;
    std::vector<std::string> meshes;
    std::vector<std::string> roots;
    std::string leftOut;
  };
  const Case cases[] = {
      {0,
       {"L00LD00#red 010.00#", "L00LD00M00", "L01LD00#red 030.00#", "L01LD00M00", "#light_a#"},
       {"group 0", "group 1", "hardpoints"},
       "detail level 1 was" + keepThem},
      {1,
       {"L00LD01#red 020.00#", "L00LD01M00", "#light_a#"},
       {"group 0", "hardpoints"},
       "detail level 0 was" + keepThem},
      {SaveSettings::kAllLevels,
       {"L00LD00#red 010.00#", "L00LD00M00", "L00LD01#red 020.00#", "L00LD01M00",
        "L01LD00#red 030.00#", "L01LD00M00", "#light_a#"},
       {"group 0", "group 1", "hardpoints"},
       ""},
  };
  qmModelPtr model = LeveledModel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    SaveSettings settings;
    settings.level = c.level;
    ExportNotes notes;
    const tinygltf::Model gltf = Build(model.get(), settings, notes);
    EXPECT_EQ(MeshNodeNames(gltf), c.meshes);
    EXPECT_EQ(Names(gltf, UnderRoot(gltf, 0)), c.roots);
    // The sentence names each level left out and the two options that would keep it. It is empty
    // when every level is saved.
    EXPECT_EQ(notes.levelsLeftOut, c.leftOut);
    // Every level in one file: a scene per level, level 0's the default with
    // the markers, as the level files would hold them; no extension.
    EXPECT_TRUE(gltf.extensionsUsed.empty());
    EXPECT_EQ(gltf.defaultScene, 0);
    if (c.level == SaveSettings::kAllLevels) {
      ASSERT_EQ(gltf.scenes.size(), 2u);
      EXPECT_EQ(gltf.scenes[0].name, "detail level 0");
      EXPECT_EQ(gltf.scenes[1].name, "detail level 1");
      const std::vector<int> level1 = UnderRoot(gltf, 1, "model level 1");
      ASSERT_EQ(Names(gltf, level1), std::vector<std::string>{"group 0"});
      const tinygltf::Node& group = gltf.nodes.at(static_cast<size_t>(level1[0]));
      // In the level 1 scene, group 0 holds node 2, the level 1 mesh, which in turn holds node 3,
      // its part.
      EXPECT_EQ(group.children, std::vector<int>{2});
      EXPECT_EQ(gltf.nodes[2].children, std::vector<int>{3});
      EXPECT_DOUBLE_EQ(gltf.nodes[2].extras.Get("red").GetNumberAsDouble(), 20.0);
      for (const tinygltf::Node& node : gltf.nodes) EXPECT_TRUE(node.extensions.empty());
    } else {
      EXPECT_EQ(gltf.scenes.size(), 1u);
    }
  }

  std::vector<FileToSave> files;
  ExportNotes notes;
  SaveSettings settings;
  // Neither group has level 2. The error lists the levels that do exist.
  settings.level = 2;
  const FileError error =
      GltfFiles(model.get(), settings, GltfForm::Binary, "out/ship.glb", notes, files);
  EXPECT_EQ(error.kind, FileErrorKind::kNoLevel);
  EXPECT_EQ(error.Sentence(),
            "cannot save out/ship.glb: no group has detail level 2 (the levels are 0 and 1)");
}

// Asked for, every level in one scene: each group's finest level node names
// the coarser ones in MSFT_lod, for tools that switch levels.
TEST(GltfLevels, NameTheCoarserInMsftLodWhenAsked) {
  qmModelPtr model = LeveledModel();
  SaveSettings settings;
  settings.level = SaveSettings::kAllLevels;
  settings.lodExtension = true;
  ExportNotes notes;
  const tinygltf::Model gltf = Build(model.get(), settings, notes);
  EXPECT_EQ(gltf.extensionsUsed, std::vector<std::string>{"MSFT_lod"});
  // With the extension, every level goes into one scene instead of a scene per level.
  ASSERT_EQ(gltf.scenes.size(), 1u);
  const std::vector<int> roots = UnderRoot(gltf, 0);
  ASSERT_EQ(Names(gltf, roots), (std::vector<std::string>{"group 0", "group 1", "hardpoints"}));
  EXPECT_EQ(gltf.nodes.at(static_cast<size_t>(roots[0])).children, (std::vector<int>{0, 2}));
  // Node 0 is group 0's finest level. Its MSFT_lod ids point at node 2, the coarser level 1, while
  // node 2 itself names nothing coarser.
  EXPECT_EQ(gltf.nodes[0].extensions.at("MSFT_lod").Get("ids").Get(0).GetNumberAsInt(), 2);
  EXPECT_EQ(gltf.nodes[2].extensions.count("MSFT_lod"), 0u);
  EXPECT_EQ(gltf.nodes[4].extensions.count("MSFT_lod"), 0u);  // one level only
  EXPECT_TRUE(notes.Empty());
}

TEST(GltfLevels, GoEachToAFileOfItsOwnBesideTheFirst) {
  qmModelPtr model = LeveledModel();
  SaveSettings settings;
  settings.levelFiles = true;
  ExportNotes notes;
  std::vector<FileToSave> files;
  const FileError error =
      GltfFiles(model.get(), settings, GltfForm::Binary, "out/ship.glb", notes, files);
  // Every level goes into some file, so nothing is left out and the notes stay empty.
  ASSERT_FALSE(error) << error.Sentence();
  ASSERT_EQ(files.size(), 2u);
  // A level other than 0 gets ".lod" plus its number before the extension.
  EXPECT_EQ(files[0].path, "out/ship.lod1.glb");
  EXPECT_EQ(files[1].path, "out/ship.glb");  // the file saved to comes last
  // GltfSavePaths gives the same paths without building the files.
  EXPECT_EQ(GltfSavePaths(model.get(), settings, GltfForm::Binary, "out/ship.glb"),
            (std::vector<std::string>{"out/ship.lod1.glb", "out/ship.glb"}));
  std::vector<tinygltf::Model> read;
  for (const FileToSave& file : files) {
    std::ostringstream out;
    ASSERT_TRUE(file.write(out));
    read.push_back(Read(out.str(), GltfForm::Binary));
  }
  EXPECT_EQ(MeshNodeNames(read[0]),
            (std::vector<std::string>{"L00LD01#red 020.00#", "L00LD01M00"}));
  // With no source given, the roots take "ship" from the output path, and a level file's root adds
  // "level 1".
  EXPECT_EQ(Names(read[0], UnderRoot(read[0], 0, "ship level 1")),
            std::vector<std::string>{"group 0"});
  EXPECT_EQ(UnderRoot(read[1], 0, "ship").size(), 3u);
  EXPECT_EQ(MeshNodeNames(read[1]),
            (std::vector<std::string>{"L00LD00#red 010.00#", "L00LD00M00", "L01LD00#red 030.00#",
                                      "L01LD00M00", "#light_a#"}));
  EXPECT_TRUE(notes.Empty());
}

// Each marker's points as empty nodes under its node, whatever copies of
// them its small triangles took (the import's shapes, NameScheme.h).
TEST(GltfMarkers, HaveAnEmptyNodePerPointAtThePoint) {
  struct Case {
    TestMesh mesh;
    std::vector<std::vector<double>> points;
  };
  const std::array<float, 3> a{1, 2, 3}, b{4, 5, 6}, c{7, 8, 9};
  // Each case gives a marker's vertices and the points expected to come from them. Copies made for
  // a triangle's shape are collapsed, but points that only happen to coincide are kept.
  const Case cases[] = {
      // Every point a triangle of three coincident vertices; two points may coincide.
      {{"#blink_a#",
        {a, a, a, b, b, b, b, b, b},
        {},
        {{{0, 1, 2}, {}}, {{3, 4, 5}, {}}, {{6, 7, 8}, {}}},
        -1,
        {}},
       {{1, 2, 3}, {4, 5, 6}, {4, 5, 6}}},
      // Every second point copied for a triangle of the pair; an odd last one alone.
      {{"#dock_a#", {a, b, b, c}, {}, {{{0, 1, 2}, {}}}, -1, {}},
       {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
      // Three points to a triangle, none copied, though two coincide.
      {{"#slot_a#", {a, b, b}, {}, {{{0, 1, 2}, {}}}, -1, {}}, {{1, 2, 3}, {4, 5, 6}, {4, 5, 6}}},
      {{"#light_a#", {a, b}, {}, {}, -1, {}}, {{1, 2, 3}, {4, 5, 6}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.mesh.name);
    qmModelPtr model = NewModel();
    AddMesh(model.get(), test.mesh);
    const tinygltf::Model gltf = Build(model.get());
    const tinygltf::Node& marker = gltf.nodes[0];
    EXPECT_EQ(marker.mesh, 0);  // the marker keeps its mesh
    ASSERT_EQ(marker.children.size(), test.points.size());
    for (size_t n = 0; n < test.points.size(); ++n) {
      const tinygltf::Node& point = gltf.nodes[static_cast<size_t>(marker.children[n])];
      // An empty node is named after its marker plus its point's position in the list, counting
      // from 0.
      EXPECT_EQ(point.name, test.mesh.name + " " + std::to_string(n));
      EXPECT_EQ(point.mesh, -1);
      EXPECT_EQ(point.translation, test.points[n]);
    }
  }
  // A flat list has no empties.
  qmModelPtr model = NewModel();
  AddMesh(model.get(), cases[1].mesh);
  // In the flat layout the marker's own node is the only node.
  EXPECT_EQ(Build(model.get(), true).nodes.size(), 1u);
}

}  // namespace
