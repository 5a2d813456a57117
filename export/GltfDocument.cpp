#include "GltfDocument.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "GltfNodeTree.h"
#include "NameText.h"
#include "NumberText.h"
#include "ValueFix.h"

namespace gltf {
namespace {

constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;
constexpr int kUnsignedShort = 5123;
constexpr int kUnsignedInt = 5125;
constexpr int kFloat = 5126;
constexpr int kModePoints = 0;
constexpr int kModeTriangles = 4;

Json Number(float value) { return ShortestDouble(value); }

Json Colour(const float* rgba, ExportNotes& notes) {
  Json list = Json::array();
  for (int n = 0; n < 4; ++n) list.push_back(Number(Finite(rgba[n], notes)));
  return list;
}

// An array of the document: its elements' text, formed one at a time.
class JsonArray {
 public:
  int Add(const Json& element) {
    if (count_ > 0) text_ += ',';
    text_ += element.dump();
    return count_++;
  }
  int Count() const { return count_; }
  // ',"name":[...]' onto the document's pieces, the array's text moved, not
  // copied; nothing for an empty array, which glTF does not allow.
  void MoveTo(std::vector<std::string>& document, const char* name) {
    if (count_ == 0) return;
    document.push_back(std::string(",\"") + name + "\":[");
    text_ += ']';
    text_.shrink_to_fit();
    document.push_back(std::move(text_));
    text_.clear();
    count_ = 0;
  }

 private:
  std::string text_;
  int count_ = 0;
};

// Buffer views and accessors, each view at the next 4-byte boundary of the
// one buffer, in the order the second pass writes their bytes.
class Layout {
 public:
  int View(std::uint64_t bytes, int target) {
    Json view = {{"buffer", 0}, {"byteOffset", end_}, {"byteLength", bytes}};
    if (target != 0) view["target"] = target;  // an image's view has none
    end_ = (end_ + bytes + 3) / 4 * 4;
    return views.Add(view);
  }

  // Positions carry their bounds, exactly as the floats are written.
  int Accessor(std::size_t count, int componentType, const char* type, int components, int target,
               const Bounds* bounds = nullptr) {
    const std::uint64_t size = componentType == kUnsignedShort ? 2 : 4;
    Json accessor = {
        {"bufferView", View(count * static_cast<std::uint64_t>(components) * size, target)},
        {"componentType", componentType},
        {"count", count},
        {"type", type}};
    if (bounds != nullptr) {
      accessor["min"] = {bounds->low[0], bounds->low[1], bounds->low[2]};
      accessor["max"] = {bounds->high[0], bounds->high[1], bounds->high[2]};
    }
    return accessors.Add(accessor);
  }

  std::uint64_t Bytes() const { return end_; }

  JsonArray views, accessors;

 private:
  std::uint64_t end_ = 0;
};

// The glTF mesh of a measured host mesh.
Json MeshOf(const MeshPart& part, int material, Layout& layout) {
  Json primitives = Json::array();
  auto primitive = [&](Json attributes, int mode) {
    Json out = {{"attributes", std::move(attributes)}, {"mode", mode}};
    if (material >= 0) out["material"] = material;
    return out;
  };
  if (part.triangles > 0) {
    Json attributes = {{"POSITION", layout.Accessor(part.vertices, kFloat, "VEC3", 3, kArrayBuffer,
                                                    &part.triangleBounds)}};
    if (part.normalCount > 0)
      attributes["NORMAL"] = layout.Accessor(part.vertices, kFloat, "VEC3", 3, kArrayBuffer);
    attributes["TEXCOORD_0"] = layout.Accessor(part.vertices, kFloat, "VEC2", 2, kArrayBuffer);
    Json triangles = primitive(std::move(attributes), kModeTriangles);
    triangles["indices"] =
        layout.Accessor(3 * part.triangles, WideIndices(part) ? kUnsignedInt : kUnsignedShort,
                        "SCALAR", 1, kElementArrayBuffer);
    primitives.push_back(std::move(triangles));
  }
  if (part.points > 0) {
    Json attributes = {{"POSITION", layout.Accessor(part.points, kFloat, "VEC3", 3, kArrayBuffer,
                                                    &part.pointBounds)}};
    attributes["TEXCOORD_0"] = layout.Accessor(part.points, kFloat, "VEC2", 2, kArrayBuffer);
    primitives.push_back(primitive(std::move(attributes), kModePoints));
  }
  return {{"name", NameText(qmMesh_GetName(part.mesh))}, {"primitives", std::move(primitives)}};
}

// The host's material is a Phong one; glTF's is physically based. The
// diffuse colour and the opacity make the base colour (which multiplies the
// texture's image), the emissive colour the emissive factor; the rest
// travels in extras. The surface is a dielectric (metallic 0), as the host
// has no notion of metal, and double-sided: the file does not say which way
// its triangles wind.
Json MaterialOf(const qmMaterial* material, int texture, ExportNotes& notes) {
  const float* diffuse = qmMaterial_GetDiffuse(material);
  const float* emissive = qmMaterial_GetEmissive(material);
  const float transparency = Finite(qmMaterial_GetTransparency(material), notes);
  const float alpha = Clamped01(1.0f - transparency, notes);
  Json pbr = {
      {"baseColorFactor",
       {ShortestDouble(Clamped01(diffuse[0], notes)), ShortestDouble(Clamped01(diffuse[1], notes)),
        ShortestDouble(Clamped01(diffuse[2], notes)), ShortestDouble(alpha)}},
      {"metallicFactor", 0}};
  if (texture >= 0) pbr["baseColorTexture"] = {{"index", texture}};
  Json out = {{"name", NameText(qmMaterial_GetName(material))},
              {"pbrMetallicRoughness", std::move(pbr)},
              {"emissiveFactor",
               {ShortestDouble(Clamped01(emissive[0], notes)),
                ShortestDouble(Clamped01(emissive[1], notes)),
                ShortestDouble(Clamped01(emissive[2], notes))}},
              {"doubleSided", true}};
  if (alpha < 1.0f) out["alphaMode"] = "BLEND";
  out["extras"] = {{"ambient", Colour(qmMaterial_GetAmbient(material), notes)},
                   {"specular", Colour(qmMaterial_GetSpecular(material), notes)},
                   {"shininess", Number(Finite(qmMaterial_GetShininess(material), notes))},
                   {"transparency", Number(transparency)}};
  return out;
}

// A file name as a relative URI: every byte but the unreserved ones
// percent-encoded.
std::string UriOf(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri;
  for (unsigned char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

}  // namespace

std::string ModelName(const SaveSettings& settings, const std::string& path) {
  std::string name = FileName(WithoutExtension(settings.source.empty() ? path : settings.source));
  // Standard input saved to standard output has no name of its own.
  if (name.empty() || name == "-") name = "model";
  try {
    static_cast<void>(Json(name).dump());
    return name;
  } catch (const Json::type_error&) {
    return NameText(name.c_str());
  }
}

DocumentFile FormFile(qmModel* model, const SaveSettings& settings, GltfForm form,
                      const ModelStructure& tree, const FileContent& file,
                      const SaveTextures& textures, const std::string& modelName,
                      ExportNotes& notes) {
  DocumentFile out;
  Layout layout;

  JsonArray materials;
  const int materialCount = qmModel_GetMaterialCount(model);
  for (int m = 0; m < materialCount; ++m)
    materials.Add(MaterialOf(qmModel_GetMaterialAt(model, m), textures.ImageOf(m), notes));

  const int meshCount = qmModel_GetMeshCount(model);
  std::vector<int> nodeOf(static_cast<std::size_t>(meshCount), -1);
  std::vector<Node> nodes;
  std::vector<int> keptNodes;
  JsonArray meshes;
  Scratch scratch;
  for (int m = 0; m < meshCount; ++m) {
    if (!file.kept[static_cast<std::size_t>(m)]) continue;
    qmMesh* mesh = qmModel_GetMeshAt(model, m);
    const int node = AddNode(nodes, NameText(qmMesh_GetName(mesh)), Json());
    if (qmMesh_GetVertexCount(mesh) > 0) {
      out.parts.push_back(Measure(mesh, settings.up, scratch));
      int material = qmMesh_GetMaterialIndex(mesh);
      if (qmModel_GetMaterialAt(model, material) == nullptr) material = -1;
      nodes[static_cast<std::size_t>(node)].mesh =
          meshes.Add(MeshOf(out.parts.back(), material, layout));
    }
    nodeOf[static_cast<std::size_t>(m)] = node;
    keptNodes.push_back(node);
  }

  // Images and their textures, one texture per image, in the save's order.
  JsonArray images, textureArray;
  for (std::size_t n = 0; n < textures.Images().size(); ++n) {
    const TextureImage& image = textures.Images()[n];
    Json entry = {{"name", NameText(image.texture.c_str())}, {"mimeType", "image/png"}};
    if (form == GltfForm::Binary) {
      entry["bufferView"] = layout.View(image.png.size(), 0);
      out.images.push_back(static_cast<int>(n));
    } else {
      entry["uri"] = UriOf(image.besideName);
    }
    images.Add(entry);
    textureArray.Add({{"source", n}});
  }

  std::vector<Scene> scenes = settings.flat
                                  ? std::vector<Scene>{{std::string(), keptNodes}}
                                  : TreeScenes(model, tree, file, nodeOf, settings, nodes, notes);
  // Under one root named after the model, so that the models of many files
  // brought into one scene stay apart and named.
  if (!settings.flat) {
    for (Scene& scene : scenes) {
      if (scene.nodes.empty()) continue;
      const int root = AddNode(
          nodes, scene.markers ? modelName : modelName + " level " + std::to_string(scene.level),
          Json());
      nodes[static_cast<std::size_t>(root)].children = std::move(scene.nodes);
      scene.nodes = {root};
    }
  }
  const bool levels = std::any_of(nodes.begin(), nodes.end(),
                                  [](const Node& node) { return !node.coarser.empty(); });
  out.bufferBytes = layout.Bytes();

  std::string head = R"({"asset":{"generator":"qmhost","version":"2.0"})";
  if (levels) head += R"(,"extensionsUsed":["MSFT_lod"])";
  // A scene must list at least one node; an empty model has none.
  if (!scenes.front().nodes.empty()) {
    JsonArray sceneArray;
    for (const Scene& scene : scenes) {
      Json entry = {{"nodes", scene.nodes}};
      if (!scene.name.empty()) entry["name"] = scene.name;
      sceneArray.Add(entry);
    }
    std::vector<std::string> text;
    sceneArray.MoveTo(text, "scenes");
    head += R"(,"scene":0)" + text[0] + text[1];
  }
  out.json.push_back(std::move(head));
  JsonArray nodeArray;
  for (const Node& node : nodes) nodeArray.Add(NodeJson(node));
  nodes.clear();
  nodeArray.MoveTo(out.json, "nodes");
  meshes.MoveTo(out.json, "meshes");
  layout.accessors.MoveTo(out.json, "accessors");
  layout.views.MoveTo(out.json, "bufferViews");
  materials.MoveTo(out.json, "materials");
  textureArray.MoveTo(out.json, "textures");
  images.MoveTo(out.json, "images");
  return out;
}

}  // namespace gltf
