#pragma once
// The server's method table: the late-bound methods of the remote data module, by name (names are matched
// without regard to letter case, as late binding does). A handler receives the connection's session and every
// argument of the call; it may rewrite any argument in place (output arrays, error texts) and returns the
// method's result. The dispatcher sends back the result and all arguments after the call.
#include "platform/core/Errors.h"
#include "platform/core/Variants.h"
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

namespace zbs {

class Session;

// Raised by a handler for a call whose arguments are not what the method takes; answered with the error
// code "badArguments" (docs/protocol.md).
class BadArguments : public zb::Exception {
public:
    using Exception::Exception;
};

using MethodHandler = std::function<QVariant(Session& session, zb::VarArray& args)>;

struct MethodSpec {
    using WaitBefore = std::function<qint64(const Session& session, const zb::VarArray& args)>;
    MethodSpec(bool loginFree = false, int errorArg = -1, WaitBefore waitBefore = {})
        : loginFree(loginFree), errorArg(errorArg), waitBefore(std::move(waitBefore)) {}

    // Served before the connection has logged in (Set_Appserver, ProgramLogin only).
    bool loginFree = false;
    // Index of the method's error-text output argument, or -1. When it is set, a zb::Exception raised by the
    // handler (other than BadArguments) becomes the result 1 with the exception's message in that argument,
    // which is how the suite's methods report failure; without it, it becomes an error answer.
    int errorArg = -1;
    // How long (ms) the call must wait before it runs, 0 for now. The connection serves nothing else
    // meanwhile and its thread stays free; asked again when the wait is over.
    WaitBefore waitBefore;
};

class MethodRegistry {
public:
    struct Method {
        QString name;
        MethodHandler handler;
        MethodSpec spec;
    };

    void add(const QString& name, MethodHandler handler, MethodSpec spec = {});
    const Method* find(const QString& name) const;
    QStringList names() const;

private:
    QHash<QString, Method> m_methods; // by lower-case name
};

// Argument helpers for handlers. Each raises BadArguments naming the method when the call does not fit.
void requireArgCount(const zb::VarArray& args, int minCount, const QString& method);
// The variant array passed as args[index] with at least minElements elements.
zb::VarArray inputArray(const zb::VarArray& args, int index, int minElements, const QString& method);
// Element i of an input array as an integer / a text; BadArguments when it is missing or not convertible.
int inputInt(const zb::VarArray& in, int i, const QString& method);
QString inputText(const zb::VarArray& in, int i, const QString& method);

} // namespace zbs
