#pragma once
// Whether a file can be had for oneself: the stand-in for opening it with no sharing allowed. Linux has no
// share modes, so "in use" means that it cannot be opened for reading and writing, or that another open file
// description holds a lock on it (flock or fcntl, as programs that keep a file to themselves take).
#include <QString>

namespace zb {

// False when the file does not exist.
bool fileInUse(const QString& fileName);
// Opens (without creating or truncating) for writing and closes again at once.
bool canOpenForWriting(const QString& fileName);

} // namespace zb
