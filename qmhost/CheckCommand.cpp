// `qmhost check`: walks each file as the import does, into a model that keeps
// nothing, and lists every finding with its byte offset and its record:
//
//   ship.msh: byte 291, group 0, level 1, mesh 2 (mesh record): error: ...
//   ship.msh: model: 24 meshes, 9 materials, 1234 vertices, 2345 triangles, about 96 KB
//   ship.msh: 1 error, 0 notes (2 groups, 4 detail levels, 12 meshes, 7 hardpoints, 13812 bytes)
//
// Errors are what the import stops at or cuts (its one message names the
// first); notes are what a sound file may hold. The findings are the result,
// on standard output; a file that can't be read is a failure, on standard
// error. Folders are checked as convert takes them (ConvertInputs), and more
// than one file ends with a total:
//
//   3 files: 1 clean, 1 with notes, 1 damaged, 0 failed
//
// With -q only what is wrong is left: a file's errors and its count, and the
// total when a file was damaged or failed.
#include <algorithm>
#include <iostream>
#include <memory>
#include <new>

#include <CLI/CLI.hpp>

#include "CommandOptions.h"
#include "Commands.h"
#include "ConvertInputs.h"
#include "ExitCodes.h"
#include "FileBuffer.h"
#include "ImportMeshFile.h"
#include "Messages.h"
#include "RegularFile.h"
#include "ShownText.h"
#include "StandardInput.h"

namespace {

// The findings a kind stands for, for the line that counts those not listed.
const char* KindName(FindingKind kind) {
  switch (kind) {
    case FindingKind::Truncated: return "truncated records";
    case FindingKind::VertexRangeOutside: return "vertex ranges outside the pool";
    case FindingKind::IndexRangeOutside: return "index ranges outside the pool";
    case FindingKind::CornerOutsideMesh: return "meshes with corners outside their vertices";
    case FindingKind::MarkerBeyond16Bit: return "markers past 16-bit indices";
    case FindingKind::NameCut: return "notes on cut names";
    case FindingKind::NamesMerged: return "notes on names merged by the cut";
    case FindingKind::UnreachableVertices: return "notes on unreachable vertices";
    case FindingKind::BytesAfterEnd: return "notes on bytes after the last group";
    case FindingKind::ModelFarLarger: return "notes on the model's size";
    case FindingKind::kCount: break;
  }
  return "findings";
}

std::string Count(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

enum CheckOutcome { kClean, kNoted, kDamaged, kFailed };

// Checks the file and prints its findings to standard output: all of them,
// or with `quiet` the errors and the count of a damaged file alone.
CheckOutcome CheckFile(const std::string& path, bool quiet, std::ostream& out) {
  FileError problem;
  std::unique_ptr<TemporaryFile> standardInput;
  if (path == "-") standardInput = KeepStandardInput(problem);
  const std::string read = standardInput ? standardInput->Path() : path;
  FileBuffer myfile(read.c_str());
  if (myfile.data == nullptr) {
    // FileBuffer does not say why.
    if (!problem && path != "-") problem = InputProblem(path);
    Error(FileLine(path, problem ? problem.Sentence() : "cannot read the file"));
    return kFailed;
  }
  const std::string shown = ShownPath(InputName(path));
  ImportReport check;
  try {
    check = CheckMeshFile(myfile);
  } catch (const std::bad_alloc&) {
    Error(FileLine(path, "not enough memory to check the file"));
    return kFailed;
  }
  const CheckOutcome outcome = check.Errors() > 0 ? kDamaged : check.Notes() > 0 ? kNoted : kClean;
  if (quiet && outcome != kDamaged) return outcome;
  for (const Finding& finding : check.Kept()) {
    if (quiet && IsNote(finding.kind)) continue;
    out << shown << ": " << DescribePlace(finding.place) << ": "
        << (IsNote(finding.kind) ? "note: " : "error: ") << DescribeFinding(finding) << '\n';
  }
  for (int kind = 0; kind < kFindingKinds; ++kind) {
    const FindingKind which = static_cast<FindingKind>(kind);
    const std::int64_t listed =
        std::count_if(check.Kept().begin(), check.Kept().end(),
                      [&](const Finding& finding) { return finding.kind == which; });
    if (check.Count(which) > listed && !(quiet && IsNote(which))) {
      out << shown << ": " << check.Count(which) - listed << " more " << KindName(which)
          << " not listed\n";
    }
  }
  if (!quiet) out << shown << ": model: " << DescribeModelSize(check.model) << '\n';
  const WalkedRecords& records = check.records;
  out << shown << ": "
      << (check.Errors() == 0 && check.Notes() == 0
              ? std::string("clean")
              : Count(check.Errors(), "error", "errors") + ", " +
                    Count(check.Notes(), "note", "notes"))
      << " (" << Count(records.groups, "group", "groups") << ", "
      << Count(records.levels, "detail level", "detail levels") << ", "
      << Count(records.meshes, "mesh", "meshes") << ", "
      << Count(records.hardpoints, "hardpoint", "hardpoints") << ", "
      << Count(myfile.size, "byte", "bytes") << ")\n";
  return outcome;
}

struct CheckSettings {
  std::vector<std::string> inputs;  // files and folders; - is standard input
  bool recursive = false;           // the folders' folders too
};

int RunCheck(const CheckSettings& settings) {
  const bool quiet = CurrentVerbosity() == Verbosity::Quiet;
  // A folder that can't be listed or holds no file is a failure of its own,
  // as in convert; links out of a folder are said but not counted.
  const ConvertInputs listed = ListConvertInputs(settings.inputs, settings.recursive);
  for (const std::string& line : listed.skipped) Note(line);
  for (const std::string& line : listed.unlisted) Error(line);
  std::size_t counts[4] = {0, 0, 0, listed.unlisted.size()};
  for (const Job& job : listed.jobs) ++counts[CheckFile(job.input, quiet, std::cout)];
  const std::size_t total = counts[kClean] + counts[kNoted] + counts[kDamaged] + counts[kFailed];
  const bool wrong = counts[kDamaged] + counts[kFailed] > 0;
  if (total > 1 && (wrong || !quiet))
    std::cout << total << " files: " << counts[kClean] << " clean, " << counts[kNoted]
              << " with notes, " << counts[kDamaged] << " damaged, " << counts[kFailed]
              << " failed\n";
  return wrong ? kExitFailure : kExitClean;
}

}  // namespace

Command AddCheckCommand(CLI::App& app) {
  auto settings = std::make_shared<CheckSettings>();
  CLI::App* command = app.add_subcommand("check", "List what is wrong with .msh files, and where");
  command->footer(
      "Walks each file as the import does, into a model that keeps nothing, and lists every\n"
      "finding with its byte offset and record, the size of the model the file describes, and\n"
      "a count. Errors are what the import stops at or cuts; notes are what a sound file may\n"
      "hold (bytes after the last group, a cut name). A folder's .msh files are checked in\n"
      "name order, and more than one file ends with a total. With -q only what is wrong is\n"
      "left: the errors of a damaged file and its count, and the total if a file was damaged\n"
      "or failed.\n\n"
      "Exit status: 0 every file without errors; 1 otherwise; 2 usage error.");
  command
      ->add_option("FILE", settings->inputs,
                   "The .msh files to check, and folders whose .msh files to check; - reads "
                   "standard input")
      ->required();
  command->add_flag("-r,--recursive", settings->recursive,
                    "Also check the .msh files in the folders' folders");
  return {command, [settings] { return RunCheck(*settings); }};
}
