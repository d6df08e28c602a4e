/*
 * Turns the command line into checked options, or into the help text, or into an error worded for
 * the user. The checks run in a fixed order and the first failure ends the parse: syntax, help,
 * stray arguments, required options, then the values one by one. Values are trimmed and
 * upper-cased before they are compared, so later code can rely on the kind being exactly one of
 * five capital letters. Nothing is printed and no file is opened here; that is left to the caller.
 */
#include "CloseOptions.h"

#include <QCommandLineParser>

namespace zbclose {

namespace {

// This text is shown as part of --help and is converted with fromLatin1(), so a character outside
// Latin-1 would come out garbled.
const char* const kDescription =
    "Runs a closing or a table adjustment of performance evaluations on zbrunal-server, as the closing form\n"
    "does, and reports its outcome.\n"
    "\n"
    "Kinds: R closing for retirement (reason: a COD_MDEJ of NM_MDEJA), N closing for an administrative\n"
    "novelty (reason: a COD_MAUS of NM_MAUSE), G general closing (reason 0, the default), E recompute the\n"
    "evaluation results, O recompute the consolidated partials (no reason).\n"
    "\n"
    "Selection: the company's evaluations (open ones for R, N, G), narrowed by each --where "
    "FIELD=EXPRESSION\n"
    "(the field as the query dialog lists it, e.g. ES.COD_EMPL or COD_EMPL, the expression as typed in its\n"
    "cell: '> 100', 'IN (1,2)', 'between 10 and 20', 'NULL') and by --keys FILE (one evaluation per line:\n"
    "RMT_EVAL and RMT_CALI separated by a comma or blanks; blank lines and lines starting with # are "
    "skipped).\n"
    "\n"
    "Credential: the environment variable ZBRUNAL_PASSWORD, otherwise asked on the terminal without echo.\n"
    "\n"
    "Progress: a bar on standard error when it is a terminal (evaluations done, rate, time left), otherwise "
    "one\n"
    "line per change, at most one a second. The outcome and the run's log rows go to standard output, as "
    "text\n"
    "or, with --json, as one JSON object.\n"
    "\n"
    "Exit status: 0 every selected evaluation was processed; 1 the run went through with refusals (see the "
    "log\n"
    "rows); 2 the run was refused as a whole or failed (bad options, no connection, login refused, a "
    "criterion\n"
    "that cannot be used, a server error).";

// Text that is empty, not a number or too large for an int fails in toInt(); zero and negative
// values are refused by the second test. The option's name comes in as what, for the message.
zb::Result<int> positiveNumber(const QString& text, const QString& what) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value <= 0)
        return zb::Error{QStringLiteral("%1 debe ser un número positivo y no \"%2\"").arg(what, text)};
    return value;
}

zb::Result<Criterion> criterion(const QString& text) {
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    // The split is at the first equals sign, so the expression may hold others: "COD_EMPL=>= 100"
    // gives the field COD_EMPL and the expression ">= 100". Without any sign the index is -1 and
    // both parts hold the whole text, which the next test refuses.
    Criterion c{text.left(equals).trimmed(), text.mid(equals + 1).trimmed()};
    if (equals <= 0 || c.field.isEmpty() || c.expression.isEmpty())
        return zb::Error{QStringLiteral("--where espera CAMPO=EXPRESIÓN y no \"%1\"").arg(text)};
    return c;
}

} // namespace

// The comparison is case-sensitive; parseCommandLine() upper-cases the kind before asking.
bool isClosingKind(const QString& kind) {
    return kind == QLatin1String("R") || kind == QLatin1String("N") || kind == QLatin1String("G");
}

// The first element of arguments must be the program's name, because QCommandLineParser skips it.
zb::Result<ParsedCommandLine> parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("The server, ws://HOST:PORT or wss://."),
                                    QStringLiteral("url"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("The user that logs in."),
                                  QStringLiteral("code"));
    const QCommandLineOption company(QStringLiteral("company"), QStringLiteral("The company (COD_EMPR)."),
                                     QStringLiteral("number"));
    const QCommandLineOption kind(QStringLiteral("kind"), QStringLiteral("R, N, G, E or O."),
                                  QStringLiteral("letter"));
    const QCommandLineOption reason(QStringLiteral("reason"), QStringLiteral("The closing reason."),
                                    QStringLiteral("code"));
    const QCommandLineOption where(QStringLiteral("where"),
                                   QStringLiteral("A criterion FIELD=EXPRESSION (repeatable)."),
                                   QStringLiteral("criterion"));
    const QCommandLineOption keys(QStringLiteral("keys"), QStringLiteral("A file of evaluation keys."),
                                  QStringLiteral("file"));
    const QCommandLineOption program(QStringLiteral("program"),
                                     QStringLiteral("The program code of the login (default ZBrunal)."),
                                     QStringLiteral("code"));
    const QCommandLineOption ca(QStringLiteral("ca"),
                                QStringLiteral("PEM certificates trusted for wss:// besides the system's."),
                                QStringLiteral("file"));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("The outcome as one JSON object."));
    parser.addOptions({help, server, user, company, kind, reason, where, keys, program, ca, json});
    // parse() reports an error to its caller, whereas process() would print a message and end the
    // program itself.
    if (!parser.parse(arguments))
        return zb::Error{parser.errorText()};
    // Help is looked at before the required options, so that --help works alone. The empty options
    // tell the caller that there is nothing to run.
    if (parser.isSet(help))
        return ParsedCommandLine{std::nullopt, parser.helpText()};
    if (!parser.positionalArguments().isEmpty())
        return zb::Error{QStringLiteral("argumento inesperado: ") + parser.positionalArguments().first()};
    // These four have no default. Each has a single name, so constLast() gives the one the user
    // has to type.
    for (const QCommandLineOption* required : {&server, &user, &company, &kind})
        if (!parser.isSet(*required))
            return zb::Error{QStringLiteral("falta --") + required->names().constLast()};

    CloseOptions o;
    o.server = QUrl(parser.value(server));
    if (!o.server.isValid() ||
        (o.server.scheme() != QLatin1String("ws") && o.server.scheme() != QLatin1String("wss")))
        return zb::Error{QStringLiteral("--server espera ws://HOST:PORT o wss://HOST:PORT")};
    o.user = parser.value(user).trimmed().toUpper();
    auto number = positiveNumber(parser.value(company), QStringLiteral("--company"));
    if (!number)
        return zb::Error{number.error()};
    o.company = number.value();
    o.kind = parser.value(kind).trimmed().toUpper();
    if (!isClosingKind(o.kind) && o.kind != QLatin1String("E") && o.kind != QLatin1String("O"))
        return zb::Error{QStringLiteral("--kind debe ser R, N, G, E u O y no \"%1\"").arg(o.kind)};
    o.reason = parser.value(reason).trimmed();
    // Only G has a reason to fall back on. R and N stop with an error when none is given, and for
    // E and O whatever was typed is kept without a check.
    if (o.kind == QLatin1String("G") && o.reason.isEmpty())
        o.reason = QStringLiteral("0");
    if ((o.kind == QLatin1String("R") || o.kind == QLatin1String("N")) && o.reason.isEmpty())
        return zb::Error{QStringLiteral("el cierre %1 necesita --reason").arg(o.kind)};
    // Repeated --where options keep their order, and the first malformed one ends the parse.
    // Whether a field exists is not known yet; Selection::statement() finds that out.
    for (const QString& text : parser.values(where)) {
        auto c = criterion(text);
        if (!c)
            return zb::Error{c.error()};
        o.criteria << c.value();
    }
    o.keysFile = parser.value(keys);
    // Without this test an absent --program would replace the default in CloseOptions with an
    // empty string.
    if (parser.isSet(program))
        o.program = parser.value(program).trimmed();
    o.trustedCertificates = parser.value(ca);
    o.json = parser.isSet(json);
    return ParsedCommandLine{o, {}};
}

} // namespace zbclose
