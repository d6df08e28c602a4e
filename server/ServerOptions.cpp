/*
 * Turns the command line and an optional configuration file into one ServerOptions, or into an
 * error text. parse sets the default database, looks for --config, applies the file's settings one
 * at a time and then the whole command line to the same object, so both sources obey the same
 * rules and the later one wins. An option's error carries the usage text, and one from the file
 * also its path and line number. Files named by options other than --config are not opened here.
 */
#include "ServerOptions.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace zbs {

namespace {

zb::Error bad(const QString& text) {
    return zb::Error{text + QStringLiteral("\n") + ServerOptions::usage()};
}

bool parseListen(const QString& text, ServerOptions* o) {
    // The last colon separates the port, as an IPv6 address has colons of its own: [::1]:8211
    // gives host [::1], then ::1 without its brackets, and port 8211.
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    // Refuses a text without a colon and also one with no host, such as :8211.
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    // Checked before the cast to quint16, which would turn 65536 into 0.
    if (!ok || port > 65535)
        return false;
    QHostAddress address;
    // setAddress reads numeric addresses and looks up no names, so localhost is the one name
    // accepted.
    if (host == QLatin1String("localhost"))
        address = QHostAddress::LocalHost;
    else if (!address.setAddress(host))
        return false;
    o->address = address;
    o->port = quint16(port);
    return true;
}

} // namespace

QString ServerOptions::usage() {
    // %1 is filled with the default database path, so the text must not hold another percent sign
    // followed by a digit. The limits and defaults in it are plain words: a change to a limit in
    // apply has to be repeated here.
    return QStringLiteral(
               "usage: zbrunal-server [--config FILE] [--listen ADDR:PORT] [--db sqlite:FILE | --db "
               "postgresql://user@host:port/db]\n"
               "                      [--tls-cert FILE --tls-key FILE] [--init] [--seed-demo [N]] [--threads "
               "N]\n"
               "                      [--statement-timeout SECONDS] [--max-connections N] "
               "[--max-pending-logins "
               "N]\n"
               "                      [--login-timeout SECONDS] [--send-timeout SECONDS] [--password-checks "
               "N]\n"
               "                      [--log-level error|warning|info|debug]\n"
               "  --config FILE         read settings from FILE first, one \"NAME = VALUE\" a line (or NAME\n"
               "                        alone), NAME an option below without its dashes; the command line\n"
               "                        overrides the file; # starts a comment (docs/install.md)\n"
               "  --listen ADDR:PORT    where to listen (default 127.0.0.1:8211; port 0 takes a free port)\n"
               "  --db URL              the database (default sqlite:%1)\n"
               "  --client-db URL       PostgreSQL: the login of the clients' statements (default: the --db\n"
               "                        URL with the user USER_client; see docs/security.md)\n"
               "  --tls-cert, --tls-key PEM certificate and key: the server then speaks wss://\n"
               "  --init                create the schema or migrate it to the current version, then exit\n"
               "  --seed-demo [N]       create or migrate the schema, fill the demo data (N grows the\n"
               "                        evaluations to N rows), then serve\n"
               "  --threads N           worker threads announced to the closing run at login (default 2)\n"
               "  --statement-timeout S time limit of one statement in seconds (default 300; 0 = none)\n"
               "  --db-sessions N       sessions holding database connections at once (default 32); the\n"
               "                        requests of others wait for a place\n"
               "  --max-connections N   connections served at once (default 500)\n"
               "  --max-pending-logins N connections not logged in yet (default 64); a newer one takes the "
               "place\n"
               "                        of the longest idle of them\n"
               "  --login-timeout S     a connection that has not logged in after S seconds is closed "
               "(default 30)\n"
               "  --send-timeout S      a client that has read nothing of its answers for S seconds while\n"
               "                        the server waits to send more is cut off (default 300)\n"
               "  --password-checks N   credentials checked at once (default 2; each takes 64 MiB for a "
               "moment)\n"
               "  --log-level L         error, warning, info (default) or debug\n"
               "  --metrics-port PORT   answer GET /healthz and /metrics (Prometheus text) on "
               "127.0.0.1:PORT\n"
               "                        (0 takes a free port, logged as \"metrics on http://...\")\n"
               "  --log-format F        text (default) or json: one JSON object per log line")
        .arg(defaultDatabase());
}

QString ServerOptions::defaultDatabase() {
    // The generic location carries no application name, so the zbrunal folder is added by hand.
    // Only the path is built; no folder is created.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("zbrunal/zbrunal.sqlite"));
}

namespace {

// Applies the options of ARGS over O, in order: a later option overrides an earlier one.
zb::Result<void> apply(const QStringList& args, ServerOptions& o) {
    // takeValue moves i forward when it uses up the next argument, so that the loop does not read
    // a value as an option.
    for (int i = 0; i < args.size(); ++i) {
        QString name = args[i];
        QString value;
        bool inlineValue = false;
        // Only the first = splits, so a value may hold more of them: --tls-cert=a=b.pem gives the
        // name --tls-cert and the value a=b.pem.
        if (const int eq = name.indexOf(QLatin1Char('=')); name.startsWith(QLatin1String("--")) && eq > 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            inlineValue = true;
        }
        auto takeValue = [&]() -> bool {
            // An empty inline value counts as given: --tls-cert= clears a certificate that the
            // configuration file set.
            if (inlineValue)
                return true;
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };
        // Reads what takeValue left in value, so it has to run after it; the order of the ||
        // operands sees to that. Only the minimum is checked before *out is written. Upper limits
        // are tested by the callers on the stored number: --threads 100 stores 100 and then fails,
        // and parse returns the error instead of the object.
        auto takeInt = [&](int min, int* out) {
            bool ok = false;
            const int n = value.toInt(&ok);
            if (!ok || n < min)
                return false;
            *out = n;
            return true;
        };
        // Only sets a flag: the arguments after it are still read and can still fail.
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            o.help = true;
        } else if (name == QLatin1String("--listen")) {
            if (!takeValue() || !parseListen(value, &o))
                return bad(QStringLiteral("--listen espera ADDR:PORT."));
        } else if (name == QLatin1String("--db")) {
            if (!takeValue() || value.isEmpty())
                return bad(QStringLiteral("--db espera sqlite:FILE o postgresql://..."));
            o.db = value;
        } else if (name == QLatin1String("--client-db")) {
            if (!takeValue() || value.isEmpty())
                return bad(QStringLiteral("--client-db espera postgresql://..."));
            o.clientDb = value;
        } else if (name == QLatin1String("--tls-cert")) {
            if (!takeValue())
                return bad(QStringLiteral("--tls-cert espera un archivo."));
            o.tlsCert = value;
        } else if (name == QLatin1String("--tls-key")) {
            if (!takeValue())
                return bad(QStringLiteral("--tls-key espera un archivo."));
            o.tlsKey = value;
        } else if (name == QLatin1String("--init")) {
            o.init = true;
        } else if (name == QLatin1String("--seed-demo")) {
            o.seedDemo = true;
            // The count is optional: take the next argument only when it is a number.
            if (inlineValue || (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--")))) {
                // --seed-demo 500 takes 500, --seed-demo --init takes nothing, and --seed-demo abc
                // fails. Without a number seedEvaluations keeps the value it had.
                if (!takeValue() || !takeInt(0, &o.seedEvaluations))
                    return bad(QStringLiteral("--seed-demo espera un número de evaluaciones."));
            }
        } else if (name == QLatin1String("--threads")) {
            if (!takeValue() || !takeInt(1, &o.threads) || o.threads > 64)
                return bad(QStringLiteral("--threads espera un número de 1 a 64."));
        } else if (name == QLatin1String("--statement-timeout")) {
            if (!takeValue() || !takeInt(0, &o.statementTimeoutSeconds))
                return bad(QStringLiteral("--statement-timeout espera segundos."));
        } else if (name == QLatin1String("--db-sessions")) {
            if (!takeValue() || !takeInt(1, &o.databaseSessions))
                return bad(QStringLiteral("--db-sessions espera un número mayor que 0."));
        } else if (name == QLatin1String("--max-connections")) {
            if (!takeValue() || !takeInt(1, &o.maxConnections))
                return bad(QStringLiteral("--max-connections espera un número positivo."));
        } else if (name == QLatin1String("--max-pending-logins")) {
            // The minimum of 1 matters: on reaching its limit, Server::onTcpConnection looks for
            // the oldest entry of its hash, which could be empty if the limit were 0.
            if (!takeValue() || !takeInt(1, &o.maxPendingLogins))
                return bad(QStringLiteral("--max-pending-logins espera un número positivo."));
        } else if (name == QLatin1String("--login-timeout")) {
            if (!takeValue() || !takeInt(1, &o.loginTimeoutSeconds) || o.loginTimeoutSeconds > 3600)
                return bad(QStringLiteral("--login-timeout espera segundos, de 1 a 3600."));
        } else if (name == QLatin1String("--send-timeout")) {
            if (!takeValue() || !takeInt(1, &o.sendTimeoutSeconds) || o.sendTimeoutSeconds > 86400)
                return bad(QStringLiteral("--send-timeout espera segundos, de 1 a 86400."));
        } else if (name == QLatin1String("--password-checks")) {
            // By the usage text's 64 MiB a check, the limit of 64 comes to 4 GiB at once.
            if (!takeValue() || !takeInt(1, &o.passwordChecks) || o.passwordChecks > 64)
                return bad(QStringLiteral("--password-checks espera un número de 1 a 64."));
        } else if (name == QLatin1String("--log-level")) {
            if (!takeValue() || !parseLogLevel(value, &o.logLevel))
                return bad(QStringLiteral("--log-level espera error, warning, info o debug."));
        } else if (name == QLatin1String("--metrics-port")) {
            if (!takeValue() || !takeInt(0, &o.metricsPort) || o.metricsPort > 65535)
                return bad(QStringLiteral("--metrics-port espera un puerto de 0 a 65535."));
        } else if (name == QLatin1String("--log-format")) {
            if (!takeValue() || !parseLogFormat(value, &o.logFormat))
                return bad(QStringLiteral("--log-format espera text o json."));
        } else if (name == QLatin1String("--config")) {
            // The file has been read by now; the option is accepted here only so that its value is
            // stepped over and an empty path is refused.
            if (!takeValue() || value.isEmpty())
                return bad(QStringLiteral("--config espera un archivo."));
        } else {
            return bad(QStringLiteral("Opción desconocida: %1").arg(name));
        }
    }
    return {};
}

// The options of a configuration file, each as the argument "--NAME=VALUE" (or "--NAME") it stands for,
// with its line number. The file holds settings only: the actions (--init, --seed-demo, --help) and a
// further --config belong on the command line.
zb::Result<QList<std::pair<int, QString>>> readConfigFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return zb::Error{QStringLiteral("no se pudo leer el archivo de configuración %1: %2")
                             .arg(path, file.errorString())};
    QList<std::pair<int, QString>> options;
    int number = 0;
    while (!file.atEnd()) {
        // Blank lines and comments are counted too, so the number is the one an editor shows.
        ++number;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // A # or ; starts a comment only at the beginning of a line; later on it belongs to the
        // setting.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        const QString name = (eq < 0 ? line : line.left(eq)).trimmed();
        static const QStringList actions{QStringLiteral("init"), QStringLiteral("seed-demo"),
                                         QStringLiteral("help"), QStringLiteral("config")};
        // A leading dash is refused because the dashes are added below: --db would become ----db.
        if (name.isEmpty() || name.startsWith(QLatin1Char('-')) || actions.contains(name))
            return zb::Error{QStringLiteral("%1:%2: «%3» no es un ajuste del archivo de configuración")
                                 .arg(path)
                                 .arg(number)
                                 .arg(name)};
        options.append({number, eq < 0 ? QStringLiteral("--") + name
                                       : QStringLiteral("--%1=%2").arg(name, line.mid(eq + 1).trimmed())});
    }
    return options;
}

// The value of the last --config of the command line; empty when none.
zb::Result<QString> configPath(const QStringList& args) {
    // Runs ahead of apply, because the file has to be applied before the command line that names
    // it. Earlier --config options are dropped, not merged.
    QString path;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--config")) {
            if (i + 1 >= args.size())
                return bad(QStringLiteral("--config espera un archivo."));
            path = args[++i];
        } else if (args[i].startsWith(QLatin1String("--config="))) {
            // 9 is the length of --config=. An empty rest counts as no file here, and apply then
            // refuses it.
            path = args[i].mid(9);
        }
    }
    return path;
}

} // namespace

zb::Result<ServerOptions> ServerOptions::parse(const QStringList& args) {
    ServerOptions o;
    o.db = QStringLiteral("sqlite:") + defaultDatabase();
    auto config = configPath(args);
    if (!config)
        return zb::Error{config.error()};
    if (const QString& path = config.value(); !path.isEmpty()) {
        auto settings = readConfigFile(path);
        if (!settings)
            return zb::Error{settings.error()};
        for (const auto& [line, option] : settings.value()) {
            // Each setting is applied as a list of its own, so that an error can name its line and
            // a missing value cannot swallow the next setting.
            if (auto applied = apply(QStringList{option}, o); !applied)
                return zb::Error{QStringLiteral("%1:%2: %3").arg(path).arg(line).arg(applied.error())};
        }
    }
    // The command line comes after the file, so that it overrides the file's settings.
    if (auto applied = apply(args, o); !applied)
        return zb::Error{applied.error()};
    // Checked once both sources are in, so the certificate may come from the file and the key from
    // the command line.
    if (o.tlsCert.isEmpty() != o.tlsKey.isEmpty())
        return bad(QStringLiteral("--tls-cert y --tls-key van juntos."));
    return o;
}

} // namespace zbs
