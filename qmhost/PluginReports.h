// What qmhost says on standard error of running the plug-in (hostrun/): the
// module it could not load, and what an import said.
#ifndef QMHOST_PLUGINREPORTS_H
#define QMHOST_PLUGINREPORTS_H

#include <memory>
#include <string>

#include "PluginImport.h"
#include "PluginModule.h"

// Loads the import plug-in at `path`; when it can't, says why on standard
// error ("qmhost: PATH: cannot load the plug-in module: ...") and returns
// null, and the command ends with kExitUsage. -v names the plug-in loaded.
std::unique_ptr<PluginModule> LoadImportPlugin(const std::string& path);

// Shows what the import said, each a line on standard error: the plug-in's
// messages (quoted), the memory limit's note, and why nothing was read,
// ending with `nothingWritten` ("; out.glb was not written"). Returns the
// failure's exit status, or kExitClean.
int ReportImport(const PluginImport& imported, const std::string& nothingWritten = "");

#endif  // QMHOST_PLUGINREPORTS_H
