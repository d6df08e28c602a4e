#pragma once
// The controlling terminal of a command-line program: whether a stream goes to one, how wide it is, and a
// secret read from it without echo.
#include "platform/core/Result.h"
#include <QString>

namespace zb {

enum class Stream { Output = 1, Error = 2 };

bool isTerminal(Stream stream);
// Columns of the terminal behind the stream; 80 when it does not say.
int terminalColumns(Stream stream);
// Shows the prompt on the controlling terminal and reads one line with echo off (restored afterwards, also
// on an interrupt). Fails when the process has no terminal.
Result<QString> readSecret(const QString& prompt);

} // namespace zb
