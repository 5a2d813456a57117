// What the walk of a file met, kept as values: each finding has a kind, the
// place in the file (record, byte offset, group, level, mesh, hardpoint), a
// count and the numbers that describe it. Errors are what stop or cut the
// import; the first of them becomes the user's one message. Notes are what a
// sound file may hold but a user should know; they never open a message box.
#ifndef QM_IMPORT_IMPORTREPORT_H
#define QM_IMPORT_IMPORTREPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "NameScheme.h"

enum class FindingKind {
  // Errors.
  Truncated,           // the file ends inside a record, a pool or a block: the walk stopped there
  VertexRangeOutside,  // a mesh's vertex range leaves the vertex pool: cut at the pool's end
  IndexRangeOutside,   // a mesh's triangles leave the index pool: cut at the pool's end
  CornerOutsideMesh,   // triangles with a corner outside their mesh's vertices: left out
  MarkerBeyond16Bit,   // a marker's triangles past 16-bit vertex indices: left out
  // Notes.
  NameCut,      // a name longer than the host's 31 characters: cut
  NamesMerged,  // a material or marker shared because names agree in their first 31 characters
  UnreachableVertices,  // vertices that no 16-bit triangle index reaches
  BytesAfterEnd,        // bytes after the last group, which nothing reads
  ModelFarLarger,       // the model the file describes is far larger than any honest file's
  kCount,               // not a kind: the number of kinds
};
constexpr int kFindingKinds = static_cast<int>(FindingKind::kCount);

bool IsNote(FindingKind kind);

// The records, pools and blocks of a file where a finding can lie.
enum class RecordKind {
  Header,
  VertexPool,
  IndexPool,
  Group,               // a group record
  DetailLevel,         // a detail level record
  Mesh,                // a mesh record
  LevelTrailingBlock,  // the block after a detail level's mesh records
  GroupTrailingBlock,  // the block after a group's detail levels
  Hardpoint,           // a hardpoint record
  HardpointPoint,      // one point of a hardpoint
  EndOfLastGroup,      // what follows the last group
  WholeFile,
  kCount,  // not a kind: the number of kinds
};

// How a message names a record: "mesh record", "vertex pool", ...
const char* RecordName(RecordKind record);

// Where a finding lies: the record and its numbers in the file, -1 where a
// number does not apply.
struct ImportPlace {
  RecordKind record = RecordKind::Header;
  std::int64_t offset = 0;  // byte offset of the record in the file
  int group = -1;
  int level = -1;
  int mesh = -1;
  int hardpoint = -1;
};

// The start of `record` at byte `offset`, in no group.
inline ImportPlace PlaceAt(RecordKind record, std::int64_t offset) {
  ImportPlace place;
  place.record = record;
  place.offset = offset;
  return place;
}

// "byte 1234, group 0, level 1, mesh 2 (mesh record)".
std::string DescribePlace(const ImportPlace& place);

struct Finding {
  FindingKind kind = FindingKind::Truncated;
  ImportPlace place;
  // What the finding counts: bytes needed (Truncated), vertices or triangles
  // left out, the whole length of a cut name, bytes after the end, ...
  std::int64_t count = 0;
  // Further numbers, those of the finding's kind set, the rest 0.
  std::int64_t bytesLeft = 0;  // Truncated: the bytes from the record to the file's end
  // Truncated: the count that led the walk to the record, -1 for none; for a
  // pool, the vertices or entries the header announces.
  std::int64_t announced = 0;
  // VertexRangeOutside, UnreachableVertices: the range's first vertex and its
  // end; IndexRangeOutside: the first index pool entry; CornerOutsideMesh: the
  // first pool entry outside the mesh; UnreachableVertices of a marker: the
  // first vertex no index reaches.
  std::int64_t first = 0;
  std::int64_t end = 0;
  std::int64_t poolSize = 0;   // Vertex- and IndexRangeOutside: the pool's vertices or entries
  std::int64_t triangles = 0;  // IndexRangeOutside: the triangles the mesh record takes
  // CornerOutsideMesh: the vertex the first entry outside names, that entry's
  // byte offset, the corners outside and all corners of the mesh's triangles.
  std::int64_t vertex = 0;
  std::int64_t entryOffset = 0;
  std::int64_t cornersOutside = 0;
  std::int64_t corners = 0;
  std::int64_t otherLength = 0;  // NamesMerged: the length of the name that came first
  std::int64_t fileBytes = 0;    // ModelFarLarger: the file's size
  // The name concerned, as the host has it (NameCut, NamesMerged, markers).
  HostName name = {};
};

// What the finding says, as a clause: "the vertex range 4 to 8 leaves the
// vertex pool of 6 vertices; 3 vertices were left out".
std::string DescribeFinding(const Finding& finding);

// The model a walk built, or would build: the import's counts equal the
// host model's when the model started empty.
struct ModelSize {
  std::int64_t meshes = 0;
  std::int64_t materials = 0;
  std::int64_t vertices = 0;
  std::int64_t normals = 0;
  std::int64_t triangles = 0;
};

// The model's bare data as a host holds it: a vertex's position, texture
// coordinates and bone (24 bytes), a normal (12), a triangle's vertex and
// normal indices (12), a mesh's name and material (36), a material's name
// and fields (104).
std::int64_t EstimatedModelBytes(const ModelSize& size);

// "24 meshes, 9 materials, 1234 vertices, 2345 triangles, about 96 KB".
std::string DescribeModelSize(const ModelSize& size);

// Records the walk passed over.
struct WalkedRecords {
  std::int64_t groups = 0;
  std::int64_t levels = 0;
  std::int64_t meshes = 0;
  std::int64_t hardpoints = 0;
};

class ImportReport {
 public:
  // Keeps the first `keepPerKind` findings of each kind (the import keeps
  // none: it needs only the first error and the counts).
  explicit ImportReport(int keepPerKind = 0) : keepPerKind_(keepPerKind) {}

  void Add(const Finding& finding);

  bool Ok() const { return errors_ == 0; }
  // True when the walk stopped before the end of the file's layout.
  bool Stopped() const { return stopped_; }
  // Errors, held at INT32_MAX.
  int ProblemCount() const { return errors_; }
  const Finding& First() const { return first_; }  // the first error

  std::int64_t Count(FindingKind kind) const { return counts_[static_cast<int>(kind)]; }
  std::int64_t Errors() const;
  std::int64_t Notes() const;
  // The findings kept, in file order.
  const std::vector<Finding>& Kept() const { return kept_; }

  // One message for the user: the first error, where it is, what the model
  // holds, and how many more errors there were. Empty when there was none.
  std::string Message() const;

  ModelSize model;
  WalkedRecords records;

 private:
  Finding first_;
  int errors_ = 0;
  bool stopped_ = false;
  int keepPerKind_ = 0;
  std::int64_t counts_[kFindingKinds] = {};
  std::vector<Finding> kept_;
};

#endif  // QM_IMPORT_IMPORTREPORT_H
