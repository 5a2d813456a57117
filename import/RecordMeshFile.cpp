// The walk that keeps the file's own records: what the Python reader gives
// beside the host model.
#include "FileRecords.h"
#include "ImportWalk.h"
#include "RecordingBuilder.h"

ImportReport RecordMeshFile(FileBuffer& myfile, FileRecords& records) {
  records = FileRecords();
  ImportReport report;
  RecordingBuilder builder(records);
  ImportWalk<RecordingBuilder> walk(myfile, builder, report);
  WalkMeshFile(walk);
  return report;
}
