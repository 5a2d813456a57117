// The walk's builder that keeps what the file says where the host model keeps
// less (FileRecords.h): check's model that keeps nothing, plus the levels'
// red values and every hardpoint record with its points. Private to import/.
#ifndef QM_IMPORT_RECORDINGBUILDER_H
#define QM_IMPORT_RECORDINGBUILDER_H

#include <cstring>

#include "CountingBuilder.h"
#include "FileRecords.h"

class RecordingBuilder : public CountingBuilder {
 public:
  explicit RecordingBuilder(FileRecords& records) : records_(records) {}

  void LevelRead(const ImportPlace& place, float red) {
    records_.levels.push_back(FileLevel{place.group, place.level, red});
  }

  void HardpointRead(const ImportPlace& place, const HardpointRecord& record, int nameLength,
                     MarkerFamily family) {
    FileHardpoint read;
    read.group = place.group;
    read.index = place.hardpoint;
    read.name.assign(record.name, static_cast<std::size_t>(nameLength));
    read.family = family;
    std::memcpy(read.diffuse, &record.diffuse, sizeof read.diffuse);
    std::memcpy(&read.shininess, record.shininess, sizeof read.shininess);
    records_.hardpoints.push_back(std::move(read));
  }

  void HardpointPointRead(const float (&position)[3]) {
    std::vector<float>& points = records_.hardpoints.back().points;
    points.insert(points.end(), position, position + 3);
  }

 private:
  FileRecords& records_;
};

#endif  // QM_IMPORT_RECORDINGBUILDER_H
