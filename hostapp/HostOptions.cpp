/*
 * Turns the argument list into either a full set of options or a text and an exit code to stop
 * with. A parse error, a help request or a stray positional argument returns early with the
 * options left empty; the path that runs to the end fills them. The first argument must be the
 * program's path, because the default module path and the client date are both derived from that
 * file. The credential is settled last, and that step changes the process: its environment
 * variable is removed, so a second call would no longer find it there.
 */
#include "HostOptions.h"
#include <QCommandLineParser>
#include <QDate>
#include <QDir>
#include <QFileInfo>

namespace {

// Serves both as the default of --credential-env and as the name recommended in the warning. The
// help texts spell the name out again, so a change here must be repeated there.
constexpr char kCredentialVariable[] = "ZELVAR_CREDENTIAL";

// The module beside the program, else in the build tree's src folder next to hostapp, else in the installed
// layout's private library folder (given relative to the program's folder, so an installed tree may move).
QString DefaultModulePath(const QString& program) {
    const QDir dir = QFileInfo(program).absoluteDir();
    // The order of the list is the priority, and the first existing file wins. For /opt/z/bin/host
    // the first two tries are /opt/z/bin/libZBrunal.so and /opt/z/src/libZBrunal.so.
    for (const QString& candidate :
         {dir.filePath(QStringLiteral("libZBrunal.so")), dir.filePath(QStringLiteral("../src/libZBrunal.so")),
          dir.filePath(QStringLiteral(ZB_INSTALLED_MODULE_DIR "/libZBrunal.so"))}) {
        // The ".." is folded in the text alone, so /b/hostapp/../src/libZBrunal.so is returned as
        // /b/src/libZBrunal.so.
        if (QFileInfo::exists(candidate))
            return QDir::cleanPath(candidate);
    }
    // With no file found the path beside the program is still returned, so the help has a path to
    // show and the later open fails with a definite name in its message.
    return dir.filePath(QStringLiteral("libZBrunal.so"));
}

} // namespace

HostOptionsResult ParseHostOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Loads the process module \"Cierre de Evaluaciones\" (libZBrunal.so), passes it the "
                       "session values and shows its window.\n\nThe user's credential is never taken from "
                       "the command line by default (it would show in the process list): it is read from "
                       "the environment variable ZELVAR_CREDENTIAL, or from the variable named by "
                       "--credential-env."));
    // Declared as an ordinary option, so that parse() merely records it and the caller does the
    // printing and stopping.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    // value(0) gives an empty string for an empty list, where indexing would be invalid.
    const QString program = arguments.value(0);
    // The default path appears only in the description and is not registered as the option's
    // default value; it is worked out again below when the option is not set.
    const QCommandLineOption module(
        QStringLiteral("module"),
        QStringLiteral("The module to load (default: %1).").arg(DefaultModulePath(program)),
        QStringLiteral("PATH"));
    const QCommandLineOption protocol(
        QStringLiteral("protocol"),
        QStringLiteral("Connection kind (argument 2); \"DCOM\" selects the classic "
                       "server, anything else the alternate one (default: WS)."),
        QStringLiteral("KIND"), QStringLiteral("WS"));
    const QCommandLineOption loginParam(
        QStringLiteral("login-param"), QStringLiteral("Opaque value sent first in every login (argument 3)."),
        QStringLiteral("TEXT"));
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("The application server (argument 4)."),
                                    QStringLiteral("HOST:PORT"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("User code (argument 5)."),
                                  QStringLiteral("CODE"));
    // The registered default makes value() return the standard name when the option is missing,
    // while isSet() stays false. The warning further down depends on that difference.
    const QCommandLineOption credentialEnv(
        QStringLiteral("credential-env"),
        QStringLiteral(
            "Environment variable holding the credential (argument 6; default: ZELVAR_CREDENTIAL)."),
        QStringLiteral("VAR"), QString::fromLatin1(kCredentialVariable));
    const QCommandLineOption credential(QStringLiteral("credential"),
                                        QStringLiteral("The credential itself. Discouraged: other users can "
                                                       "read it in the process list."),
                                        QStringLiteral("TEXT"));
    const QCommandLineOption profile(
        QStringLiteral("profile"),
        QStringLiteral("Profile text: company code, user type letter (C, D or A) "
                       "and permission flags, e.g. 1CSSSSSNNNN (argument 7)."),
        QStringLiteral("TEXT"));
    const QCommandLineOption filter(QStringLiteral("filter"),
                                    QStringLiteral("Extra selection filter; its first AND-clause, in double "
                                                   "quotes, is kept (argument 8)."),
                                    QStringLiteral("TEXT"));
    const QCommandLineOption clientVersion(QStringLiteral("client-version"),
                                           QStringLiteral("Client version text (argument 9, first part)."),
                                           QStringLiteral("TEXT"), QStringLiteral("1.0.0"));
    const QCommandLineOption clientDate(QStringLiteral("client-date"),
                                        QStringLiteral("Client date text (argument 9, second part; default: "
                                                       "the date of this program's file, dd/MM/yyyy)."),
                                        QStringLiteral("TEXT"));
    parser.addOptions({help, module, protocol, loginParam, server, user, credentialEnv, credential, profile,
                       filter, clientVersion, clientDate});

    HostOptionsResult result;
    // parse() reports an error through its return value, whereas process() would print it and end
    // the program itself.
    if (!parser.parse(arguments)) {
        result.exitCode = 2;
        result.text = parser.errorText() + QStringLiteral("\nSee --help.\n");
        return result;
    }
    // Tested after the parse errors but before the positional arguments: "--help extra" shows the
    // help with exit code 0, while "--help" together with an unknown option ends with code 2.
    if (parser.isSet(help)) {
        // Qt writes this placeholder into the usage line when no application object exists yet,
        // which is the case when main calls this function.
        result.text =
            parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("zelvar-host"));
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.exitCode = 2;
        result.text = QStringLiteral("Unexpected argument: %1\nSee --help.\n")
                          .arg(parser.positionalArguments().first());
        return result;
    }

    HostOptions options;
    options.modulePath = parser.isSet(module) ? parser.value(module) : DefaultModulePath(program);
    options.protocol = parser.value(protocol);
    options.loginParam = parser.value(loginParam);
    options.server = parser.value(server);
    options.user = parser.value(user);
    options.profile = parser.value(profile);
    options.filter = parser.value(filter);
    options.clientVersion = parser.value(clientVersion);
    // A file changed on the 5th of March gives a text starting with 05/03/. If the program's file
    // does not exist, its time is invalid and the text is empty.
    options.clientDate =
        parser.isSet(clientDate)
            ? parser.value(clientDate)
            : QFileInfo(program).lastModified().date().toString(QStringLiteral("dd/MM/yyyy"));

    // The environment functions take the name as bytes, hence the local encoding. An empty name,
    // as from "--credential-env=", skips both the lookup and the removal.
    const QByteArray variable = parser.value(credentialEnv).toLocal8Bit();
    // The command line wins over the environment: with both given, the variable's value is never
    // read.
    if (parser.isSet(credential)) {
        options.credential = parser.value(credential);
        result.warning = QStringLiteral("warning: --credential puts the credential in the process list; "
                                        "prefer the environment variable %1.\n")
                             .arg(QString::fromLatin1(kCredentialVariable));
    } else if (!variable.isEmpty()) {
        options.credential = qEnvironmentVariable(variable.constData());
        // Only a variable named explicitly is worth a warning; if the standard one is absent, the
        // credential is silently empty. A variable that is set but empty gives no warning either.
        if (parser.isSet(credentialEnv) && !qEnvironmentVariableIsSet(variable.constData()))
            result.warning =
                QStringLiteral("warning: the environment variable %1 is not set; the credential is "
                               "empty.\n")
                    .arg(QString::fromLocal8Bit(variable));
    }
    // Done even when --credential was used, so the variable does not stay behind unread. It must
    // follow the read and the test above, which would otherwise find the variable already gone.
    if (!variable.isEmpty())
        qunsetenv(variable.constData());
    result.options = std::move(options);
    return result;
}
