/*
 * C entry points over the plug-in's import, and a check of a file, for callers in other languages.
 * qmmsh_load takes the process-wide import lock, loads the plug-in module for the given path (once
 * per path), imports the file through it under a memory limit, then reads the file's own records
 * and finds the marker mesh of each hardpoint by the name it forms. Results live in opaque
 * handles, and every string pointer handed out is a c_str of a member, valid until the handle is
 * freed. Getters check the handle and index and answer null, 0, -1 or QMMSH_BAD_INDEX instead of
 * failing. Exceptions stop at this boundary and become a status, and after one nothing half-built
 * is given out.
 */
#include "qmmsh.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "FileBuffer.h"
#include "FileRecords.h"
#include "ImportMeshFile.h"
#include "MarkerPoints.h"
#include "MemoryLimit.h"
#include "NameScheme.h"
#include "PluginImport.h"
#include "PluginModule.h"
#include "RegularFile.h"
#include "qmModelRead.h"

// The handle qmmsh_load returns. On QMMSH_READ_ERROR or QMMSH_PLUGIN_ERROR, model is empty, so the
// model getters answer 0 or null. On QMMSH_OK, records may still be empty when the second read of
// the file fails.
struct qmmsh_model {
  int status = QMMSH_OK;
  std::string error;
  std::vector<std::string> messages;
  qmModelPtr model;
  FileRecords records;
  // Filled in RecordFile with one entry per record in records.hardpoints, in the same order.
  // Discard clears both, so qmmsh_hardpoint can index it with an index checked against
  // records.hardpoints.
  std::vector<int> hardpointMeshes;  // the marker mesh of each hardpoint record
};

// texts and places hold one entry per finding in report.Kept(), at the same index, so the finding
// getters check the index once against Kept() for all three.
struct qmmsh_check {
  int status = QMMSH_OK;
  std::string error;
  ImportReport report;
  std::vector<std::string> texts;
  std::vector<std::string> places;
};

namespace {

// Joined to the folder of this library by qmmsh_default_plugin.
constexpr char kModuleName[] = "qmMSH2030Vimporter.so";

// One import at a time: the dialogs' handlers are the process's, and the
// modules loaded are kept for the process's life, so that nothing a model
// holds can outlive the code that made it.
std::mutex g_importLock;
// Keyed by the path string as given. An entry is added even when its module fails to load, and
// later calls with that path ask the same PluginModule again. Callers must hold g_importLock.
std::map<std::string, std::unique_ptr<PluginModule>> g_modules;

// The plug-in object of the module at `path`, loaded once; null with `error`
// set when it is no import plug-in that loads.
PlugIn* ImportPlugin(const std::string& path, std::string& error) {
  auto found = g_modules.find(path);
  if (found == g_modules.end()) {
    found = g_modules.emplace(path, std::make_unique<PluginModule>(path)).first;
  }
  PluginModule& module = *found->second;
  PlugIn* plugin = module.Object();
  if (plugin == nullptr) {
    error = path + ": cannot load the plug-in module: " + module.Error();
    return nullptr;
  }
  // Any kind other than 1 is refused, with the kind that was met in the sentence.
  if (plugin->PlugInKind() != 1) {
    error = path + ": it is no import plug-in (kind " + std::to_string(plugin->PlugInKind()) + ")";
    return nullptr;
  }
  return plugin;
}

// "-" is a file of that name here, never standard input.
std::string FilePath(const char* path) {
  // A null path becomes the empty string.
  const std::string given = path != nullptr ? path : "";
  return given == "-" ? "./-" : given;
}

// Null for a null handle, for a load that built no model, and for an index outside [0, mesh
// count). Each mesh getter leans on this check.
qmMesh* MeshAt(const qmmsh_model* model, int index) {
  if (model == nullptr || !model->model || index < 0 ||
      index >= qmModel_GetMeshCount(model->model.get()))
    return nullptr;
  return qmModel_GetMeshAt(model->model.get(), index);
}

qmMaterial* MaterialAt(const qmmsh_model* model, int index) {
  if (model == nullptr || !model->model || index < 0 ||
      index >= qmModel_GetMaterialCount(model->model.get()))
    return nullptr;
  return qmModel_GetMaterialAt(model->model.get(), index);
}

// Unlike MeshAt, this needs no model: the records stand apart from it.
const FileHardpoint* HardpointAt(const qmmsh_model* model, int index) {
  if (model == nullptr || index < 0 ||
      static_cast<std::size_t>(index) >= model->records.hardpoints.size())
    return nullptr;
  return &model->records.hardpoints[static_cast<std::size_t>(index)];
}

const Finding* FindingAt(const qmmsh_check* check, int index) {
  if (check == nullptr || index < 0 ||
      static_cast<std::size_t>(index) >= check->report.Kept().size())
    return nullptr;
  return &check->report.Kept()[static_cast<std::size_t>(index)];
}

// The file's own records beside the model, and the marker each hardpoint
// went into.
void RecordFile(qmmsh_model& result, const std::string& path) {
  // The file is read a second time, apart from the plug-in. When it cannot be read, records stay
  // empty and the load still counts as QMMSH_OK.
  FileBuffer myfile(path.c_str());
  if (myfile.data == nullptr) return;
  RecordMeshFile(myfile, result.records);
  // Each hardpoint's marker name is formed and looked up in the model; the result is pushed for
  // every record, so the list keeps the records' length.
  HostName name;
  for (const FileHardpoint& hardpoint : result.records.hardpoints) {
    FormMarkerName(name, hardpoint.name.data(), static_cast<int>(hardpoint.name.size()));
    result.hardpointMeshes.push_back(qmModel_FindMeshByName(result.model.get(), name));
  }
}

void Load(qmmsh_model& result, const std::string& path, const char* plugin,
          std::uint64_t memoryLimit) {
  // A null plug-in means the module beside this library.
  const std::string modulePath = plugin != nullptr ? plugin : qmmsh_default_plugin();
  // Held across the module load, the import and RecordFile, so no two imports share the process's
  // dialog handlers at once.
  std::lock_guard<std::mutex> lock(g_importLock);
  PlugIn* object = ImportPlugin(modulePath, result.error);
  if (object == nullptr) {
    result.status = QMMSH_PLUGIN_ERROR;
    return;
  }
  PluginImport imported = ImportThroughPlugin(*object, path, memoryLimit);
  // Kept before the model is checked, so a failed import still shows the message boxes it raised.
  result.messages = std::move(imported.messages);
  if (!imported.model) {
    result.status = QMMSH_READ_ERROR;
    result.error = imported.error.Sentence();
    return;
  }
  result.model = std::move(imported.model);
  RecordFile(result, path);
}

// Nothing of a load that failed half-way is given out.
void Discard(qmmsh_model& result, int status, const char* error) {
  // Messages are left as they were; the model, records and marker list are cleared.
  result.status = status;
  result.model.reset();
  result.records.levels.clear();
  result.records.hardpoints.clear();
  result.hardpointMeshes.clear();
  // Assigning the sentence may itself run out of memory. The error is then empty, and
  // qmmsh_model_error gives its fixed sentence only when the status is QMMSH_NO_MEMORY.
  try {
    result.error = error;
  } catch (const std::bad_alloc&) {
    result.error.clear();  // qmmsh_model_error then says it
  }
}

// Indexed directly by a finding's kind number in qmmsh_finding_kind_name, so the order has to
// follow the kinds' numbering.
const char* const kKindNames[kFindingKinds] = {
    "truncated",           "vertex_range_outside", "index_range_outside",
    "corner_outside_mesh", "marker_beyond_16_bit", "name_cut",
    "names_merged",        "unreachable_vertices", "bytes_after_end",
    "model_far_larger",
};

}  // namespace

extern "C" {

int qmmsh_interface_version(void) { return 1; }

const char* qmmsh_default_plugin(void) {
  // Computed once, on the first call; the static string keeps the returned pointer valid for the
  // process's life.
  static const std::string path = [] {
    Dl_info info;
    std::string folder = ".";
    // dladdr on this function's own address names the shared object that holds it.
    if (::dladdr(reinterpret_cast<void*>(&qmmsh_default_plugin), &info) != 0 &&
        info.dli_fname != nullptr) {
      // Absolute, so that a later change of folder leaves it right.
      char* real = ::realpath(info.dli_fname, nullptr);
      const std::string library = real != nullptr ? real : info.dli_fname;
      std::free(real);
      const std::size_t slash = library.find_last_of('/');
      // For "/a/b/libqmmsh.so" the folder is "/a/b", giving "/a/b/qmMSH2030Vimporter.so". For
      // "/libqmmsh.so" the slash is at 0, so the folder is "" and the path is
      // "/qmMSH2030Vimporter.so". With no slash the folder stays ".".
      if (slash != std::string::npos) folder = slash == 0 ? "" : library.substr(0, slash);
    }
    return folder + "/" + kModuleName;
  }();
  return path.c_str();
}

uint64_t qmmsh_default_memory_limit(void) { return DefaultMemoryLimit(); }

qmmsh_model* qmmsh_load(const char* path, const char* plugin, uint64_t memory_limit) {
  // nothrow new: null is returned only when the handle itself cannot be had.
  qmmsh_model* result = new (std::nothrow) qmmsh_model;
  if (result == nullptr) return nullptr;
  try {
    Load(*result, FilePath(path), plugin, memory_limit);
  } catch (const std::bad_alloc&) {
    Discard(*result, QMMSH_NO_MEMORY, "not enough memory to read the file");
  } catch (...) {
    Discard(*result, QMMSH_PLUGIN_ERROR, "the import failed");
  }
  return result;
}

void qmmsh_model_free(qmmsh_model* model) { delete model; }

int qmmsh_model_status(const qmmsh_model* model) {
  // A null handle can only come from qmmsh_load without memory, so it reads as QMMSH_NO_MEMORY.
  return model != nullptr ? model->status : QMMSH_NO_MEMORY;
}

const char* qmmsh_model_error(const qmmsh_model* model) {
  // Covers a null handle and a handle whose error sentence could not be stored.
  if (model == nullptr || (model->status == QMMSH_NO_MEMORY && model->error.empty()))
    return "not enough memory to read the file";
  return model->error.c_str();
}

int qmmsh_model_message_count(const qmmsh_model* model) {
  return model != nullptr ? static_cast<int>(model->messages.size()) : 0;
}

const char* qmmsh_model_message(const qmmsh_model* model, int index) {
  if (model == nullptr || index < 0 || static_cast<std::size_t>(index) >= model->messages.size())
    return nullptr;
  return model->messages[static_cast<std::size_t>(index)].c_str();
}

int qmmsh_model_limit_reached(const qmmsh_model* model) {
  return model != nullptr && model->model && qmModel_GetMemoryLimitReached(model->model.get());
}

int qmmsh_model_total_frames(const qmmsh_model* model) {
  return model != nullptr && model->model ? qmModel_GetTotalFrames(model->model.get()) : 0;
}

int qmmsh_model_mesh_count(const qmmsh_model* model) {
  return model != nullptr && model->model ? qmModel_GetMeshCount(model->model.get()) : 0;
}

const char* qmmsh_mesh_name(const qmmsh_model* model, int mesh) {
  const qmMesh* found = MeshAt(model, mesh);
  return found != nullptr ? qmMesh_GetName(found) : nullptr;
}

int qmmsh_mesh_sizes(const qmmsh_model* model, int mesh, int* material, int* vertices, int* normals,
                     int* triangles) {
  const qmMesh* found = MeshAt(model, mesh);
  if (found == nullptr) return QMMSH_BAD_INDEX;
  if (material != nullptr) *material = qmMesh_GetMaterialIndex(found);
  if (vertices != nullptr) *vertices = qmMesh_GetVertexCount(found);
  if (normals != nullptr) *normals = qmMesh_GetNormalCount(found);
  if (triangles != nullptr) *triangles = qmMesh_GetTriangleCount(found);
  return QMMSH_OK;
}

int qmmsh_mesh_copy(const qmmsh_model* model, int mesh, float* positions, float* uvs,
                    float* normals, uint16_t* triangles, uint16_t* triangle_normals) {
  const qmMesh* found = MeshAt(model, mesh);
  if (found == nullptr) return QMMSH_BAD_INDEX;
  const int vertexCount = qmMesh_GetVertexCount(found);
  // Positions and uvs come from one host copy, so a call asking for either passes both pointers
  // on.
  if (positions != nullptr || uvs != nullptr)
    qmMesh_CopyVertices(found, 0, vertexCount, positions, uvs);
  if (normals != nullptr) qmMesh_CopyNormals(found, 0, qmMesh_GetNormalCount(found), normals);
  if (triangles == nullptr && triangle_normals == nullptr) return QMMSH_OK;
  // The host copies a triangle as its 3 vertex indices then its 3 normal
  // indices; they go to two arrays through a small buffer.
  constexpr int kChunk = 4096;
  // 6 uint16 a triangle, 4096 triangles: 48 KiB on the stack.
  std::uint16_t chunk[6 * kChunk];
  const int triangleCount = qmMesh_GetTriangleCount(found);
  for (int first = 0; first < triangleCount; first += kChunk) {
    const int copied =
        qmMesh_CopyTriangles(found, first, std::min(kChunk, triangleCount - first), chunk);
    for (int t = 0; t < copied; ++t) {
      // The destination follows the triangle's own index, first + t. For example, triangle 4097 is
      // t = 1 in the second chunk and goes to element 3 × 4097 = 12291.
      const std::size_t to = 3 * static_cast<std::size_t>(first + t);
      if (triangles != nullptr) std::memcpy(triangles + to, chunk + 6 * t, 3 * sizeof *chunk);
      if (triangle_normals != nullptr)
        std::memcpy(triangle_normals + to, chunk + 6 * t + 3, 3 * sizeof *chunk);
    }
  }
  return QMMSH_OK;
}

// Returns the full count even when capacity is smaller, so a caller can size an array by one call
// and fill it by a second.
int qmmsh_marker_points(const qmmsh_model* model, int mesh, int* vertices, int capacity) {
  qmMesh* found = MeshAt(model, mesh);
  if (found == nullptr) return -1;
  try {
    const std::vector<int> points = MarkerPointVertices(found);
    const int count = static_cast<int>(points.size());
    if (vertices != nullptr && capacity > 0)
      std::copy_n(points.begin(), std::min(count, capacity), vertices);
    return count;
  } catch (const std::bad_alloc&) {
    // Running out of memory answers -1, the same as no such mesh.
    return -1;
  }
}

int qmmsh_model_material_count(const qmmsh_model* model) {
  return model != nullptr && model->model ? qmModel_GetMaterialCount(model->model.get()) : 0;
}

const char* qmmsh_material_name(const qmmsh_model* model, int material) {
  const qmMaterial* found = MaterialAt(model, material);
  return found != nullptr ? qmMaterial_GetName(found) : nullptr;
}

// values must hold 18 floats: 4 colours of 4 floats, then the shininess at 16 and the transparency
// at 17.
int qmmsh_material_values(const qmmsh_model* model, int material, float* values) {
  const qmMaterial* found = MaterialAt(model, material);
  if (found == nullptr || values == nullptr) return QMMSH_BAD_INDEX;
  std::memcpy(values, qmMaterial_GetAmbient(found), 4 * sizeof(float));
  std::memcpy(values + 4, qmMaterial_GetDiffuse(found), 4 * sizeof(float));
  std::memcpy(values + 8, qmMaterial_GetSpecular(found), 4 * sizeof(float));
  std::memcpy(values + 12, qmMaterial_GetEmissive(found), 4 * sizeof(float));
  // Returned floats are stored at once, never computed on: the bits stay.
  const float shininess = qmMaterial_GetShininess(found);
  const float transparency = qmMaterial_GetTransparency(found);
  std::memcpy(values + 16, &shininess, sizeof(float));
  std::memcpy(values + 17, &transparency, sizeof(float));
  return QMMSH_OK;
}

int qmmsh_parse_name(const char* name, int* group, int* level, int* mesh, int* text_start,
                     int* text_length, int* cut) {
  // A null name gives kind Other and leaves every output untouched.
  if (name == nullptr) return static_cast<int>(NameKind::Other);
  const ParsedName parsed = ParseName(name);
  if (group != nullptr) *group = parsed.group;
  if (level != nullptr) *level = parsed.level;
  if (mesh != nullptr) *mesh = parsed.mesh;
  const bool text = parsed.text.data() != nullptr;
  // parsed.text points into name, so the difference is the text's byte offset in it. With no text,
  // both start and length are 0.
  if (text_start != nullptr) *text_start = text ? static_cast<int>(parsed.text.data() - name) : 0;
  if (text_length != nullptr) *text_length = text ? static_cast<int>(parsed.text.size()) : 0;
  if (cut != nullptr) *cut = parsed.cut ? 1 : 0;
  return static_cast<int>(parsed.kind);
}

int qmmsh_model_level_count(const qmmsh_model* model) {
  return model != nullptr ? static_cast<int>(model->records.levels.size()) : 0;
}

int qmmsh_level(const qmmsh_model* model, int index, int* group, int* level, float* red) {
  if (model == nullptr || index < 0 ||
      static_cast<std::size_t>(index) >= model->records.levels.size())
    return QMMSH_BAD_INDEX;
  const FileLevel& found = model->records.levels[static_cast<std::size_t>(index)];
  if (group != nullptr) *group = found.group;
  if (level != nullptr) *level = found.level;
  // Copied by memcpy, so a NaN's payload or a denormal reaches the caller bit for bit.
  if (red != nullptr) std::memcpy(red, &found.red, sizeof(float));
  return QMMSH_OK;
}

int qmmsh_model_hardpoint_count(const qmmsh_model* model) {
  return model != nullptr ? static_cast<int>(model->records.hardpoints.size()) : 0;
}

int qmmsh_hardpoint(const qmmsh_model* model, int index, int* group, int* place, int* family,
                    int* points, int* marker_mesh, float* values) {
  const FileHardpoint* found = HardpointAt(model, index);
  if (found == nullptr) return QMMSH_BAD_INDEX;
  if (group != nullptr) *group = found->group;
  if (place != nullptr) *place = found->index;
  if (family != nullptr) *family = static_cast<int>(found->family);
  // points holds 3 floats a point, so 6 floats give 2 points.
  if (points != nullptr) *points = static_cast<int>(found->points.size() / 3);
  if (marker_mesh != nullptr)
    *marker_mesh = model->hardpointMeshes[static_cast<std::size_t>(index)];
  if (values != nullptr) {
    std::memcpy(values, found->diffuse, sizeof found->diffuse);
    // values needs 5 floats: the 4 of the diffuse colour, then the shininess at 4.
    std::memcpy(values + 4, &found->shininess, sizeof(float));
  }
  return QMMSH_OK;
}

const char* qmmsh_hardpoint_name(const qmmsh_model* model, int index, int* length) {
  const FileHardpoint* found = HardpointAt(model, index);
  if (found == nullptr) return nullptr;
  if (length != nullptr) *length = static_cast<int>(found->name.size());
  return found->name.c_str();
}

// xyz must hold 3 floats for each point that qmmsh_hardpoint counts.
int qmmsh_hardpoint_points(const qmmsh_model* model, int index, float* xyz) {
  const FileHardpoint* found = HardpointAt(model, index);
  if (found == nullptr || xyz == nullptr) return QMMSH_BAD_INDEX;
  std::copy(found->points.begin(), found->points.end(), xyz);
  return QMMSH_OK;
}

// Walks the file itself, without the plug-in module or the import lock.
qmmsh_check* qmmsh_check_file(const char* path) {
  qmmsh_check* result = new (std::nothrow) qmmsh_check;
  if (result == nullptr) return nullptr;
  try {
    const std::string file = FilePath(path);
    FileBuffer myfile(file.c_str());
    if (myfile.data == nullptr) {
      // FileBuffer does not say why.
      const FileError problem = InputProblem(file);
      result->status = QMMSH_READ_ERROR;
      result->error = problem ? problem.Sentence() : "cannot read the file";
      return result;
    }
    result->report = CheckMeshFile(myfile);
    // texts and places are built in the order of Kept(), keeping the three at the same indices.
    for (const Finding& finding : result->report.Kept()) {
      result->texts.push_back(DescribeFinding(finding));
      result->places.push_back(DescribePlace(finding.place));
    }
  } catch (const std::bad_alloc&) {
    // Nothing of it is given out; qmmsh_check_error says why.
    result->status = QMMSH_NO_MEMORY;
    result->error.clear();
    result->report = ImportReport();
    result->texts.clear();
    result->places.clear();
  }
  return result;
}

void qmmsh_check_free(qmmsh_check* check) { delete check; }

int qmmsh_check_status(const qmmsh_check* check) {
  return check != nullptr ? check->status : QMMSH_NO_MEMORY;
}

const char* qmmsh_check_error(const qmmsh_check* check) {
  // error is cleared whenever memory ran out, so this fixed sentence stands in for it.
  if (check == nullptr || check->status == QMMSH_NO_MEMORY)
    return "not enough memory to check the file";
  return check->error.c_str();
}

int qmmsh_check_finding_count(const qmmsh_check* check) {
  return check != nullptr ? static_cast<int>(check->report.Kept().size()) : 0;
}

int qmmsh_check_finding(const qmmsh_check* check, int index, int* kind, int* note, int64_t* offset,
                        int* group, int* level, int* mesh, int* hardpoint) {
  const Finding* found = FindingAt(check, index);
  if (found == nullptr) return QMMSH_BAD_INDEX;
  if (kind != nullptr) *kind = static_cast<int>(found->kind);
  if (note != nullptr) *note = IsNote(found->kind) ? 1 : 0;
  if (offset != nullptr) *offset = found->place.offset;
  if (group != nullptr) *group = found->place.group;
  if (level != nullptr) *level = found->place.level;
  if (mesh != nullptr) *mesh = found->place.mesh;
  if (hardpoint != nullptr) *hardpoint = found->place.hardpoint;
  return QMMSH_OK;
}

const char* qmmsh_check_finding_text(const qmmsh_check* check, int index) {
  // The index checked against Kept() is valid for texts too, since both have the same length.
  // After running out of memory, all of them are empty.
  return FindingAt(check, index) != nullptr ? check->texts[static_cast<std::size_t>(index)].c_str()
                                            : nullptr;
}

const char* qmmsh_check_finding_place(const qmmsh_check* check, int index) {
  return FindingAt(check, index) != nullptr ? check->places[static_cast<std::size_t>(index)].c_str()
                                            : nullptr;
}

const char* qmmsh_finding_kind_name(int kind) {
  return kind >= 0 && kind < kFindingKinds ? kKindNames[kind] : nullptr;
}

// Errors() and Notes() count findings that were not kept as well, so they can exceed the finding
// count.
int qmmsh_check_counts(const qmmsh_check* check, int64_t* errors, int64_t* notes) {
  if (check == nullptr) return QMMSH_NO_MEMORY;
  if (errors != nullptr) *errors = check->report.Errors();
  if (notes != nullptr) *notes = check->report.Notes();
  return QMMSH_OK;
}

}  // extern "C"
