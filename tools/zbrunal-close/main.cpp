// zbrunal-close: a closing or table adjustment from the command line (zbrunal-close --help).
#include "CloseReport.h"
#include "CloseSelection.h"
#include "platform/core/Terminal.h"

#include <QCoreApplication>

namespace {

using namespace zbclose;

// An empty variable counts as unset and leads to the prompt.
zb::Result<QString> credential(const CloseOptions& options) {
    QString secret = qEnvironmentVariable("ZBRUNAL_PASSWORD");
    if (!secret.isEmpty())
        return secret;
    return zb::readSecret(QStringLiteral("Contraseña de %1: ").arg(options.user));
}

// The run after the options were read; the outcome, or the reason it could not be had.
zb::Result<Outcome> closeOnServer(const CloseOptions& options, CloseSession& session, QList<LogRow>& log) {
    // Keys are read before the credential is asked for, so a bad key file ends the run without a
    // prompt or a connection.
    QList<EvaluationKey> keys;
    if (!options.keysFile.isEmpty()) {
        auto read = readKeys(options.keysFile);
        if (!read)
            return zb::Error{read.error()};
        keys = read.value();
    }
    auto secret = credential(options);
    if (!secret)
        return zb::Error{secret.error()};
    if (auto login = session.login(secret.value()); !login)
        return zb::Error{login.error()};
    // The selection is used twice: its filtered form goes to the server to learn the fields, then
    // the criteria are built against those fields. This has to follow login, which supplies the
    // connection and the session's date format.
    const Selection selection(options.kind, options.company);
    auto columns = session.fieldsOf(selection.filtered());
    if (!columns)
        return zb::Error{columns.error()};
    auto statement = selection.statement(selection.fields(columns.value()), options.criteria, keys,
                                         session.sessionDateFormat());
    if (!statement)
        return zb::Error{statement.error()};
    QTextStream err(stderr);
    // Progress goes to stderr, leaving stdout to the result.
    ProgressView view(err, zb::isTerminal(zb::Stream::Error), zb::terminalColumns(zb::Stream::Error));
    auto outcome = session.run(statement.value(), [&](const Progress& p) { view.show(p); });
    // Called for a failed run too, before main writes the error to the same stream.
    view.finish();
    if (!outcome)
        return outcome;
    auto rows = session.logRows();
    if (!rows)
        return zb::Error{rows.error()};
    log = rows.value();
    return outcome;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    auto parsed = parseCommandLine(app.arguments());
    if (!parsed) {
        err << "zbrunal-close: " << parsed.error() << "\n(zbrunal-close --help)\n";
        return kRefusedOrFailed;
    }
    // A successful parse without options carries help text, which is printed as a normal result.
    if (!parsed->options) {
        out << parsed->helpText;
        return kAllProcessed;
    }
    const CloseOptions& options = *parsed->options;
    // The session keeps a reference to options, which lives inside parsed, so parsed must outlast
    // it.
    CloseSession session(options);
    QList<LogRow> log;
    auto outcome = closeOnServer(options, session, log);
    if (!outcome) {
        // With JSON the failure is written twice: as JSON on stdout and as plain text on stderr.
        if (options.json)
            out << failureJson(outcome.error());
        err << "zbrunal-close: " << outcome.error() << '\n';
        return kRefusedOrFailed;
    }
    out << (options.json ? outcomeJson(outcome.value(), log, session.session())
                         : outcomeText(outcome.value(), log));
    return statusOf(outcome.value());
}
