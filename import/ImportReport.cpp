/*
 * Turns the report's findings into text and keeps its tallies. Add counts every finding by kind
 * and keeps up to keepPerKind_ of each. For errors only, it also remembers the first one and
 * counts them, and a truncation marks the walk as stopped. Message builds the user's one message
 * from that first error through Describe, while DescribeFinding and DescribePlace give a clause
 * for any finding, phrasing numbers with Plural, Range and Size. RecordName reads kRecordNames by
 * RecordKind, so that table has to follow the enum's order.
 */
#include "ImportReport.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "PluginMessages.h"
#include "ShownText.h"
#include "qmModelLib.h"

namespace {

// "the mesh record of group 1, level 0, mesh 3 (byte 12345)", as the user's
// message names a place.
std::string Describe(const ImportPlace& place) {
  std::string text = "the ";
  text += RecordName(place.record);
  // Level, mesh and hardpoint are named only inside a group, and each only when it is not -1. A
  // place from PlaceAt has group -1, so it reads "the header (byte 0)".
  if (place.group >= 0) {
    text += " of group " + std::to_string(place.group);
    if (place.level >= 0) text += ", level " + std::to_string(place.level);
    if (place.mesh >= 0) text += ", mesh " + std::to_string(place.mesh);
    if (place.hardpoint >= 0) text += ", hardpoint " + std::to_string(place.hardpoint);
  }
  text += " (byte " + std::to_string(place.offset) + ")";
  return text;
}

std::string Plural(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Bytes(std::int64_t count) { return Plural(count, "byte", "bytes"); }

// 833 KB, 955 MB, 1.2 GB: a size as a person reads it (powers of 1000).
std::string Size(std::int64_t bytes) {
  const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // Divides by 1000 until the value is below 1000 or the unit is TB. For example, 1,234,567 bytes
  // becomes 1234.567 KB and then 1.234567 MB.
  while (value >= 1000 && unit < 4) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  // One decimal is shown only for a scaled unit below 10, so 1.234567 MB prints "1.2 MB" and 955
  // KB prints "955 KB". Plain byte counts always print whole, as in "7 bytes".
  std::snprintf(text, sizeof text, unit > 0 && value < 10 ? "%.1f %s" : "%.0f %s", value,
                units[unit]);
  return text;
}

// What the record at a place names: "the material name" of a mesh record.
const char* NameOf(const ImportPlace& place) {
  // Every kind is listed and there is no default, so a compiler can warn when a new kind is added.
  // Mesh and all the listed kinds fall through to the material name.
  switch (place.record) {
    case RecordKind::DetailLevel: return "the level mesh's name";
    case RecordKind::Hardpoint: return "the marker name";
    case RecordKind::Mesh:
    case RecordKind::Header:
    case RecordKind::VertexPool:
    case RecordKind::IndexPool:
    case RecordKind::Group:
    case RecordKind::LevelTrailingBlock:
    case RecordKind::GroupTrailingBlock:
    case RecordKind::HardpointPoint:
    case RecordKind::EndOfLastGroup:
    case RecordKind::WholeFile:
    case RecordKind::kCount: break;
  }
  return "the material name";
}

// Only the marker step sets a hardpoint number, so a place with one lies in a hardpoint.
bool IsMarker(const ImportPlace& place) { return place.hardpoint >= 0; }

// The count that led the walk to a record it could not read.
std::string Announced(const ImportPlace& place, std::int64_t count) {
  // A negative count means nothing led the walk to the record, such as the header, which is read
  // with -1. It adds nothing to the text.
  if (count < 0) return "";
  switch (place.record) {
    case RecordKind::Group: return "; the header announces " + Plural(count, "group", "groups");
    case RecordKind::DetailLevel:
      return "; its group announces " + Plural(count, "detail level", "detail levels");
    case RecordKind::Mesh:
      return "; its level announces " + Plural(count, "mesh record", "mesh records");
    case RecordKind::Hardpoint:
      return "; its group announces " + Plural(count, "hardpoint", "hardpoints");
    case RecordKind::HardpointPoint:
      return "; its hardpoint announces " + Plural(count, "point", "points");
    case RecordKind::Header:
    case RecordKind::VertexPool:
    case RecordKind::IndexPool:
    case RecordKind::LevelTrailingBlock:
    case RecordKind::GroupTrailingBlock:
    case RecordKind::EndOfLastGroup:
    case RecordKind::WholeFile:
    case RecordKind::kCount: break;
  }
  return "";
}

std::string Range(std::int64_t first, std::int64_t end) {
  // End is one past the last item, so Range(4, 8) gives "4 to 7" and Range(5, 5) gives "(empty,
  // from 5)".
  if (end <= first) return "(empty, from " + std::to_string(first) + ")";
  return std::to_string(first) + " to " + std::to_string(end - 1);
}

// Indexed by RecordKind.
constexpr const char* kRecordNames[] = {
    "header",
    "vertex pool",
    "index pool",
    "group record",
    "detail level record",
    "mesh record",
    "trailing block of the detail level",
    "trailing block of the group",
    "hardpoint record",
    "hardpoint point",
    "end of the last group",
    "whole file",
};
// Checks only that the table has one name per kind, not that the names follow the enum's order.
static_assert(std::size(kRecordNames) == static_cast<std::size_t>(RecordKind::kCount),
              "a name for every record kind");

}  // namespace

// The record must be a real kind; kCount has no entry in the table.
const char* RecordName(RecordKind record) { return kRecordNames[static_cast<int>(record)]; }

// kCount is not a kind and counts as neither a note nor an error.
bool IsNote(FindingKind kind) {
  switch (kind) {
    case FindingKind::Truncated:
    case FindingKind::VertexRangeOutside:
    case FindingKind::IndexRangeOutside:
    case FindingKind::CornerOutsideMesh:
    case FindingKind::MarkerBeyond16Bit: return false;
    case FindingKind::NameCut:
    case FindingKind::NamesMerged:
    case FindingKind::UnreachableVertices:
    case FindingKind::BytesAfterEnd:
    case FindingKind::ModelFarLarger: return true;
    case FindingKind::kCount: break;
  }
  return false;
}

std::string DescribePlace(const ImportPlace& place) {
  std::string text = "byte " + std::to_string(place.offset);
  if (place.group >= 0) text += ", group " + std::to_string(place.group);
  if (place.level >= 0) text += ", level " + std::to_string(place.level);
  if (place.mesh >= 0) text += ", mesh " + std::to_string(place.mesh);
  if (place.hardpoint >= 0) text += ", hardpoint " + std::to_string(place.hardpoint);
  return text + " (" + RecordName(place.record) + ")";
}

std::string DescribeFinding(const Finding& finding) {
  const std::int64_t count = finding.count;
  const Finding& f = finding;
  const ImportPlace& place = finding.place;
  switch (finding.kind) {
    case FindingKind::Truncated: {
      const std::string record = RecordName(place.record);
      const bool vertices = place.record == RecordKind::VertexPool;
      // Pools state their need in the vertices or entries the header announced. Other records add
      // the count that led the walk to them instead.
      if (vertices || place.record == RecordKind::IndexPool) {
        return "the file ends inside the " + record + ": its " +
               Plural(f.announced, vertices ? "vertex" : "entry",
                      vertices ? "vertices" : "entries") +
               " need " + Bytes(count) + ", " + Bytes(f.bytesLeft) + " remain";
      }
      return "the file ends inside the " + record + ", which needs " + Bytes(count) + " where " +
             Bytes(f.bytesLeft) + " remain" + Announced(place, f.announced);
    }
    case FindingKind::VertexRangeOutside:
      return "the vertex range " + Range(f.first, f.end) + " leaves the vertex pool of " +
             Plural(f.poolSize, "vertex", "vertices") + ": " + Plural(count, "vertex", "vertices") +
             " left out";
    case FindingKind::IndexRangeOutside:
      return "the " + Plural(f.triangles, "triangle", "triangles") + " from index pool entry " +
             std::to_string(f.first) + " leave the index pool of " +
             Plural(f.poolSize, "entry", "entries") + ": " +
             Plural(count, "triangle", "triangles") + " left out";
    case FindingKind::CornerOutsideMesh:
      return std::to_string(f.cornersOutside) + " of the mesh's " + std::to_string(f.corners) +
             " triangle corners " + (f.cornersOutside == 1 ? "lies" : "lie") +
             " outside its vertices (the first is index pool entry " + std::to_string(f.first) +
             " at byte " + std::to_string(f.entryOffset) + ", vertex " + std::to_string(f.vertex) +
             "): " + Plural(count, "triangle", "triangles") + " left out";
    case FindingKind::MarkerBeyond16Bit:
      return "the marker " + QuotedName(finding.name) + " reaches vertex " + std::to_string(count) +
             " here, past what 16-bit triangle indices address: its triangles from here on "
             "are left out";
    case FindingKind::NameCut:
      return std::string(NameOf(place)) + " of " + std::to_string(count) +
             " characters is cut to the host's " + std::to_string(kHostNameLength) + ": " +
             QuotedName(finding.name);
    case FindingKind::NamesMerged:
      return "the host name " + QuotedName(finding.name) + " stands for two different names (of " +
             std::to_string(f.otherLength) + " and " + std::to_string(count) +
             " characters): they share " +
             (IsMarker(place) ? "one marker mesh and material" : "one material");
    case FindingKind::UnreachableVertices:
      if (IsMarker(place)) {
        return "the marker " + QuotedName(finding.name) + " holds " +
               Plural(count, "vertex", "vertices") + " of this hardpoint from index " +
               std::to_string(f.first) + " on, which no 16-bit triangle index reaches";
      }
      return Plural(count, "vertex", "vertices") + " of the mesh's range " + Range(f.first, f.end) +
             " lie past pool entry " + std::to_string(QM_INDEX_REACH - 1) +
             ", where no 16-bit triangle corner reaches them";
    case FindingKind::BytesAfterEnd:
      return Bytes(count) + " after the last group, which the import does not read";
    case FindingKind::ModelFarLarger:
      return "the model it describes takes about " + Size(count) + " in the host, " +
             std::to_string(f.fileBytes > 0 ? count / f.fileBytes : count) + " times the file's " +
             Size(f.fileBytes) +
             ": no honest file comes near; mesh records that take the same pool ranges again "
             "and again do this";
    case FindingKind::kCount: break;
  }
  return "";
}

std::int64_t EstimatedModelBytes(const ModelSize& size) {
  // For example, 1,000 vertices, 1,000 normals, 2,000 triangles, one mesh and one material come to
  // 24,000 + 12,000 + 24,000 + 36 + 104 = 60,140 bytes, which Size shows as "60 KB".
  constexpr std::int64_t kVertex = 3 * 4 + 2 * 4 + 4;
  constexpr std::int64_t kNormal = 3 * 4;
  constexpr std::int64_t kTriangle = 2 * 3 * 2;
  constexpr std::int64_t kMesh = 32 + 4;
  constexpr std::int64_t kMaterial = 32 + 4 * 16 + 4 + 4;
  return kMesh * size.meshes + kMaterial * size.materials + kVertex * size.vertices +
         kNormal * size.normals + kTriangle * size.triangles;
}

std::string DescribeModelSize(const ModelSize& size) {
  return Plural(size.meshes, "mesh", "meshes") + ", " +
         Plural(size.materials, "material", "materials") + ", " +
         Plural(size.vertices, "vertex", "vertices") + ", " +
         Plural(size.triangles, "triangle", "triangles") + ", about " +
         Size(EstimatedModelBytes(size));
}

void ImportReport::Add(const Finding& finding) {
  const int kind = static_cast<int>(finding.kind);
  // Counts stop at INT64_MAX instead of overflowing. Since the count includes this finding, only
  // the first keepPerKind_ findings of a kind are kept, and the default of 0 keeps none.
  if (counts_[kind] < INT64_MAX) ++counts_[kind];
  if (counts_[kind] <= keepPerKind_) kept_.push_back(finding);
  if (IsNote(finding.kind)) return;
  // Notes returned above, so first_ only ever holds an error, which Message relies on. It is set
  // only while no error has been counted, so later errors never replace it.
  if (errors_ == 0) first_ = finding;
  // errors_ stops at INT32_MAX while counts_ keeps counting, so Errors() can be larger than
  // ProblemCount().
  if (errors_ < INT32_MAX) ++errors_;
  // A truncation ends the walk at that point, which Stopped() reports.
  if (finding.kind == FindingKind::Truncated) stopped_ = true;
}

std::int64_t ImportReport::Errors() const {
  std::int64_t errors = 0;
  for (int kind = 0; kind < kFindingKinds; ++kind)
    if (!IsNote(static_cast<FindingKind>(kind))) errors += counts_[kind];
  return errors;
}

std::int64_t ImportReport::Notes() const {
  std::int64_t notes = 0;
  for (int kind = 0; kind < kFindingKinds; ++kind)
    if (IsNote(static_cast<FindingKind>(kind))) notes += counts_[kind];
  return notes;
}

std::string ImportReport::Message() const {
  // Notes alone never produce a message, even if there are many of them.
  if (errors_ == 0) return std::string();
  std::string text;
  const std::string where = Describe(first_.place);
  switch (first_.kind) {
    case FindingKind::Truncated:
      // Before the header is whole the import has not emptied the model.
      text = kEndsEarlyMessageStart + where +
             (first_.place.record == RecordKind::Header
                  ? ". The model was left as it was."
                  : ". The model holds what was read before that point.");
      break;
    case FindingKind::VertexRangeOutside:
      text =
          kDamagedMessageStart + where +
          " takes vertices from beyond the end of the vertex pool. Those vertices were left out.";
      break;
    case FindingKind::IndexRangeOutside:
      text =
          kDamagedMessageStart + where +
          " takes triangles from beyond the end of the index pool. Those triangles were left out.";
      break;
    case FindingKind::CornerOutsideMesh:
      text = kDamagedMessageStart + where +
             " has triangles whose corners lie outside the mesh's vertices. Those triangles were "
             "left out.";
      break;
    case FindingKind::MarkerBeyond16Bit:
      text = kMarkerMessageStart + where +
             " has more vertices than 16-bit triangle indices can reach. Its triangles past that "
             "point were left out.";
      break;
    // Notes are never the first error.
    case FindingKind::NameCut:
    case FindingKind::NamesMerged:
    case FindingKind::UnreachableVertices:
    case FindingKind::BytesAfterEnd:
    case FindingKind::ModelFarLarger:
    case FindingKind::kCount: break;
  }
  // Counts the errors after the first one. For example, errors_ of 3 adds " 2 more problems were
  // found after it.", and 2 uses the singular wording.
  if (errors_ > 1) {
    text += " " + std::to_string(errors_ - 1) +
            (errors_ == 2 ? " more problem was found after it."
                          : " more problems were found after it.");
  }
  return text;
}
