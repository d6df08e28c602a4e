#pragma once
// A request that gets an error answer (docs/protocol.md, "Error answers"): its code and Spanish message.
#include <QString>
#include <exception>

namespace zbs {

class RequestError : public std::exception {
public:
    RequestError(QString code, QString message) : m_code(std::move(code)), m_message(std::move(message)) {}
    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return "request error"; }

private:
    QString m_code;
    QString m_message;
};

} // namespace zbs
