// What the file itself says where the host model keeps less: each detail
// level's red value as the float the file holds (the level mesh's name shows
// it with two decimals), and each group's hardpoints, one per record, in file
// order. The host model merges the hardpoints of one name into one marker,
// across groups too, and adds copies of points for the markers' triangles;
// here every record keeps its group, its whole name, its colour and its own
// points. Read by the same walk as the import and check, so a damaged file
// stops here where the import stopped.
//
//   FileBuffer myfile(path);
//   FileRecords records;
//   ImportReport report = RecordMeshFile(myfile, records);
#ifndef QM_IMPORT_FILERECORDS_H
#define QM_IMPORT_FILERECORDS_H

#include <cstdint>
#include <string>
#include <vector>

#include "FileBuffer.h"
#include "ImportReport.h"
#include "NameScheme.h"

struct FileLevel {
  int group = 0;
  int level = 0;
  float red = 0;
};

struct FileHardpoint {
  int group = 0;
  int index = 0;     // the hardpoint's place in its group
  std::string name;  // the file's bytes up to the NUL, never cut
  MarkerFamily family = MarkerFamily::None;
  float diffuse[4] = {0, 0, 0, 0};
  float shininess = 0;        // the file's 32 bits
  std::vector<float> points;  // x, y, z of each point read, in order
};

struct FileRecords {
  std::vector<FileLevel> levels;
  std::vector<FileHardpoint> hardpoints;
};

// Walks `myfile` (loaded, `pos` at 0) as CheckMeshFile does and fills
// `records`; the report keeps no finding. Its memory grows with the file,
// never with the model the file describes.
ImportReport RecordMeshFile(FileBuffer& myfile, FileRecords& records);

#endif  // QM_IMPORT_FILERECORDS_H
