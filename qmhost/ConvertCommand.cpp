// `qmhost convert`: many files through the plug-in in one go, each saved in
// one format, with progress on standard error and a closing count. The files
// are listed (ConvertInputs), their outputs claimed (OutputClaims) and
// converted in jobs side by side (ConvertJobs), one model to a job; what is
// said of them comes in the order they were given, whatever order they
// finish in.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <system_error>

#include <CLI/CLI.hpp>

#include "BatchNotes.h"
#include "CommandOptions.h"
#include "Commands.h"
#include "ConvertInputs.h"
#include "ConvertJobs.h"
#include "ConvertProgress.h"
#include "ConvertReport.h"
#include "ExitCodes.h"
#include "FileError.h"
#include "InputFiles.h"
#include "Messages.h"
#include "OutputClaims.h"
#include "PluginImport.h"
#include "PluginModule.h"
#include "PluginReports.h"
#include "SaveContent.h"
#include "SaveFormats.h"

namespace fs = std::filesystem;

namespace {

// What is said of a file whose conversion ran out of memory.
constexpr char kNoMemory[] = "not enough memory to convert it";

struct ConvertSettings {
  std::vector<std::string> inputs;  // files and folders
  bool recursive = false;           // the folders' folders too
  const SaveFormat* to = FormatNamed("glb");
  std::optional<std::string> folder;  // where the outputs go; beside each input if absent
  SaveChoices save;
  std::string plugin;
  std::uint64_t memoryLimit = 0;
  CLI::Option* memoryLimitOption = nullptr;  // to tell a limit given from the default
  unsigned jobs = 0;                         // files converted side by side; 0: one per core
  std::optional<std::string> filesFrom;      // a list of more inputs, "-" for standard input
  bool nulSeparated = false;                 // the list's names end with NUL bytes
  std::optional<std::string> shardText;      // K/N: this run converts the K-th part of N
  Shard shard;
  std::optional<std::string>
      report;  // the JSON lines of the files' outcomes, "-" to standard output
};

// FOLDER/RELATIVE.EXT, or beside the input without a folder.
std::string OutputPath(const Job& job, const ConvertSettings& settings) {
  fs::path output =
      settings.folder ? fs::path(*settings.folder) / job.relative : fs::path(job.input);
  output.replace_extension(settings.to->extensions.front());
  return output.string();
}

int TerminalWidth() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Makes `folder` and the folders it is in; the error when it can't be made.
FileError MakeFolder(const fs::path& folder) {
  std::error_code error;
  if (folder.empty() || fs::is_directory(folder, error)) return FileError();
  fs::create_directories(folder, error);
  if (!error) return FileError();
  return FileError::System(FileAction::kMakeFolder, folder.string(), error.value());
}

// Makes the folder an output goes into, below -d.
FileError MakeFolderOf(const std::string& output) {
  return MakeFolder(fs::path(output).parent_path());
}

// What every job of a batch shares.
struct Batch {
  const ConvertSettings& settings;
  PlugIn& plugin;
  const RunInputs& inputs;
  OutputClaims& claims;
  std::uint64_t memoryLimit;
};

// Writes the files of `plan` to their temporaries; the error when they
// can't be written, or memory ran out.
FileError WriteSave(const SavePlan& plan, StagedSave& staged) {
  try {
    return staged.Write(plan.files);
  } catch (const std::bad_alloc&) {
    return FileError::NoMemory(plan.path, plan.format->title);
  }
}

// The counts of the report: meshes, their vertices and their triangles.
void CountModel(qmModel* model, ConvertedFacts& facts) {
  facts.counted = true;
  const int meshes = qmModel_GetMeshCount(model);
  facts.meshes = static_cast<std::uint64_t>(meshes);
  for (int m = 0; m < meshes; ++m) {
    const qmMesh* mesh = qmModel_GetMeshAt(model, m);
    facts.vertices += static_cast<std::uint64_t>(qmMesh_GetVertexCount(mesh));
    facts.triangles += static_cast<std::uint64_t>(qmMesh_GetTriangleCount(mesh));
  }
}

// Imports one file and, once the files its save writes are its own, writes
// them: they go in place with Place.
void ImportAndWrite(const Batch& batch, const Job& job, std::size_t number,
                    const std::string& output, Settling& settling, Converted& converted) {
  const ConvertSettings& settings = batch.settings;
  std::string& lines = converted.lines;
  const PluginImport imported = ImportThroughPlugin(batch.plugin, job.input, batch.memoryLimit);
  for (const std::string& message : imported.messages) lines += PluginLine(job.input, message);
  if (!imported.messages.empty()) converted.facts.message = imported.messages.front();
  if (!imported.limitNote.empty()) lines += FileLine(job.input, imported.limitNote);
  if (!imported.model) {
    converted.failure = imported.error;
    return;
  }
  qmModel* const model = imported.model.get();
  CountModel(model, converted.facts);
  SaveSettings save = settings.save.settings;
  save.source = job.input;
  // Planned once: the files claimed and checked are those written. The
  // writers add to the notes as the save is written.
  ExportNotes notes;
  SavePlan plan;
  if (FileError failed = PlanSave(model, *settings.to, save, output, notes, plan)) {
    converted.failure = std::move(failed);
    return;
  }
  const std::vector<std::string> paths = plan.Paths();
  const std::string earlier = batch.claims.Claim(number, paths);
  settling.Now();
  const std::string replaced = batch.inputs.Replaced(paths);
  if (!replaced.empty()) {
    converted.failure = FileError::ReplacesInput(output, replaced);
    return;
  }
  if (!earlier.empty()) {
    converted.failure = FileError::Claimed(earlier);
    return;
  }
  auto staged = std::make_unique<StagedSave>();
  converted.failure = WriteSave(plan, *staged);
  if (converted.failure) return;
  converted.staged = std::move(staged);
  converted.facts.outputs = paths;
  converted.placedFrom = lines.size();
  // The notes (values the format could not hold, levels and textures left
  // out) need nothing of the user file by file, nor make the file damaged:
  // said with -v, and counted for the batch's end.
  converted.facts.notes = NotesOf(notes);
  if (CurrentVerbosity() == Verbosity::Verbose)
    for (const std::string& line : notes.Lines()) lines += FileLine(output, line);
  if (!imported.Clean() || imported.error) {
    if (imported.error) lines += FileLine(job.input, imported.error.Sentence());
    lines += FileLine(job.input, "saved what was read as " + output);
    converted.outcome = kDamaged;
    return;
  }
  if (CurrentVerbosity() == Verbosity::Verbose)
    lines += FileLine(job.input, "converted to " + output);
  converted.outcome = kConverted;
}

// Leaves out the save of `converted`, and what was to be said once it was
// in place.
void Unplaced(Converted& converted) {
  converted.staged.reset();
  converted.facts.outputs.clear();
  converted.facts.notes.clear();
  converted.outcome = kFailed;
  if (converted.placedFrom != std::string::npos) converted.lines.resize(converted.placedFrom);
}

// Converts the file numbered `number` up to its save's files written; what
// is said about it goes into the result.
//
// Whatever the file, this returns: every allocation of its conversion is
// inside the try, so memory that runs out for one file is said of that file
// (formed by the caller once the file's memory is given back) and leaves the
// next its chance, and no exception leaves a job's thread.
Converted ConvertFile(const Batch& batch, const Job& job, std::size_t number,
                      const std::vector<std::size_t>& sharedNames) {
  Converted converted;
  converted.facts.started = std::chrono::steady_clock::now();
  Settling settling(batch.claims, number);
  try {
    batch.claims.WaitFor(sharedNames);
    const std::string output = OutputPath(job, batch.settings);
    const std::vector<std::string> own = batch.settings.to->fixedPaths(output);
    const std::string replaced = batch.inputs.Replaced(own);
    if (!replaced.empty())
      converted.failure = FileError::ReplacesInput(output, replaced);
    else if (batch.claims.Earlier(number, own))
      converted.failure = FileError::Claimed(output);
    else if (FileError error = MakeFolderOf(output))
      converted.failure = std::move(error);
    else
      ImportAndWrite(batch, job, number, output, settling, converted);
  } catch (const std::bad_alloc&) {
    Unplaced(converted);
    converted.failure = FileError();
    converted.outOfMemory = true;
  }
  return converted;
}

// What is said of a file, in the order the progress shows them.
std::string LinesOf(const Converted& converted, const Job& job) {
  std::string lines = converted.lines;
  if (converted.failure) lines += ErrorLine(job.input, converted.failure);
  if (converted.outOfMemory) lines += FileLine(job.input, kNoMemory);
  return lines;
}

// Puts the written saves of a batch in place: flushed to the disk together,
// then each renamed. Like ConvertFile, it returns whatever happens; memory
// that runs out leaves the batch's saves out, each said of its file.
void PlaceStaged(const std::vector<Converted*>& batch) {
  try {
    std::vector<StagedSave*> saves;
    std::vector<std::size_t> saved;
    for (std::size_t n = 0; n < batch.size(); ++n) {
      if (!batch[n]->staged) continue;
      saves.push_back(batch[n]->staged.get());
      saved.push_back(n);
    }
    std::vector<FileError> errors;
    StagedSave::PlaceTogether(saves, errors);
    for (std::size_t n = 0; n < saved.size(); ++n) {
      Converted& converted = *batch[saved[n]];
      if (errors[n]) {
        Unplaced(converted);
        converted.failure = std::move(errors[n]);
      }
      converted.staged.reset();
    }
  } catch (const std::bad_alloc&) {
    for (Converted* converted : batch) {
      if (!converted->staged) continue;
      Unplaced(*converted);
      converted->failure = FileError();
      converted->outOfMemory = true;
    }
  }
}

void Place(const std::vector<Converted*>& batch) {
  PlaceStaged(batch);
  const auto now = std::chrono::steady_clock::now();
  for (Converted* converted : batch)
    converted->facts.seconds =
        std::chrono::duration<double>(now - converted->facts.started).count();
}

// The report's line of a file.
std::string ReportOf(const Converted& converted, const Job& job) {
  static const char* const kStatus[] = {"converted", "damaged", "failed"};
  std::string error;
  if (converted.failure)
    error = converted.failure.Sentence();
  else if (converted.outOfMemory)
    error = kNoMemory;
  return ReportLine(job.input, kStatus[converted.outcome], error, converted.facts);
}

// The inputs of the command line, then those of --files-from; false after
// saying why the list can't be read.
bool GatherInputs(const ConvertSettings& settings, std::vector<std::string>& inputs) {
  inputs = settings.inputs;
  if (!settings.filesFrom) return true;
  std::string error;
  if (ReadNameList(*settings.filesFrom, settings.nulSeparated, inputs, error)) return true;
  Error(FileLine(*settings.filesFrom, "cannot read the list of files: " + error));
  return false;
}

int RunConvert(const ConvertSettings& settings) {
  if (!FormatTakesSettings(*settings.to, settings.save)) return kExitUsage;
  for (const std::string& input : settings.inputs) {
    if (input == "-") {
      Error(
          MessageLine("convert reads files and folders; for standard input, qmhost import - -o "
                      "OUT"));
      return kExitUsage;
    }
  }
  std::vector<std::string> given;
  if (!GatherInputs(settings, given)) return kExitUsage;
  if (given.empty() && !settings.filesFrom) {
    Error(MessageLine(
        "convert: FILE or --files-from LIST is required (qmhost convert --help tells more)"));
    return kExitUsage;
  }
  // The files of the folders given, in the order given; what can't be
  // listed or converted at all is a failure of its own. Links out of a
  // folder given are said but not counted. A shard takes its part of the
  // files, each with the output it has in the whole batch.
  const ConvertInputs listed = ListConvertInputs(given, settings.recursive);
  const std::vector<Job> jobs =
      settings.shardText ? JobsOfShard(listed.jobs, settings.shard) : listed.jobs;
  if (settings.folder) {
    std::error_code error;
    fs::create_directories(*settings.folder, error);
    if (error) {
      Error(ErrorLine(*settings.folder,
                      FileError::System(FileAction::kMakeFolder, *settings.folder, error.value())));
      return kExitUsage;
    }
  }
  const std::unique_ptr<PluginModule> module = LoadImportPlugin(settings.plugin);
  if (!module) return kExitUsage;

  // Every file of the batch is an input of every save: `convert a.msh a.glb`
  // must not replace a.glb before it is read.
  RunInputs inputs;
  inputs.Add(settings.plugin);
  for (const Job& job : jobs) inputs.Add(job.input);

  // The report is written over, so it must be none of the inputs.
  ConvertReport report;
  if (settings.report) {
    const std::string replaced =
        *settings.report == "-" ? std::string() : inputs.Replaced({*settings.report});
    const std::string error = replaced.empty()
                                  ? report.Open(*settings.report)
                                  : FileLine(*settings.report, "not the report: " + replaced);
    if (!error.empty()) {
      Error(error);
      return kExitUsage;
    }
  }

  // The output folders below -d are made before outputs are compared, so
  // that each is compared as the folder it is, whatever links lead there; one
  // that can't be made is said in its file's turn.
  if (settings.folder) {
    for (const Job& job : jobs) MakeFolderOf(OutputPath(job, settings));
  }

  // A save's own files are claimed in the order given before any job starts.
  OutputClaims claims(jobs.size());
  for (std::size_t n = 0; n < jobs.size(); ++n)
    claims.Claim(n, settings.to->fixedPaths(OutputPath(jobs[n], settings)));

  // The default memory limit is for all models at once: each job's model
  // gets its share. A limit given is each model's.
  const unsigned jobCount = settings.jobs != 0 ? settings.jobs : CoreCount();
  std::uint64_t memoryLimit = settings.memoryLimit;
  if (settings.memoryLimitOption->count() == 0 && memoryLimit != 0)
    memoryLimit /= std::min<std::uint64_t>(jobCount, std::max<std::size_t>(jobs.size(), 1));

  // The plug-in keeps nothing of a run in itself, and each thread answers
  // its own dialogs: one plug-in object serves every job.
  const Batch batch{settings, *module->Object(), inputs, claims, memoryLimit};
  PrepareSaves();

  const bool terminal = ::isatty(STDERR_FILENO) != 0 && CurrentVerbosity() != Verbosity::Quiet;
  ConvertProgress progress(std::cerr, terminal, terminal ? TerminalWidth() : 80, jobs.size());
  std::size_t counts[3] = {0, 0, listed.unlisted.size()};
  BatchNotes notes;
  for (const std::string& line : listed.skipped) progress.Say(line);
  for (const std::string& line : listed.unlisted) progress.Say(line);
  {
    std::vector<std::string> outputs;
    for (const Job& job : jobs) outputs.push_back(OutputPath(job, settings));
    const std::vector<std::vector<std::size_t>> sharedNames = SharedNames(claims, outputs);
    ConvertJobs running(
        jobs.size(), jobCount,
        [&](std::size_t n) { return ConvertFile(batch, jobs[n], n, sharedNames[n]); }, Place);
    for (std::size_t n = 0; n < jobs.size(); ++n) {
      progress.Start(jobs[n].input);
      const Converted converted = running.Take(n);
      ++counts[converted.outcome];
      notes.Add(jobs[n].input, converted.facts.notes);
      progress.Done(LinesOf(converted, jobs[n]));
      // Written as each file is done, in the order given: a batch cut short
      // leaves the lines of the files it finished. Formed only for a report:
      // without one, the batch's thread allocates no more than it did.
      if (report.IsOpen()) report.Write(ReportOf(converted, jobs[n]));
    }
  }
  if (CurrentVerbosity() != Verbosity::Quiet)
    for (const std::string& line : notes.Lines()) progress.Say(line);
  progress.Finish();
  const std::string reportError = report.Close();
  if (!reportError.empty()) Error(reportError);

  // Standard output is the report's when it goes there; the count then goes
  // with the other lines.
  const std::size_t total = counts[0] + counts[1] + counts[2];
  std::ostream& countTo = settings.report && *settings.report == "-" ? std::cerr : std::cout;
  if (CurrentVerbosity() != Verbosity::Quiet)
    countTo << total << (total == 1 ? " file: " : " files: ") << counts[kConverted]
            << " converted cleanly, " << counts[kDamaged] << " damaged (converted with a message), "
            << counts[kFailed] << " failed\n";
  return counts[kConverted] == total && reportError.empty() ? kExitClean : kExitFailure;
}

}  // namespace

Command AddConvertCommand(CLI::App& app) {
  auto settings = std::make_shared<ConvertSettings>();
  CLI::App* command = app.add_subcommand("convert", "Convert many .msh files in one go");
  command->footer(
      "Each file goes through the plug-in into DIR/NAME.EXT (beside the input without -d); the\n"
      "files of a folder keep their place under DIR. Files are converted side by side (-j), one\n"
      "model a job, and said of in the order given. One broken file never stops the batch;\n"
      "progress and problems go to standard error, then each kind of note once (each file's\n"
      "with -v), and a count of the outcomes to standard output.\n\n"
      "Exit status: 0 all converted cleanly; 1 a file was damaged (converted with a message)\n"
      "or failed; 2 usage error or a module that can't be loaded.");
  command->add_option("FILE", settings->inputs,
                      "The .msh files to convert, and folders whose .msh files to convert");
  command->add_flag("-r,--recursive", settings->recursive,
                    "Also convert the .msh files in the folders' folders");
  AddFormatOption(*command, settings->to, "The format to save in (default: glb)");
  command->add_option("-d,--dir", settings->folder, "The folder to save into (made if missing)")
      ->type_name("DIR");
  command
      ->add_option("-j,--jobs", settings->jobs,
                   "Files converted side by side, one model each (default: one per core, " +
                       std::to_string(CoreCount()) + " here)")
      ->type_name("N")
      ->check(CLI::Range(1u, 256u).description(""));
  CLI::Option* list =
      command
          ->add_option("--files-from", settings->filesFrom,
                       "Also convert the files and folders LIST names, one a line (blank lines "
                       "left out), relative to the current folder; - reads standard input")
          ->type_name("LIST");
  command
      ->add_flag("-0,--null", settings->nulSeparated,
                 "LIST's names end with NUL bytes (find -print0), not with lines")
      ->needs(list)
      ->option_text(" ");
  command
      ->add_option("--shard", settings->shardText,
                   "Convert only the K-th of N parts of the files, K from 0 (0/4 to 3/4): of "
                   "the files in sorted order, every N-th from the K-th on. The N parts are all "
                   "the files, each saved where the whole batch saves it")
      ->type_name("K/N")
      ->check(CLI::Validator(
          [settings](std::string& text) { return ParseShard(text, settings->shard); }, ""));
  command
      ->add_option("--report", settings->report,
                   "Write each file's outcome to FILE as a line of JSON as it is done (input, "
                   "outputs, status, the plug-in's message, notes, counts, seconds); - writes "
                   "to standard output, and the count goes to standard error")
      ->type_name("FILE");
  AddSaveOptions(*command, settings->save);
  AddPluginOption(*command, settings->plugin);
  settings->memoryLimitOption = AddMemoryLimitOption(
      *command, settings->memoryLimit, ", shared by the jobs (a limit given is each model's)");
  return {command, [settings] { return RunConvert(*settings); }};
}
