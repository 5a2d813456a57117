/*
 * Formats the program's lines as "qmhost: text" with a newline and writes them to standard error
 * by kind, under one global verbosity: Error always, Note unless Quiet, and Detail only when
 * Verbose. Each write is flushed at once.
 */
#include "Messages.h"

#include <iostream>

#include "ShownText.h"

namespace {

Verbosity g_verbosity = Verbosity::Normal;

}  // namespace

Verbosity CurrentVerbosity() { return g_verbosity; }
void SetVerbosity(Verbosity verbosity) { g_verbosity = verbosity; }

const char kStandardInputName[] = "(standard input)";

std::string InputName(const std::string& path) { return path == "-" ? kStandardInputName : path; }

std::string MessageLine(const std::string& text) { return "qmhost: " + TerminalSafe(text) + "\n"; }

std::string FileLine(const std::string& file, const std::string& text) {
  return MessageLine(ShownPath(InputName(file)) + ": " + text);
}

std::string ErrorLine(const std::string& file, const FileError& error) {
  // When making a folder fails, the line names that folder rather than the file.
  return FileLine(error.action == FileAction::kMakeFolder ? error.path : file, error.Sentence());
}

std::string PluginLine(const std::string& file, const std::string& text) {
  return FileLine(file, QuotedName(text));
}

void Error(const std::string& line) { std::cerr << line << std::flush; }

void Note(const std::string& line) {
  if (g_verbosity != Verbosity::Quiet) std::cerr << line << std::flush;
}

void Detail(const std::string& line) {
  if (g_verbosity == Verbosity::Verbose) std::cerr << line << std::flush;
}
