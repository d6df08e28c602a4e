#pragma once
// The exceptions that the module's handlers raise. Messages are the Spanish sentences shown to the user
// unchanged. Nothing of these crosses an exported C function, the wire or a thread boundary.
#include <QString>
#include <exception>

namespace zb {

class Exception : public std::exception {
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A text that is not a valid number, date or GUID.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A dataset or database operation that failed.
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

} // namespace zb
