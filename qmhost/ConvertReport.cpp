/*
 * Writes the --report lines. ReportLine turns a file's input, status, error and facts into one
 * JSON object in fixed key order. ConvertReport sends each line to a file or standard output,
 * flushing after each one, and keeps the first error for Close to report. The destructor calls
 * Close.
 */
#include "ConvertReport.h"

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "Messages.h"
#include "PluginMessages.h"
#include "ShownText.h"

namespace {

// Every PluginMessage maps to a fixed id; Other, and any value not listed, gives "other".
const char* MessageId(PluginMessage message) {
  switch (message) {
    case PluginMessage::CouldNotOpen: return "could_not_open";
    case PluginMessage::OutOfMemory: return "out_of_memory";
    case PluginMessage::UnexpectedError: return "unexpected_error";
    case PluginMessage::FileProblem: return "file_problem";
    case PluginMessage::Other: break;
  }
  return "other";
}

// Empty text is written as JSON null, not "".
nlohmann::ordered_json TextOrNull(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

}  // namespace

std::string ReportLine(const std::string& input, const char* status, const std::string& error,
                       const ConvertedFacts& facts) {
  nlohmann::ordered_json line = nlohmann::ordered_json::object();
  line["input"] = ShownPath(input);
  nlohmann::ordered_json outputs = nlohmann::ordered_json::array();
  for (const std::string& output : facts.outputs) outputs.push_back(ShownPath(output));
  line["outputs"] = std::move(outputs);
  line["status"] = status;
  line["message"] = facts.message.empty()
                        ? nlohmann::ordered_json(nullptr)
                        : nlohmann::ordered_json{{"id", MessageId(PluginMessageOf(facts.message))},
                                                 {"text", ShownName(facts.message)}};
  line["error"] = TextOrNull(error);
  nlohmann::ordered_json notes = nlohmann::ordered_json::array();
  for (const FileNote& note : facts.notes)
    notes.push_back({{"kind", TextOf(note.kind).id}, {"text", note.text}, {"names", note.names}});
  line["notes"] = std::move(notes);
  // Counts are null when no model was read, so a zero is never mistaken for an empty model.
  const auto count = [&](std::uint64_t value) {
    return facts.counted ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
  };
  line["meshes"] = count(facts.meshes);
  line["vertices"] = count(facts.vertices);
  line["triangles"] = count(facts.triangles);
  line["seconds"] = facts.seconds;
  // Every text above is shown text, valid UTF-8; a byte that is not would
  // be replaced rather than end the batch.
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

// The destructor's Close drops the error line; after an explicit Close, this call does nothing.
ConvertReport::~ConvertReport() { Close(); }

std::string ConvertReport::Open(const std::string& path) {
  path_ = path;
  if (path == "-") {
    file_ = stdout;
    return std::string();
  }
  // Mode "w" replaces any earlier report.
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr)
    return FileLine(path, std::string("cannot write the report: ") + std::strerror(errno));
  return std::string();
}

void ConvertReport::Write(const std::string& line) {
  // Once a write fails, later lines are dropped, so the first error is the one kept.
  if (file_ == nullptr || error_ != 0) return;
  // The flush after each line is what leaves a cut-short batch with its finished lines; a short
  // fwrite may leave errno at 0, so EIO stands in.
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0)
    error_ = errno != 0 ? errno : EIO;
}

std::string ConvertReport::Close() {
  if (file_ == nullptr) return std::string();
  // Standard output is flushed, never closed.
  if (file_ == stdout) {
    if (std::fflush(file_) != 0 && error_ == 0) error_ = errno;
  } else if (std::fclose(file_) != 0 && error_ == 0) {
    error_ = errno != 0 ? errno : EIO;
  }
  file_ = nullptr;
  if (error_ == 0) return std::string();
  return FileLine(path_ == "-" ? "(standard output)" : path_,
                  std::string("the report is incomplete: ") + std::strerror(error_));
}
