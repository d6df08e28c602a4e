/*
 * Asks about the terminal behind a stream and reads a secret with echo off. readSecret opens the
 * terminal itself and hands the descriptor to a guard, which saves the modes, hides the input and
 * undoes both on return.
 */
#include "platform/core/Terminal.h"

#include <QByteArray>
#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace zb {

namespace {

// Closes the terminal and puts its modes back on every way out of readSecret.
class TerminalGuard {
public:
    explicit TerminalGuard(int fd) : m_fd(fd) { m_saved = ::tcgetattr(fd, &m_modes) == 0; }
    ~TerminalGuard() {
        // Modes that could not be read are not written back; the descriptor is closed either way.
        if (m_saved)
            ::tcsetattr(m_fd, TCSAFLUSH, &m_modes);
        ::close(m_fd);
    }
    TerminalGuard(const TerminalGuard&) = delete;
    TerminalGuard& operator=(const TerminalGuard&) = delete;
    bool hideInput() const {
        if (!m_saved)
            return false;
        termios quiet = m_modes;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // ECHONL still echoes the final newline, so later output starts on its own line.
        quiet.c_lflag |= ECHONL;
        return ::tcsetattr(m_fd, TCSAFLUSH, &quiet) == 0;
    }

private:
    int m_fd;
    termios m_modes{};
    bool m_saved = false;
};

} // namespace

bool isTerminal(Stream stream) {
    return ::isatty(int(stream)) == 1;
}

int terminalColumns(Stream stream) {
    winsize size{};
    if (::ioctl(int(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

Result<QString> readSecret(const QString& prompt) {
    // Opening /dev/tty reaches the user even when standard input or output is redirected.
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Error{QStringLiteral("no hay una terminal para pedir la contraseña")};
    TerminalGuard guard(fd);
    if (!guard.hideInput())
        return Error{QStringLiteral("no se pudo ocultar lo que se escribe en la terminal")};
    const QByteArray text = prompt.toLocal8Bit();
    if (::write(fd, text.constData(), size_t(text.size())) < 0)
        return Error{QStringLiteral("no se pudo escribir en la terminal")};
    QByteArray line;
    char c = 0;
    ssize_t got = 0;
    // One byte at a time takes nothing beyond the newline. End of input also ends the loop and
    // returns what was typed so far.
    while ((got = ::read(fd, &c, 1)) == 1 && c != '\n')
        line.append(c);
    if (got < 0)
        return Error{QStringLiteral("no se pudo leer la contraseña de la terminal")};
    QString secret = QString::fromLocal8Bit(line);
    line.fill('\0');
    return secret;
}

} // namespace zb
