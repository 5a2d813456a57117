// The report of a `convert` batch (--report FILE): a JSON object per file, a
// line each, written as each file is done, so that a batch cut short leaves
// a report of the files it finished:
//
//   {"input":"ships/a.msh","outputs":["out/a.glb"],"status":"converted",
//    "message":null,"error":null,"notes":[...],"meshes":3,"vertices":72,
//    "triangles":40,"seconds":0.0021}
#ifndef QMHOST_CONVERTREPORT_H
#define QMHOST_CONVERTREPORT_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "BatchNotes.h"

// What the report says of a file beside its outcome, gathered as it is
// converted.
struct ConvertedFacts {
  std::chrono::steady_clock::time_point started;
  double seconds = 0;                // from its import's start to its save in place
  std::vector<std::string> outputs;  // every file its save wrote, the output named last
  std::string message;               // the plug-in's message box, if it showed one
  std::vector<FileNote> notes;
  bool counted = false;  // a model was read: the counts hold
  std::uint64_t meshes = 0;
  std::uint64_t vertices = 0;
  std::uint64_t triangles = 0;
};

// The report's line for a file (with its end). `status` is "converted",
// "damaged" or "failed"; `error` why it failed or was damaged, if qmhost
// says more than the plug-in did.
std::string ReportLine(const std::string& input, const char* status, const std::string& error,
                       const ConvertedFacts& facts);

// The report file, or standard output for "-".
class ConvertReport {
 public:
  ConvertReport() = default;
  ~ConvertReport();
  ConvertReport(const ConvertReport&) = delete;
  ConvertReport& operator=(const ConvertReport&) = delete;

  // Opens (replacing) the report at `path`; the error line when it can't.
  std::string Open(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  // Writes a line and hands it to the system; the first failure is kept.
  void Write(const std::string& line);
  // The error line of the first write that failed, or of the close; empty
  // when all went well.
  std::string Close();

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  int error_ = 0;
};

#endif  // QMHOST_CONVERTREPORT_H
