/*
 * Routes the plug-in's open-file dialog and message boxes to this object: the constructor
 * registers two static callbacks with `this` as their context, each casts it back, and the
 * destructor clears the registration.
 */
#include "HostDialogs.h"

#include <cstring>

HostDialogs::HostDialogs(std::optional<std::string> answer, AskForFileFunction ask)
    : answer_(std::move(answer)), ask_(ask) {
  qmWinDialogs_SetHandlers(&HostDialogs::OpenFile, &HostDialogs::Message, this);
}

HostDialogs::~HostDialogs() { qmWinDialogs_SetHandlers(nullptr, nullptr, nullptr); }

int HostDialogs::OpenFile(const OPENFILENAMEA* ofn, char* path, DWORD capacity, void* context) {
  auto* self = static_cast<HostDialogs*>(context);
  // A fixed answer wins over asking; with neither, the empty string makes the dialog return 0 as
  // if cancelled.
  const std::string chosen = self->answer_           ? *self->answer_
                             : self->ask_ != nullptr ? self->ask_(*ofn)
                                                     : std::string();
  if (chosen.empty()) return 0;
  // The plug-in's buffer is the limit, as in the Windows dialog, which
  // returns 0 for a path that does not fit.
  if (chosen.size() >= capacity || chosen.size() >= ofn->nMaxFile) {
    self->tooLong_ = true;
    return 0;
  }
  // Copies the terminating null too; the size check leaves room for it, so a 259-character path
  // fits a 260-byte buffer but a 260-character one does not.
  std::memcpy(path, chosen.c_str(), chosen.size() + 1);
  self->chosen_ = chosen;
  return 1;
}

void HostDialogs::Message(const char* text, const char*, UINT, void* context) {
  // A null text is kept as an empty string, so every message box still takes its place in order.
  static_cast<HostDialogs*>(context)->messages_.emplace_back(text != nullptr ? text : "");
}
