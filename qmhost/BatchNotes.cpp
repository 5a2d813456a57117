/*
 * Turns a save's ExportNotes into FileNotes and sums them over a batch into one closing line for
 * each kind. kNoteKindTexts, indexed by NoteKind value, gives each kind its wording and remedy,
 * and says whether its names are textures or files. Add counts files and keeps a few distinct
 * names for each kind. Lines then formats the kinds that occurred, in enum order.
 */
#include "BatchNotes.h"

#include <filesystem>

#include "Messages.h"
#include "SaveContent.h"
#include "ShownText.h"

namespace {

// In the order of NoteKind; the static_assert below and TextOf's check keep
// the two in step.
const NoteKindText kNoteKindTexts[] = {
    {NoteKind::kTexturesNotFound, "textures_not_found", "textures not found", true,
     "--textures DIR looks in more folders"},
    {NoteKind::kTexturesUnreadable, "textures_unreadable", "textures that could not be read", true,
     "-v says why, file by file"},
    {NoteKind::kLevelsLeftOut, "levels_left_out", "detail levels left out", false,
     kKeepingLevelsText},
    {NoteKind::kValuesChanged, "values_changed",
     "values, triangles or names the format can't hold written otherwise", false,
     "-v says what changed, file by file"},
};
static_assert(sizeof kNoteKindTexts / sizeof kNoteKindTexts[0] ==
                  static_cast<std::size_t>(NoteKind::kCount),
              "a text for every kind of note");

}  // namespace

const NoteKindText& TextOf(NoteKind kind) { return kNoteKindTexts[static_cast<std::size_t>(kind)]; }

std::vector<FileNote> NotesOf(const ExportNotes& notes) {
  std::vector<FileNote> found;
  if (notes.Changed()) found.push_back({NoteKind::kValuesChanged, notes.Text(), {}});
  if (!notes.levelsLeftOut.empty())
    found.push_back({NoteKind::kLevelsLeftOut, notes.levelsLeftOut, {}});
  // One line says both kinds of texture: it goes with the first of them.
  std::string texturesLine = notes.texturesLeftOut;
  // With both texture lists filled, the not-found note takes the line and the unreadable one gets
  // empty text. With both empty, no texture note is made.
  if (!notes.texturesNotFound.empty()) {
    found.push_back({NoteKind::kTexturesNotFound, texturesLine, notes.texturesNotFound});
    texturesLine.clear();
  }
  if (!notes.texturesUnreadable.empty())
    found.push_back({NoteKind::kTexturesUnreadable, texturesLine, notes.texturesUnreadable});
  return found;
}

void BatchNotes::Add(const std::string& input, const std::vector<FileNote>& notes) {
  for (const FileNote& note : notes) {
    Tally& tally = tallies_[static_cast<std::size_t>(note.kind)];
    // NotesOf makes at most one note of a kind, so this counts files.
    ++tally.files;
    // Texture names come shown already, as the note's line has them.
    const std::vector<std::string> own = {
        ShownPath(std::filesystem::path(input).filename().string())};
    for (const std::string& name : TextOf(note.kind).namesTextures ? note.names : own) {
      // Checked before inserting, so at most four distinct names are kept. The fourth only tells
      // Lines that more exist.
      if (tally.names.size() > kShownNames) break;
      if (tally.seen.insert(name).second) tally.names.push_back(name);
    }
  }
}

std::vector<std::string> BatchNotes::Lines() const {
  std::vector<std::string> lines;
  for (std::size_t kind = 0; kind < tallies_.size(); ++kind) {
    const Tally& tally = tallies_[kind];
    if (tally.files == 0) continue;
    const NoteKindText& text = kNoteKindTexts[kind];
    std::string names;
    for (std::size_t n = 0; n < tally.names.size() && n < kShownNames; ++n)
      names += (n > 0 ? ", " : "") + tally.names[n];
    // Names hull.tga, engine.tga, a.tga and b.tga show as "hull.tga, engine.tga, a.tga, …".
    if (tally.names.size() > kShownNames) names += ", \u2026";
    lines.push_back(MessageLine(std::string(text.what) + " for " + std::to_string(tally.files) +
                                (tally.files == 1 ? " file (" : " files (") + names +
                                "): " + text.remedy));
  }
  return lines;
}
