#pragma once
// A value or the text of the error that prevented it; used across library boundaries instead of exceptions.
// Never dropped unread: a failure that nobody looks at is a failure reported as success.
#include <QString>
#include <optional>
#include <utility>
#include <variant>

namespace zb {

struct Error {
    QString message;
};

template <class T> class [[nodiscard]] Result {
public:
    Result(T value) : m_data(std::move(value)) {}
    Result(Error error) : m_data(std::move(error)) {}

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<0>(m_data); }
    T& value() & { return std::get<0>(m_data); }
    T&& value() && { return std::get<0>(std::move(m_data)); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }
    const QString& error() const { return std::get<1>(m_data).message; }

private:
    std::variant<T, Error> m_data;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error.message)) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const QString& error() const { return *m_error; }

private:
    std::optional<QString> m_error;
};

} // namespace zb
