/*
 * Loads the plug-in module and turns what an import said into lines on standard error and an exit
 * status.
 */
#include "PluginReports.h"

#include "ExitCodes.h"
#include "Messages.h"
#include "ShownText.h"

std::unique_ptr<PluginModule> LoadImportPlugin(const std::string& path) {
  auto module = std::make_unique<PluginModule>(path);
  PlugIn* plugin = module->Object();
  if (plugin == nullptr) {
    Error(FileLine(path, "cannot load the plug-in module: " + module->Error()));
    return nullptr;
  }
  // Only kind 1 is taken as an import plug-in; any other is refused with its number shown.
  if (plugin->PlugInKind() != 1) {
    Error(FileLine(path,
                   "it is no import plug-in (kind " + std::to_string(plugin->PlugInKind()) + ")"));
    return nullptr;
  }
  const char* title = plugin->MenuTitle();
  Detail(FileLine(path, "import plug-in " + QuotedName(title != nullptr ? title : "")));
  return module;
}

int ReportImport(const PluginImport& imported, const std::string& nothingWritten) {
  for (const std::string& message : imported.messages) Error(PluginLine(imported.file, message));
  if (!imported.limitNote.empty()) Error(FileLine(imported.file, imported.limitNote));
  if (imported.cancelled) {
    // A cancel is the user's choice: a failure only when an output was asked for.
    if (nothingWritten.empty()) {
      Note(MessageLine(imported.error.Sentence()));
      return kExitClean;
    }
    Error(MessageLine(imported.error.Sentence() + nothingWritten));
    return kExitFailure;
  }
  // A failed import with a model still read fails the run, but `nothingWritten` is added only when
  // no model came back.
  if (imported.error) {
    Error(FileLine(imported.file,
                   imported.error.Sentence() + (imported.model ? "" : nothingWritten)));
    return kExitFailure;
  }
  // With no cancel and no error, the status rests on Clean() alone.
  return imported.Clean() ? kExitClean : kExitFailure;
}
