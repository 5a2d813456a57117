/*
 * Registers with CLI11 the command-line options that several qmhost commands share, so that each
 * option parses the same way wherever it appears. Each option is bound to a variable the caller
 * owns, and the lambdas capture it by reference, so that variable must outlive the parse. The save
 * options record their values in SaveSettings and also set a bit in SaveChoices::given. After
 * parsing, FormatTakesSettings checks those bits against the chosen format's option bits, and
 * GivenSaveOption names one of them. Validators run the same parser as the storing callback, but
 * on a scratch value, so a bad value is refused while the line is parsed.
 */
#include "CommandOptions.h"

#include <unistd.h>

#include <cstring>

#include <CLI/CLI.hpp>

#include "FormatTable.h"
#include "MemoryLimit.h"
#include "Messages.h"
#include "PluginModule.h"

void AddVerbosityOptions(CLI::App& app) {
  app.add_flag_callback(
      "-q,--quiet", [] { SetVerbosity(Verbosity::Quiet); }, "Say nothing but errors");
  app.add_flag_callback(
      "-v,--verbose", [] { SetVerbosity(Verbosity::Verbose); },
      "Also say what went well, file by file, and which plug-in was loaded");
}

void AddPluginOption(CLI::App& command, std::string& plugin) {
  // The default goes into `plugin` before the option is added, so capture_default_str shows it in
  // the help; a --plugin on the line overwrites it.
  plugin = DefaultPluginPath();
  command.add_option("--plugin", plugin, "The plug-in module to load")
      ->type_name("MODULE")
      ->capture_default_str();
}

CLI::Option* AddMemoryLimitOption(CLI::App& command, std::uint64_t& limit,
                                  const std::string& defaultNote) {
  // The default is read into the help text once, at registration: a limit of 0 prints as "none",
  // otherwise as MemorySizeText's size.
  limit = DefaultMemoryLimit();
  return command
      .add_option_function<std::string>(
          "--memory-limit", [&limit](const std::string& text) { ParseMemorySize(text, limit); },
          "The most memory the model may hold, e.g. 512M or 2G (K, M, G, T: powers of 1024); "
          "past it the import stops with what was read. Default: half the memory of the "
          "machine or of qmhost's control group, if lower: " +
              (limit == 0 ? std::string("none") : MemorySizeText(limit)) + defaultNote)
      ->check(CLI::Validator(
          [](std::string& value) {
            // This is a scratch value: the validator only decides whether the text parses, and the
            // option's function stores the real size into `limit`.
            std::uint64_t bytes = 0;
            return ParseMemorySize(value, bytes)
                       ? std::string()
                       : "expected a size above 0 in bytes, or with K, M, G or T, e.g. 512M "
                         "or 2G";
          },
          ""))
      ->type_name("SIZE");
}

namespace {

// A detail level as the command line gives it: a number from 0, or "all".
bool ParseLevel(const std::string& text, int& level) {
  if (text == "all") {
    level = SaveSettings::kAllLevels;
    return true;
  }
  // Text longer than five digits is refused, so the value is at most 99999 and cannot overflow an
  // int; "12" gives 1*10+2 = 12, and "" is refused.
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  level = value;
  return true;
}

// What each save option does, for the message that refuses it for a format.
struct SaveOptionText {
  SaveOption option;
  const char* does;
};
// FormatTakesSettings walks this array in order, so when several given options are refused, the
// one listed first is the one reported.
constexpr SaveOptionText kSaveOptionTexts[] = {
    {kSaveFlat, "--flat shapes glTF's nodes"},
    {kSaveUp, "--up turns the axes of glTF and OBJ"},
    {kSaveLevel, "--level picks the detail levels of glTF and OBJ"},
    {kSaveLevelFiles, "--level-files writes glTF's and OBJ's detail levels to files of their own"},
    {kSaveLodExtension, "--msft-lod shapes glTF's detail levels"},
    {kSaveTextures, "--textures and --no-textures choose the images of glTF and OBJ"},
};

}  // namespace

void AddSaveOptions(CLI::App& command, SaveChoices& save) {
  SaveSettings& settings = save.settings;
  // Every save of the run copies the settings and shares the listings: a
  // convert of a folder of thousands of files lists it once.
  settings.folderListings = std::make_shared<FolderListings>();
  command.add_flag_callback(
      "--flat",
      [&save] {
        save.settings.flat = true;
        save.given |= kSaveFlat;
      },
      FormatTitlesFor(kSaveFlat) +
          ": save the meshes as a plain list of nodes in model order rather than as the tree of "
          "groups, detail levels and hardpoints under one root named after the file");
  command
      .add_option_function<std::string>(
          "--up",
          [&save](const std::string& axis) {
            // The IsMember transform below, with ignore_case, turns "Z" into "z" before this runs,
            // so any value but "z" means Y.
            save.settings.up = axis == "z" ? UpAxis::Z : UpAxis::Y;
            save.given |= kSaveUp;
          },
          FormatTitlesFor(kSaveUp) +
              ": the axis that is up in the saved model: y (the default, as glTF defines "
              "it and OBJ readers assume: the file's +Z turned to +Y) or z (the file's own axes, "
              "for tools set up for +Z up)")
      ->type_name("y|z")
      ->transform(CLI::IsMember({"y", "z"}, CLI::ignore_case).description(""));
  CLI::Option* level =
      AddLevelOption(command, settings.level,
                     FormatTitlesFor(kSaveLevel) +
                         ": the detail level kept of each group (default 0); all keeps "
                         "every level in one file (glTF: a scene per level, level 0's the "
                         "default)");
  // AddLevelOption's function stores the level; this each callback only marks --level as given,
  // once for each value.
  level->each([&save](const std::string&) { save.given |= kSaveLevel; });
  // The options that exclude one another show their values alone beside
  // their names (option_text), not CLI11's "Excludes: ..." that pushes the
  // help to a line of its own: the help says it.
  level->option_text("N|all");
  // excludes makes CLI11 refuse --level-files together with --level at parse time; option_text("
  // ") keeps a type name from being shown.
  command
      .add_flag_callback(
          "--level-files",
          [&save] {
            save.settings.levelFiles = true;
            save.given |= kSaveLevelFiles;
          },
          FormatTitlesFor(kSaveLevelFiles) +
              ": every detail level, each in a file of its own: level 0 with the markers at "
              "OUT, level N beside it as NAME.lodN.EXT (not with --level)")
      ->excludes(level)
      ->option_text(" ");
  command.add_flag_callback(
      "--msft-lod",
      [&save] {
        save.settings.lodExtension = true;
        save.given |= kSaveLodExtension;
      },
      FormatTitlesFor(kSaveLodExtension) +
          ", with --level all: every level in one scene, each group's level 0 naming the "
          "coarser levels in the MSFT_lod extension, rather than a scene per level. Not the "
          "default: assimp 5.2 (assimp export to OBJ, FBX, DAE, STL, PLY or 3DS) aborts on a "
          "node that carries an extension");
  // allow_extra_args(false) makes each --textures take one DIR, so several folders need the option
  // repeated; each one is appended to textureFolders.
  CLI::Option* folders =
      command
          .add_option("--textures", settings.textureFolders,
                      FormatTitlesFor(kSaveTextures) +
                          ": a folder to look for textures in after the .msh file's own "
                          "(may be given more than once)")
          ->type_name("DIR")
          ->allow_extra_args(false)
          ->check(CLI::Validator(CLI::ExistingDirectory).description(""))
          ->each([&save](const std::string&) { save.given |= kSaveTextures; })
          ->option_text("DIR ...");
  // This flag shares the kSaveTextures bit with --textures; GivenSaveOption tells the two apart by
  // settings.textures.
  command
      .add_flag_callback(
          "--no-textures",
          [&save] {
            save.settings.textures = false;
            save.given |= kSaveTextures;
          },
          FormatTitlesFor(kSaveTextures) +
              ": no images, only the materials' colours (not with --textures)")
      ->excludes(folders)
      ->option_text(" ");
}

CLI::Option* AddFormatOption(CLI::App& command, const SaveFormat*& format,
                             const std::string& help) {
  return command
      .add_option_function<std::string>(
          "--to", [&format](const std::string& name) { format = FormatNamed(name); },
          help + ":" + FormatHelpIn(SaveFormats()))
      ->type_name("FORMAT")
      ->transform(CLI::IsMember(FormatNamesIn(SaveFormats()), CLI::ignore_case).description(""));
}

bool FormatTakesSettings(const SaveFormat& format, const SaveChoices& save) {
  // This check comes before any format check: --msft-lod with --level 2, or with no --level
  // (default 0), is refused for every format.
  if ((save.given & kSaveLodExtension) != 0 && save.settings.level != SaveSettings::kAllLevels) {
    Error(MessageLine("--msft-lod shapes the levels of --level all; give it with --level all"));
    return false;
  }
  for (const SaveOptionText& text : kSaveOptionTexts) {
    // An option that was not given, or that the format lists in its options bits, passes; the
    // first given option that the format lacks ends the check.
    if ((save.given & text.option) == 0 || (format.options & text.option) != 0) continue;
    Error(MessageLine(std::string(text.does) + "; " + format.title + " has no such choice"));
    return false;
  }
  return true;
}

std::string GivenSaveOption(const SaveChoices& save) {
  // The order of these tests decides which option is named: with --flat and --up both given,
  // "--flat" is returned.
  if (save.given & kSaveFlat) return "--flat";
  if (save.given & kSaveUp) return "--up";
  if (save.given & kSaveLevel) return "--level";
  if (save.given & kSaveLevelFiles) return "--level-files";
  if (save.given & kSaveLodExtension) return "--msft-lod";
  if (save.given & kSaveTextures) return save.settings.textures ? "--textures" : "--no-textures";
  return std::string();
}

CLI::Option* AddLevelOption(CLI::App& command, int& level, const std::string& help) {
  // ParseLevel's result is not checked here because the validator below has already refused any
  // text it cannot parse.
  return command
      .add_option_function<std::string>(
          "--level", [&level](const std::string& text) { ParseLevel(text, level); }, help)
      ->type_name("N|all")
      ->check(CLI::Validator(
          [](std::string& text) {
            int value = 0;
            return ParseLevel(text, value) ? std::string()
                                           : "expected a level number from 0, or all";
          },
          ""));
}

bool BinaryOutputAllowed(const std::string& what, const std::string& extension) {
  // Output that is not a terminal, such as a file or a pipe, is allowed; isatty also returns 0
  // when it fails.
  if (::isatty(STDOUT_FILENO) == 0) return true;
  Error(MessageLine(what + " is not written to a terminal: redirect standard output (-o - > out." +
                    extension + ") or name a file (-o out." + extension + ")"));
  return false;
}

bool IsTextFormat(const SaveFormat& format) {
  // A format not named here is binary: a new one is refused on a terminal
  // until it is known to be text.
  for (const char* text : {"json", "gltf", "obj"})
    if (std::strcmp(format.name, text) == 0) return true;
  // A format whose name is not json, gltf or obj counts as binary.
  return false;
}
