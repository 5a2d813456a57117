// `qmhost convert`: many files through the plug-in in one go, each saved in
// one format, with progress on standard error and a closing count. Files are
// converted in jobs side by side (-j), one model to a job; what is said of
// them comes in the order they were given, whatever order they finish in.
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <CLI/CLI.hpp>

#include "CommandOptions.h"
#include "Commands.h"
#include "ConvertProgress.h"
#include "ExitCodes.h"
#include "InputFiles.h"
#include "Messages.h"
#include "PluginImport.h"
#include "PluginModule.h"
#include "PluginReports.h"
#include "SaveContent.h"
#include "SaveFormats.h"

namespace fs = std::filesystem;

namespace {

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
};

// A file to convert, and its path under the output folder without the
// extension: its name for a file given, its path inside the folder given
// for one found there.
struct Job {
  std::string input;
  fs::path relative;
};

bool IsMeshFile(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".msh";
}

// Whether `path`, a link found in `folder`, leads to a file inside it (or
// inside its folders): the file it names, links followed, lies below the
// folder's own place.
bool StaysInside(const fs::path& path, const fs::path& folder) {
  std::error_code error;
  const fs::path target = fs::canonical(path, error);
  if (error) return false;
  const fs::path inside = fs::canonical(folder, error);
  if (error) return false;
  const fs::path relative = target.lexically_relative(inside);
  return !relative.empty() && *relative.begin() != "..";
}

// The .msh files in `folder` (and in its folders, with `recursive`), in name
// order. Links to folders are not followed, nor links to files outside
// `folder`: files from strangers must not bring in files from elsewhere. Each
// link left out is a line in `skipped`. False with `error` when the folder
// can't be read.
bool FindMeshFiles(const std::string& folder, bool recursive, std::vector<Job>& jobs,
                   std::vector<std::string>& skipped, std::string& error) {
  std::vector<Job> found;
  std::vector<std::string> links;
  std::error_code code;
  const auto take = [&](const fs::directory_entry& entry) {
    std::error_code ignored;
    if (!IsMeshFile(entry.path()) || entry.is_directory(ignored)) return;
    if (entry.is_symlink(ignored) && !StaysInside(entry.path(), folder)) {
      links.push_back(entry.path().string());
      return;
    }
    found.push_back({entry.path().string(), entry.path().lexically_relative(folder)});
  };
  if (recursive) {
    for (fs::recursive_directory_iterator entry(folder, code), end; !code && entry != end;
         entry.increment(code))
      take(*entry);
  } else {
    for (fs::directory_iterator entry(folder, code), end; !code && entry != end;
         entry.increment(code))
      take(*entry);
  }
  if (code) {
    error = code.message();
    return false;
  }
  std::sort(found.begin(), found.end(),
            [](const Job& a, const Job& b) { return a.relative < b.relative; });
  jobs.insert(jobs.end(), found.begin(), found.end());
  std::sort(links.begin(), links.end());
  for (const std::string& link : links)
    skipped.push_back(FileLine(link, "left out: a link to a file outside " + folder));
  return true;
}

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

enum Outcome { kConverted, kDamaged, kFailed };

// The processor cores qmhost may run on.
unsigned CoreCount() {
  cpu_set_t cores;
  if (::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
    return static_cast<unsigned>(CPU_COUNT(&cores));
  return std::max(1u, std::thread::hardware_concurrency());
}

// The identity of a folder an output goes into: "DEVICE:INODE" of the folder,
// or, for one not made yet, of its nearest folder that is, followed by the
// path from there ("DEVICE:INODE/new/deeper"). Links and other spellings of
// a folder that exists come to the same identity; for the rest the path
// string is all there is.
std::string FolderIdentity(const std::string& folder) {
  fs::path existing = folder.empty() ? fs::path(".") : fs::path(folder);
  fs::path below;
  for (;;) {
    struct stat s;
    if (::stat(existing.c_str(), &s) == 0 && S_ISDIR(s.st_mode)) {
      std::string identity = std::to_string(s.st_dev) + ":" + std::to_string(s.st_ino);
      const std::string rest = below.lexically_normal().string();
      if (!rest.empty() && rest != ".") identity += "/" + rest;
      return identity;
    }
    const fs::path parent = existing.parent_path();
    if (existing == "." || parent == existing || existing.filename().empty()) break;
    below = below.empty() ? existing.filename() : existing.filename() / below;
    existing = parent.empty() ? fs::path(".") : parent;
  }
  std::error_code ignored;
  return fs::absolute(folder, ignored).lexically_normal().string();
}

// The files the saves of a batch write, each claimed by the first file in
// the order given whose save writes it: a later file's save that would
// write it again is refused, as "already the output of an earlier file",
// whichever job gets there first.
//
// A save's own files (OUT and an .obj's .mtl) are known before the import
// and claimed when the batch is planned; the files the model adds (level
// files, images beside OUT) only after it. Those are all named OUT's name
// without its extension, a dot and more, so only the saves of names that
// are one another's start, up to a dot ("ship" and "ship.lod1"), can meet:
// such a file waits until the earlier ones have claimed all they write.
//
// Outputs are compared by what they are, the identity of their folder and
// their name, so that a link inside -d can't make two files' outputs one.
// Each folder is looked at the first time an output names it, and keeps that
// identity for the run: a folder a job makes later is still the folder the
// batch was planned with.
class OutputClaims {
 public:
  explicit OutputClaims(std::size_t files) : settled_(files, false) {}

  // What the batch compares `path` by: its folder's identity and its name.
  std::string Key(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return KeyOf(path);
  }

  // Claims `paths` for the file numbered `file`; returns the first of them
  // that is an earlier file's, or an empty string.
  std::string Claim(std::size_t file, const std::vector<std::string>& paths) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string earlier;
    for (const std::string& path : paths) {
      const auto claimed = owners_.emplace(KeyOf(path), file);
      if (claimed.second) continue;
      if (claimed.first->second > file)
        claimed.first->second = file;
      else if (claimed.first->second < file && earlier.empty())
        earlier = path;
    }
    return earlier;
  }
  // Whether one of `paths` is an earlier file's.
  bool Earlier(std::size_t file, const std::vector<std::string>& paths) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& path : paths) {
      const auto claimed = owners_.find(KeyOf(path));
      if (claimed != owners_.end() && claimed->second < file) return true;
    }
    return false;
  }
  // The file has claimed all it will.
  void Settle(std::size_t file) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      settled_[file] = true;
    }
    settledChanged_.notify_all();
  }
  void WaitFor(const std::vector<std::size_t>& files) {
    std::unique_lock<std::mutex> lock(mutex_);
    settledChanged_.wait(lock, [&] {
      return std::all_of(files.begin(), files.end(), [&](std::size_t n) { return settled_[n]; });
    });
  }

 private:
  std::string KeyOf(const std::string& path) {
    const fs::path whole(path);
    const std::string folder = whole.parent_path().string();
    auto known = folders_.find(folder);
    if (known == folders_.end()) known = folders_.emplace(folder, FolderIdentity(folder)).first;
    return known->second + "/" + whole.filename().string();
  }

  std::mutex mutex_;
  std::condition_variable settledChanged_;
  std::map<std::string, std::string> folders_;  // a folder as named, and its identity
  std::map<std::string, std::size_t> owners_;
  std::vector<bool> settled_;
};

// Settles a file's claims when it goes, whichever way its conversion ends.
class Settling {
 public:
  Settling(OutputClaims& claims, std::size_t file) : claims_(claims), file_(file) {}
  ~Settling() { Now(); }
  Settling(const Settling&) = delete;
  Settling& operator=(const Settling&) = delete;
  void Now() {
    if (!done_) claims_.Settle(file_);
    done_ = true;
  }

 private:
  OutputClaims& claims_;
  std::size_t file_;
  bool done_ = false;
};

// For each output, the earlier outputs whose saves may write a file of the
// same name (OutputClaims): those whose name without the extension is its
// own, or one another's start up to a dot.
std::vector<std::vector<std::size_t>> SharedNames(OutputClaims& claims,
                                                  const std::vector<std::string>& outputs) {
  std::map<std::string, std::vector<std::size_t>> byStem;
  std::vector<std::string> stems;
  for (std::size_t n = 0; n < outputs.size(); ++n) {
    stems.push_back(WithoutExtension(claims.Key(outputs[n])));
    byStem[stems.back()].push_back(n);
  }
  std::vector<std::vector<std::size_t>> earlier(outputs.size());
  const auto take = [&](std::size_t file, const std::vector<std::size_t>& others) {
    for (std::size_t other : others)
      if (other < file) earlier[file].push_back(other);
  };
  for (std::size_t n = 0; n < outputs.size(); ++n) {
    const std::string& stem = stems[n];
    take(n, byStem[stem]);
    // Names that start this one: "a/ship" for "a/ship.lod1".
    for (std::size_t dot = stem.find('.', stem.find_last_of('/') + 1); dot != std::string::npos;
         dot = stem.find('.', dot + 1)) {
      const auto shorter = byStem.find(stem.substr(0, dot));
      if (shorter != byStem.end()) take(n, shorter->second);
    }
    // Names this one starts: "a/ship.lod1" for "a/ship".
    const std::string start = stem + ".";
    for (auto longer = byStem.lower_bound(start);
         longer != byStem.end() && longer->first.compare(0, start.size(), start) == 0; ++longer)
      take(n, longer->second);
  }
  return earlier;
}

// Makes the folder an output goes into, below -d; false with a line said when
// it can't be made.
bool MakeFolderOf(const std::string& output, std::string& lines) {
  const fs::path folder = fs::path(output).parent_path();
  std::error_code error;
  if (folder.empty() || fs::is_directory(folder, error)) return true;
  fs::create_directories(folder, error);
  if (!error) return true;
  lines += FileLine(folder.string(), "cannot make the folder: " + error.message());
  return false;
}

// What became of one file, for the progress and the count. A save written
// and not yet in place (staged) has what to say once it is.
struct Converted {
  Outcome outcome = kFailed;
  std::string lines;           // what is to be said about it
  bool outOfMemory = false;    // memory ran out: said after the lines (LinesOf)
  bool levelsLeftOut = false;  // its save left detail levels out
  std::unique_ptr<StagedSave> staged;
  std::string input;
  std::string placedLines;  // said once the save is in place
  Outcome placedOutcome = kFailed;
};

// What every job of a batch shares.
struct Batch {
  const ConvertSettings& settings;
  PlugIn& plugin;
  const RunInputs& inputs;
  OutputClaims& claims;
  std::uint64_t memoryLimit;
};

// Writes the files of a save of `model` to their temporaries; false with
// `error`, "not enough memory to save a.glb as glTF" when memory ran out.
bool WriteSave(qmModel* model, const SaveFormat& format, const SaveSettings& settings,
               const std::string& path, ExportNotes& notes, StagedSave& staged,
               std::string& error) {
  try {
    std::vector<FileToSave> files;
    return format.files(model, settings, path, notes, files, error) && staged.Write(files, error);
  } catch (const std::bad_alloc&) {
    error = "not enough memory to save " + path + " as " + format.title;
    return false;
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
  if (!imported.limitNote.empty()) lines += FileLine(job.input, imported.limitNote);
  if (!imported.model) {
    lines += FileLine(job.input, imported.error);
    return;
  }
  qmModel* const model = imported.model.get();
  SaveSettings save = settings.save.settings;
  save.source = job.input;
  const std::vector<std::string> paths = settings.to->paths(model, save, output);
  const std::string earlier = batch.claims.Claim(number, paths);
  settling.Now();
  const std::string replaced = batch.inputs.Replaced(paths);
  if (!replaced.empty()) {
    lines += FileLine(job.input, "cannot save " + output + ": " + replaced);
    return;
  }
  if (!earlier.empty()) {
    lines += FileLine(job.input, earlier + " is already the output of an earlier file");
    return;
  }
  ExportNotes notes;
  std::string error;
  auto staged = std::make_unique<StagedSave>();
  if (!WriteSave(model, *settings.to, save, output, notes, *staged, error)) {
    lines += FileLine(job.input, error);
    return;
  }
  converted.staged = std::move(staged);
  converted.input = job.input;
  // Values the format could not hold are the format's limit, not damage to
  // the file: said, but the file counts as converted. The levels every save
  // leaves out by default are said once for the batch, and file by file
  // with -v.
  std::string& placed = converted.placedLines;
  for (const std::string& line : notes.Lines()) {
    const Verbosity shown = line == notes.levelsLeftOut ? Verbosity::Verbose : Verbosity::Normal;
    if (CurrentVerbosity() >= shown) placed += FileLine(output, line);
  }
  converted.levelsLeftOut = !notes.levelsLeftOut.empty();
  if (!imported.Clean() || !imported.error.empty()) {
    if (!imported.error.empty()) placed += FileLine(job.input, imported.error);
    placed += FileLine(job.input, "saved what was read as " + output);
    converted.placedOutcome = kDamaged;
    return;
  }
  if (CurrentVerbosity() == Verbosity::Verbose)
    placed += FileLine(job.input, "converted to " + output);
  converted.placedOutcome = kConverted;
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
  Settling settling(batch.claims, number);
  try {
    batch.claims.WaitFor(sharedNames);
    const std::string output = OutputPath(job, batch.settings);
    const std::vector<std::string> own = batch.settings.to->fixedPaths(output);
    const std::string replaced = batch.inputs.Replaced(own);
    if (!replaced.empty())
      converted.lines = FileLine(job.input, "cannot save " + output + ": " + replaced);
    else if (batch.claims.Earlier(number, own))
      converted.lines = FileLine(job.input, output + " is already the output of an earlier file");
    else if (MakeFolderOf(output, converted.lines))
      ImportAndWrite(batch, job, number, output, settling, converted);
  } catch (const std::bad_alloc&) {
    converted.staged.reset();
    converted.outcome = kFailed;
    converted.outOfMemory = true;
  }
  return converted;
}

// What is said of a file, in the order the progress shows them.
std::string LinesOf(const Converted& converted, const Job& job) {
  if (!converted.outOfMemory) return converted.lines;
  return converted.lines + FileLine(job.input, "not enough memory to convert it");
}

// Puts a written save in place: flushed to the disk and renamed.
// Like ConvertFile, it returns whatever happens.
void Place(Converted& converted) {
  if (!converted.staged) return;
  try {
    // Room for what is said once the save is in place, made before it is.
    converted.lines.reserve(converted.lines.size() + converted.placedLines.size());
    std::string error;
    if (converted.staged->Place(error)) {
      converted.lines += converted.placedLines;
      converted.outcome = converted.placedOutcome;
    } else {
      converted.lines += FileLine(converted.input, error);
    }
  } catch (const std::bad_alloc&) {
    converted.outOfMemory = true;
  }
  converted.staged.reset();
}

// The jobs of a batch: each takes the next file not yet taken, in the order
// given, converts it and writes its save; a placer of its own then waits for
// the disk and puts the save in place while the job goes on with its next
// file. What became of each file is left for the progress, which shows the
// files in the order given.
//
// The threads allocate nothing outside a file's conversion (ConvertFile,
// Place) but once as each starts: the allocator's state for the thread is
// made then, before any job begins, while memory is still to be had.
class Jobs {
 public:
  Jobs(const Batch& batch, const std::vector<Job>& files, unsigned count)
      : batch_(batch),
        files_(files),
        sharedNames_(SharedNames(batch.claims, Outputs(batch.settings, files))),
        results_(files.size()),
        finished_(files.size(), false) {
    written_.reserve(files.size());  // each file is written once: no allocation in a job
    // Fewer threads than asked (none to be had) still get the batch done,
    // and none converts it here, in Take. A job is started after its placer.
    std::unique_lock<std::mutex> lock(mutex_);
    count = static_cast<unsigned>(std::min<std::size_t>(count, files.size()));
    try {
      threads_.reserve(2 * std::size_t{count});
      for (unsigned n = 0; n < count; ++n) {
        threads_.emplace_back([this] {
          if (Started()) PlaceWritten();
        });
        threads_.emplace_back([this] {
          if (Started()) Work();
        });
        ++jobs_;
      }
    } catch (const std::exception&) {
      // std::system_error without a thread to be had, std::bad_alloc
      // without memory for one.
    }
    // The threads wait until all are started and counted.
    changed_.wait(lock, [&] { return started_ == threads_.size(); });
    open_ = true;
    changed_.notify_all();
  }
  ~Jobs() {
    next_.store(files_.size());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;

  // What became of file `n`, once it is done; with no job running, it is
  // converted here.
  Converted Take(std::size_t n) {
    if (jobs_ == 0) {
      Converted converted = ConvertFile(batch_, files_[n], n, sharedNames_[n]);
      Place(converted);
      return converted;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return finished_[n]; });
    return std::move(results_[n]);
  }

 private:
  static std::vector<std::string> Outputs(const ConvertSettings& settings,
                                          const std::vector<Job>& files) {
    std::vector<std::string> outputs;
    for (const Job& job : files) outputs.push_back(OutputPath(job, settings));
    return outputs;
  }

  // A thread's start: its first allocation, then the wait for the others.
  // False when the batch ends before it begins.
  bool Started() {
    // Through a volatile pointer, so that the compiler keeps the call.
    void* volatile first = std::malloc(1);
    std::free(first);
    std::unique_lock<std::mutex> lock(mutex_);
    ++started_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_ || stopping_; });
    return !stopping_;
  }

  // A job: converts files and leaves their saves to the placers, no more
  // waiting than there are jobs, so each job holds at most one model and
  // one save written.
  void Work() {
    for (std::size_t n = next_++; n < files_.size(); n = next_++) {
      Converted converted = ConvertFile(batch_, files_[n], n, sharedNames_[n]);
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return written_.size() - placing_ < jobs_ || stopping_; });
      results_[n] = std::move(converted);
      written_.push_back(n);
      changed_.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ++jobsDone_;
    changed_.notify_all();
  }

  void PlaceWritten() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock,
                    [&] { return written_.size() > placing_ || jobsDone_ == jobs_ || stopping_; });
      if (written_.size() == placing_) return;
      const std::size_t n = written_[placing_++];
      changed_.notify_all();
      lock.unlock();
      // The file is this placer's alone until it is finished.
      Place(results_[n]);
      lock.lock();
      finished_[n] = true;
      changed_.notify_all();
    }
  }

  const Batch& batch_;
  const std::vector<Job>& files_;
  const std::vector<std::vector<std::size_t>> sharedNames_;
  std::atomic<std::size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  // The files written, in turn; those from placing_ on wait to be placed.
  std::vector<std::size_t> written_;
  std::size_t placing_ = 0;
  std::vector<Converted> results_;
  std::vector<bool> finished_;
  std::size_t jobs_ = 0;
  std::size_t jobsDone_ = 0;
  std::size_t started_ = 0;  // threads that have started
  bool open_ = false;        // all threads are started: the jobs begin
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

int RunConvert(const ConvertSettings& settings) {
  if (!FormatTakesSettings(*settings.to, settings.save)) return kExitUsage;
  // The files of the folders given, in the order given; what can't be
  // listed or converted at all is a failure of its own.
  std::vector<Job> jobs;
  std::vector<std::string> unlisted;
  std::vector<std::string> skipped;  // links out of a folder given, said but not counted
  for (const std::string& input : settings.inputs) {
    if (input == "-") {
      Error(
          MessageLine("convert reads files and folders; for standard input, qmhost import - -o "
                      "OUT"));
      return kExitUsage;
    }
    std::error_code code;
    if (fs::is_directory(input, code)) {
      const std::size_t before = jobs.size();
      std::string error;
      if (!FindMeshFiles(input, settings.recursive, jobs, skipped, error))
        unlisted.push_back(FileLine(input, "cannot list the folder: " + error));
      else if (jobs.size() == before)
        unlisted.push_back(FileLine(input, settings.recursive
                                               ? "no .msh files in the folder or its folders"
                                               : "no .msh files in the folder (-r looks in its "
                                                 "folders too)"));
    } else {
      jobs.push_back({input, fs::path(input).filename()});
    }
  }
  if (settings.folder) {
    std::error_code error;
    fs::create_directories(*settings.folder, error);
    if (error) {
      Error(FileLine(*settings.folder, "cannot make the folder: " + error.message()));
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

  // The output folders below -d are made before outputs are compared, so
  // that each is compared as the folder it is, whatever links lead there; one
  // that can't be made is said in its file's turn.
  if (settings.folder) {
    for (const Job& job : jobs) {
      std::string unsaid;
      MakeFolderOf(OutputPath(job, settings), unsaid);
    }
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
  std::size_t counts[3] = {0, 0, unlisted.size()};
  std::size_t levelsLeftOut = 0;
  for (const std::string& line : skipped) progress.Say(line);
  for (const std::string& line : unlisted) progress.Say(line);
  {
    Jobs running(batch, jobs, jobCount);
    for (std::size_t n = 0; n < jobs.size(); ++n) {
      progress.Start(jobs[n].input);
      const Converted converted = running.Take(n);
      ++counts[converted.outcome];
      if (converted.levelsLeftOut) ++levelsLeftOut;
      progress.Done(LinesOf(converted, jobs[n]));
    }
  }
  if (levelsLeftOut > 0 && CurrentVerbosity() == Verbosity::Normal)
    progress.Say(MessageLine("detail levels were left out of " + std::to_string(levelsLeftOut) +
                             (levelsLeftOut == 1 ? " file" : " files") +
                             " (-v says which): " + kKeepingLevelsText));
  progress.Finish();

  const std::size_t total = counts[0] + counts[1] + counts[2];
  if (CurrentVerbosity() != Verbosity::Quiet)
    std::cout << total << (total == 1 ? " file: " : " files: ") << counts[kConverted]
              << " converted cleanly, " << counts[kDamaged]
              << " damaged (converted with a message), " << counts[kFailed] << " failed\n";
  return counts[kConverted] == total ? kExitClean : kExitFailure;
}

}  // namespace

Command AddConvertCommand(CLI::App& app) {
  auto settings = std::make_shared<ConvertSettings>();
  CLI::App* command = app.add_subcommand("convert", "Convert many .msh files in one go");
  command->footer(
      "Each file goes through the plug-in into DIR/NAME.EXT (beside the input without -d); the\n"
      "files of a folder keep their place under DIR. Files are converted side by side (-j), one\n"
      "model a job, and said of in the order given. One broken file never stops the batch;\n"
      "progress and problems go to standard error, a count of the outcomes to standard output.\n\n"
      "Exit status: 0 all converted cleanly; 1 a file was damaged (converted with a message)\n"
      "or failed; 2 usage error or a module that can't be loaded.");
  command
      ->add_option("FILE", settings->inputs,
                   "The .msh files to convert, and folders whose .msh files to convert")
      ->required();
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
  AddSaveOptions(*command, settings->save);
  AddPluginOption(*command, settings->plugin);
  settings->memoryLimitOption =
      AddMemoryLimitOption(*command, settings->memoryLimit,
                           ", shared by the jobs (a limit given is each model's)");
  return {command, [settings] { return RunConvert(*settings); }};
}
