// Opening a file to read only when it is a regular one: a FIFO or a device
// named as an input must never hold the run up, nor be read as a file.
#ifndef QM_FILEIO_REGULARFILE_H
#define QM_FILEIO_REGULARFILE_H

#include <cstdint>
#include <string>

#include "FileError.h"

// Opens the regular file at `path` to read. Its type is checked before it is
// opened, and the open does not wait, so a FIFO or a device never holds the
// run up. The descriptor, or -1 with `problem` set: the system's errno,
// kNotRegular, or kTooLarge for a file of more than `largest` bytes.
int OpenRegularFile(const std::string& path, FileError& problem, std::int64_t largest = INT64_MAX);

// Why the plug-in can't read the file at `path` (OpenRegularFile's errors,
// kTooLarge past the largest mesh file), or no error when it can. Opens
// nothing that could block.
FileError InputProblem(const std::string& path);

#endif  // QM_FILEIO_REGULARFILE_H
