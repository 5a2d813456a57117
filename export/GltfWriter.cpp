// The host model as glTF 2.0, written in two passes over the model. The
// first measures each kept mesh (GltfMeasure.h) and forms the document
// (GltfDocument.h); the second writes the buffer straight from the host model
// (GltfMeshData.h), raw into a .glb's binary chunk (GlbContainer.h) or as
// base64 into a .gltf's data URI (GltfBufferSink.h). What is here puts the
// pieces of each file together and hands a save's files to the safe save.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Export.h"
#include "GlbContainer.h"
#include "GltfBufferSink.h"
#include "GltfDocument.h"
#include "GltfMeshData.h"
#include "SaveContent.h"
#include "SavePlan.h"
#include "Textures.h"

namespace {

using gltf::DocumentFile;

// What follows the document's text: the buffer entry and the closing brace;
// a .gltf's stops inside the data URI, where the base64 text follows.
std::string JsonEnd(const DocumentFile& file, GltfForm form) {
  if (file.bufferBytes == 0) return "}";
  const std::string entry = ",\"buffers\":[{\"byteLength\":" + std::to_string(file.bufferBytes);
  if (form == GltfForm::Embedded) return entry + ",\"uri\":\"data:application/octet-stream;base64,";
  return entry + "}]}";
}

std::uint64_t GlbJsonBytes(const DocumentFile& file) {
  return GlbChunkBytes(file.JsonBytes() + JsonEnd(file, GltfForm::Binary).size());
}

std::uint64_t GlbBytes(const DocumentFile& file) {
  return GlbFileBytes(GlbJsonBytes(file), file.bufferBytes);
}

// The second pass: the whole file. The document's text goes out as it is,
// with no copy: a model of many meshes has megabytes of it.
bool WriteFile(const DocumentFile& file, UpAxis up, GltfForm form, const SaveTextures& textures,
               std::ostream& out, ExportNotes& notes) {
  std::string end = JsonEnd(file, form);
  if (form == GltfForm::Binary) {
    const std::uint64_t jsonBytes = GlbJsonBytes(file);
    end.resize(static_cast<std::size_t>(jsonBytes - file.JsonBytes()), ' ');
    WriteGlbHeader(out, GlbBytes(file), jsonBytes);
  }
  for (const std::string& piece : file.json)
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  out << end;
  if (form == GltfForm::Binary && file.bufferBytes > 0) WriteGlbBinaryHeader(out, file.bufferBytes);
  BufferSink sink(out, form == GltfForm::Embedded);
  gltf::Scratch scratch;
  for (const gltf::MeshPart& part : file.parts) gltf::WriteMesh(part, up, scratch, sink, notes);
  for (int image : file.images) {
    const std::vector<unsigned char>& png = textures.Images()[static_cast<std::size_t>(image)].png;
    sink.Write(png.data(), png.size());
    sink.Pad();
  }
  sink.Finish();
  if (form == GltfForm::Embedded && file.bufferBytes > 0) out << "\"}]}";
  if (form == GltfForm::Embedded) out << '\n';
  // The layout and the bytes come from one model: they agree, or the file
  // must not be kept.
  return sink.Written() == file.bufferBytes && out.good();
}

// The save's state, shared by the writers of its files.
struct GltfSave : ContentPlan {
  std::vector<DocumentFile> files;
};

// The paths of a save, its own last: the level files, then the file saved
// to; the images beside a .gltf it shares with other saves are not its own
// (SavePlan.h).
std::vector<std::string> SavePaths(const SaveContent& content) {
  std::vector<std::string> paths;
  for (std::size_t n = 1; n < content.files.size(); ++n) paths.push_back(content.files[n].path);
  paths.push_back(content.files.front().path);
  return paths;
}

}  // namespace

FileError GltfFiles(qmModel* model, const SaveSettings& settings, GltfForm form,
                    const std::string& path, ExportNotes& notes, std::vector<FileToSave>& files) {
  auto save = std::make_shared<GltfSave>();
  if (FileError error = PlanFiles(model, settings, path, SavePaths, *save, notes)) return error;
  const std::string modelName = gltf::ModelName(settings, path);
  for (const FileContent& file : save->content.files) {
    save->files.push_back(gltf::FormFile(model, settings, form, save->content.tree, file,
                                         *save->textures, modelName, notes));
    if (form == GltfForm::Binary && GlbBytes(save->files.back()) > kMaxGlbBytes)
      return FileError::OverGlb(file.path, GlbBytes(save->files.back()));
  }

  files.clear();
  if (form == GltfForm::Embedded) AddImageFiles(save, files);
  const UpAxis up = settings.up;
  for (std::size_t n = 1; n <= save->files.size(); ++n) {
    // The file saved to comes last.
    const std::size_t index = n % save->files.size();
    files.push_back({save->content.files[index].path,
                     [save, index, up, form, &notes](std::ostream& out) {
                       return WriteFile(save->files[index], up, form, *save->textures, out, notes);
                     },
                     index == 0 && settings.pathNamed});
  }
  return FileError();
}

FileError SaveGlb(qmModel* model, const SaveSettings& settings, const std::string& path,
                  ExportNotes& notes) {
  std::vector<FileToSave> files;
  if (FileError error = GltfFiles(model, settings, GltfForm::Binary, path, notes, files))
    return error;
  return SaveFiles(files);
}

FileError SaveGltf(qmModel* model, const SaveSettings& settings, const std::string& path,
                   ExportNotes& notes) {
  std::vector<FileToSave> files;
  if (FileError error = GltfFiles(model, settings, GltfForm::Embedded, path, notes, files))
    return error;
  return SaveFiles(files);
}

// Both forms write the same files of their own; a .gltf's images are shared.
std::vector<std::string> GltfSavePaths(qmModel* model, const SaveSettings& settings, GltfForm,
                                       const std::string& path) {
  return PlannedPaths(model, settings, path, SavePaths, {path});
}

bool WriteGltf(qmModel* model, const SaveSettings& settings, GltfForm form, std::ostream& out,
               ExportNotes& notes) {
  SaveSettings one = settings;
  one.levelFiles = false;
  std::vector<FileToSave> files;
  if (GltfFiles(model, one, form, form == GltfForm::Binary ? "model.glb" : "model.gltf", notes,
                files))
    return false;
  return files.back().write(out);
}
