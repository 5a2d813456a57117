// How a command picks an output format from a table of them, the same way
// for models (SaveFormats.h) and pictures (qmhost's PictureFile.h): by name
// for --to, by extension for a path, in any letter case, and the lists that
// the help texts and usage messages show. A format is any struct with
// `const char* name` and `std::vector<std::string> extensions` (lower case,
// without the dot).
#ifndef QM_EXPORT_FORMATTABLE_H
#define QM_EXPORT_FORMATTABLE_H

#include <algorithm>
#include <string>
#include <vector>

#include "PlainText.h"
#include "SaveContent.h"

// "a, b or c", the list of a sentence.
inline std::string ListedWithOr(const std::vector<std::string>& items) {
  return JoinedList(items, " or ");
}

// The format called `name`; null when none is.
template <class Format>
const Format* FormatNamedIn(const std::vector<Format>& table, const std::string& name) {
  const std::string lower = LowerCase(name);
  for (const Format& format : table)
    if (lower == format.name) return &format;
  return nullptr;
}

// The format of `path`'s extension; null when none has it.
template <class Format>
const Format* FormatOfPathIn(const std::vector<Format>& table, const std::string& path) {
  const std::string extension = ExtensionOf(path);
  if (extension.empty()) return nullptr;
  for (const Format& format : table)
    if (std::find(format.extensions.begin(), format.extensions.end(), extension) !=
        format.extensions.end())
      return &format;
  return nullptr;
}

// The names, for --to: "json", "glb", ...
template <class Format>
std::vector<std::string> FormatNamesIn(const std::vector<Format>& table) {
  std::vector<std::string> names;
  for (const Format& format : table) names.emplace_back(format.name);
  return names;
}

// ".png, .jpg or .jpeg": the extensions for a sentence.
template <class Format>
std::string ExtensionListIn(const std::vector<Format>& table) {
  std::vector<std::string> extensions;
  for (const Format& format : table)
    for (const std::string& extension : format.extensions) extensions.push_back("." + extension);
  return ListedWithOr(extensions);
}

// The help of --to: "\n  NAME: help" for each.
template <class Format>
std::string FormatHelpIn(const std::vector<Format>& table) {
  std::string text;
  for (const Format& format : table) text += std::string("\n  ") + format.name + ": " + format.help;
  return text;
}

#endif  // QM_EXPORT_FORMATTABLE_H
