// Standard input (the file "-") for readers that open a path: read to its
// end into a temporary file of the process's own.
#ifndef QM_FILEIO_STANDARDINPUT_H
#define QM_FILEIO_STANDARDINPUT_H

#include <memory>

#include "FileError.h"
#include "TemporaryFile.h"

// Standard input kept in a temporary file in $TMPDIR or /tmp; it goes with
// the object, and with the process on a signal. Null with `error` set when
// it can't be kept, or holds more than the largest mesh file.
std::unique_ptr<TemporaryFile> KeepStandardInput(FileError& error);

#endif  // QM_FILEIO_STANDARDINPUT_H
