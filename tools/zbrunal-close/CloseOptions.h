#pragma once
// What zbrunal-close is asked to do, read from its command line. The credential is never an argument: it
// comes from the environment variable ZBRUNAL_PASSWORD or a prompt on the terminal.
#include "platform/core/Result.h"
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace zbclose {

// Exit statuses.
enum Status { kAllProcessed = 0, kProcessedWithRefusals = 1, kRefusedOrFailed = 2 };

struct Criterion {
    QString field;      // a field of the selection, with or without its table prefix
    QString expression; // as typed in the query dialog's expression cell
};

struct CloseOptions {
    QUrl server;
    QString user;
    int company = 0;
    QString kind;   // R, N, G, E or O
    QString reason; // the closing reason; "0" for G, unused by E and O
    QList<Criterion> criteria;
    QString keysFile;
    QString program = QStringLiteral("ZBrunal");
    QString trustedCertificates;
    bool json = false;
};

// The options, or nothing with the help text in helpText when --help was asked.
struct ParsedCommandLine {
    std::optional<CloseOptions> options;
    QString helpText;
};
zb::Result<ParsedCommandLine> parseCommandLine(const QStringList& arguments);

// The closings proper (R, N, G) select open evaluations; the table adjustments (E, O) every evaluation.
bool isClosingKind(const QString& kind);

} // namespace zbclose
