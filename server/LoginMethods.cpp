// Set_Appserver, ProgramLogin, AsignaEmpresa, ActualizarSalidas: who the connection is and which company it
// works for.
#include "MethodRegistry.h"
#include "ServerLog.h"
#include "ServerMethods.h"
#include "Session.h"
#include "SessionQuery.h"
#include "closing/ClosingMethods.h"
#include "db/PasswordHash.h"
#include "db/Schema.h"
#include <QDateTime>
#include <QSqlQuery>
#include <algorithm>

namespace zbs {

namespace {

const QString kProgramLogin = QStringLiteral("ProgramLogin");
const QString kBadCredential = QStringLiteral("Usuario o credencial no válidos.");

// Delphi's comma text: an item with blanks, commas or quotes goes in double quotes, inner quotes doubled.
QString commaText(const QStringList& items) {
    QStringList out;
    for (const QString& item : items) {
        bool quote = item.isEmpty();
        for (QChar c : item)
            quote = quote || c <= QLatin1Char(' ') || c == QLatin1Char(',') || c == QLatin1Char('"');
        out.append(quote ? QLatin1Char('"') +
                               QString(item).replace(QLatin1String("\""), QLatin1String("\"\"")) +
                               QLatin1Char('"')
                         : item);
    }
    return out.join(QLatin1Char(','));
}

struct UserRow {
    QString code, type, flags, message, hash;
    bool active = false;
};

bool readUser(const Session& s, const QString& user, UserRow* out) {
    const auto rows =
        selectRows(s,
                   QStringLiteral("SELECT COD_USUA, TIP_USUA, PER_USUA, IND_ACTI, MEN_USUA, CLA_USUA "
                                  "FROM GN_USUAR WHERE UPPER(COD_USUA) = :USUA"),
                   {{QStringLiteral("USUA"), user.trimmed().toUpper()}});
    if (rows.isEmpty())
        return false;
    const zb::VarArray& r = rows.first();
    *out = {r[0].toString().trimmed(), r[1].toString().trimmed().toUpper(),
            r[2].toString().trimmed(), r[4].toString().trimmed(),
            r[5].toString(),           r[3].toString().trimmed().toUpper() != QLatin1String("N")};
    return true;
}

// The companies the user may work for, in code order: codes and names.
void readCompanies(const Session& s, const QString& user, QStringList* codes, QStringList* names) {
    const auto rows = selectRows(s,
                                 QStringLiteral("SELECT E.COD_EMPR, E.NOM_EMPR FROM GN_USEMP U, GN_EMPRE E "
                                                "WHERE U.COD_USUA = :USUA AND E.COD_EMPR = U.COD_EMPR "
                                                "ORDER BY E.COD_EMPR"),
                                 {{QStringLiteral("USUA"), user}});
    for (const zb::VarArray& r : rows) {
        codes->append(QString::number(r[0].toInt()));
        names->append(r[1].toString().trimmed());
    }
}

// A new process session id and the program's entry row, in one transaction. The id comes from the counter row
// GN_CORMT (0, 'GN_SESPR'), which the transaction holds from its first change to its commit, so logins at the
// same moment take their numbers one after another; it never falls below the highest id in use.
int openProcessSession(const Session& s, const QString& program, int company, const QString& address,
                       const QString& protocol) {
    const db::Database& database = s.database();
    int id = 0;
    auto opened = database.transaction([&](QSqlDatabase& db) -> zb::Result<void> {
        auto next = db::nextCounter(db, 0, QStringLiteral("GN_SESPR"));
        if (!next)
            return zb::Error{next.error()};
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT COALESCE(MAX(RMT_IPRO), 0) FROM GN_SESPR")) || !q.next())
            return zb::Error{db::sqlErrorText(q)};
        id = std::max(next.value(), q.value(0).toInt() + 1);
        if (id != next.value()) {
            q.prepare(QStringLiteral(
                "UPDATE GN_CORMT SET RMT_MAXI = :ID WHERE COD_EMPR = 0 AND NOM_TABL = 'GN_SESPR'"));
            database.bindParams(q, {{QStringLiteral("ID"), id}});
            if (!q.exec())
                return zb::Error{db::sqlErrorText(q)};
        }
        const QDateTime now = QDateTime::currentDateTime();
        q.prepare(QStringLiteral("INSERT INTO GN_SESPR (RMT_IPRO, COD_USUA, COD_PROG, COD_EMPR, DIR_IPEQ, "
                                 "PRO_TOCO, FEC_INGR, ACT_USUA, ACT_HORA, ACT_ESTA) VALUES (:ID, :USUA, "
                                 ":PROG, :EMPR, :DIR, :PROT, :INGR, :USUA, :INGR, 'A')"));
        database.bindParams(q, {{QStringLiteral("ID"), id},
                                {QStringLiteral("USUA"), s.userCode},
                                {QStringLiteral("PROG"), program.left(8)},
                                {QStringLiteral("EMPR"), company},
                                {QStringLiteral("DIR"), address.left(45)},
                                {QStringLiteral("PROT"), protocol.left(20)},
                                {QStringLiteral("INGR"), now}});
        if (!q.exec())
            return zb::Error{db::sqlErrorText(q)};
        return {};
    });
    if (!opened)
        throw zb::EDatabaseError(opened.error());
    return id;
}

// Whether credential is user's. An unknown user is checked against the dummy hash, so that both refusals
// cost the same; the outcome feeds the slowdown of repeated failures.
bool credentialMatches(const Session& s, const QString& user, const QString& credential, UserRow* row) {
    const bool known = !user.trimmed().isEmpty() && readUser(s, user, row);
    const std::optional<bool> matches = s.config().passwordChecks->check(
        known ? row->hash : QString(), credential, [&s] { return s.channel().isClientGone(); });
    if (!matches)
        return false; // the client left while its check waited: nothing was tried
    LoginThrottle& throttle = *s.config().loginThrottle;
    if (*matches)
        throttle.succeeded(user);
    else
        throttle.failed(user, s.peerAddress(), LoginThrottle::now());
    return *matches;
}

// Before a login's credential is checked: the wait that repeated failures of its user or its address impose.
qint64 loginWait(const Session& s, const zb::VarArray& args) {
    const QString user = args.value(0).toList().value(1).toString();
    return s.config().loginThrottle->admit(user, s.peerAddress(), LoginThrottle::now());
}

// The profile text: company code, type letter, the five permission flags and four further flags.
QString profileText(int company, const UserRow& user) {
    return QString::number(company) + user.type + user.flags.leftJustified(9, QLatin1Char('N'), true);
}

void refuse(Session& s, zb::VarArray* out, const QString& message) {
    s.loggedIn = false;
    (*out)[3] = message;
    (*out)[4] = true;
}

QVariant programLogin(Session& s, zb::VarArray& args) {
    const zb::VarArray in = inputArray(args, 0, 8, kProgramLogin);
    requireArgCount(args, 3, kProgramLogin);
    const QString user = inputText(in, 1, kProgramLogin);
    const QString credential = inputText(in, 2, kProgramLogin);
    const int requestedCompany = in.value(4).toInt();
    const QString program = inputText(in, 5, kProgramLogin).trimmed();
    const bool worker = in.size() > 8 && in.value(8).toString().trimmed().toUpper() == QLatin1String("N");

    s.loggedIn = false;
    UserRow row;
    if (!credentialMatches(s, user, credential, &row)) {
        logLine(LogLevel::Warning,
                QStringLiteral("conn=%1 login refused for a wrong user or credential").arg(s.connectionId()));
        throw zb::Exception(kBadCredential);
    }
    const ServerConfig& config = s.config();
    zb::VarArray out(16);
    out[0] = QStringLiteral("PG"); // the dialect the client writes; the SQL layer makes SQLite accept it
    out[1] = s.database().databaseName();
    out[2] = s.database().serverName();
    out[3] = QString();
    out[4] = false;
    out[5] = false;
    out[9] = config.version;
    out[10] = config.started.date().toString(QStringLiteral("yyyy/MM/dd"));
    out[12] = 0;
    out[13] = config.dateFormat;
    out[14] = config.workerThreads;
    out[15] = config.trace;

    QStringList codes, names;
    readCompanies(s, row.code, &codes, &names);
    out[6] = !codes.isEmpty();
    out[7] = commaText(codes);
    out[8] = commaText(names);
    const int company = codes.contains(QString::number(requestedCompany)) || codes.isEmpty()
                            ? requestedCompany
                            : codes.first().toInt();
    out[11] = profileText(company, row);
    args[1] = out;
    args[2] = QString();
    s.userCode = row.code;
    s.userType = row.type;
    s.companies = codes;
    if (!row.active) {
        refuse(s, &out,
               row.message.isEmpty() ? QStringLiteral("El usuario %1 está inactivo.").arg(row.code)
                                     : row.message);
        args[1] = out;
        return 0;
    }
    if (codes.isEmpty()) {
        refuse(s, &out, QStringLiteral("El usuario %1 no tiene empresas asignadas.").arg(row.code));
        args[1] = out;
        return 0;
    }
    s.programCode = program;
    s.dateFormat = config.dateFormat;
    s.company = company;
    s.workerLogin = worker;
    // A closing worker names its session in Procesar's input; its login opens none.
    s.processSession = worker ? 0
                              : openProcessSession(s, program, company, inputText(in, 6, kProgramLogin),
                                                   inputText(in, 7, kProgramLogin));
    out[12] = s.processSession;
    s.loggedIn = true;
    args[1] = out;
    return 0;
}

int companyArgument(const zb::VarArray& args, const QString& method) {
    requireArgCount(args, 1, method);
    if (args[0].metaType().id() == QMetaType::QVariantList)
        return inputInt(inputArray(args, 0, 1, method), 0, method);
    return inputInt(args, 0, method);
}

} // namespace

void registerLoginMethods(MethodRegistry& registry) {
    registry.add(QStringLiteral("Set_Appserver"),
                 [](Session& s, zb::VarArray& args) -> QVariant {
                     s.protocol = args.value(0).toString();
                     s.appServerMachine = args.value(1).toString();
                     return 0;
                 },
                 {true, -1});
    registry.add(kProgramLogin, programLogin, {true, 2, loginWait});
    registry.add(QStringLiteral("AsignaEmpresa"), [](Session& s, zb::VarArray& args) -> QVariant {
        const int company = companyArgument(args, QStringLiteral("AsignaEmpresa"));
        if (!s.companies.contains(QString::number(company)))
            throw zb::Exception(QStringLiteral("Usuario No tiene permiso de acceso a ésta empresa!!!"));
        s.company = company;
        // The process session records the company it works for.
        if (s.processSession > 0)
            executeSql(s, QStringLiteral("UPDATE GN_SESPR SET COD_EMPR = :EMPR WHERE RMT_IPRO = :ID"),
                       {{QStringLiteral("EMPR"), company}, {QStringLiteral("ID"), s.processSession}});
        return 0;
    });
    registry.add(QStringLiteral("ActualizarSalidas"), [](Session& s, zb::VarArray&) -> QVariant {
        if (s.processSession > 0)
            executeSql(s, QStringLiteral("UPDATE GN_SESPR SET FEC_SALI = :SALI WHERE RMT_IPRO = :ID"),
                       {{QStringLiteral("SALI"), QDateTime::currentDateTime()},
                        {QStringLiteral("ID"), s.processSession}});
        return 0;
    });
}

void registerServerMethods(MethodRegistry& registry) {
    registerLoginMethods(registry);
    registerQueryMethods(registry);
    registerClosingMethods(registry);
}

} // namespace zbs
