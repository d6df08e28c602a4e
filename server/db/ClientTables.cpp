/*
 * Sorts a table name, in any letter case, into what clients may do with it: a few names are
 * hidden, GN_USUAR stands apart, a fixed list is writable and the rest is read-only.
 */
#include "db/ClientTables.h"

#include <QSet>

namespace zbs::db {

ClientTable clientTable(const QString& table) {
    static const QSet<QString> writable{QStringLiteral("GN_DLOGE"), QStringLiteral("GN_LOGPR"),
                                        QStringLiteral("GN_RGPRO"), QStringLiteral("GN_DLOGF"),
                                        QStringLiteral("GN_NOTAS"), QStringLiteral("GN_CONOT"),
                                        QStringLiteral("GN_NFILE"), QStringLiteral("GN_CONSE"),
                                        QStringLiteral("GN_PERCO"), QStringLiteral("GN_CORMT")};
    // Hidden names are tested first; a table nobody listed falls through to ReadOnly, never to
    // ReadWrite.
    const QString name = table.toUpper();
    if (name == QLatin1String("GN_VERSI") || name.startsWith(QLatin1String("SQLITE_")) ||
        name.compare(QLatin1String(kScopeTable), Qt::CaseInsensitive) == 0)
        return ClientTable::Hidden;
    if (name == QLatin1String("GN_USUAR"))
        return ClientTable::Users;
    return writable.contains(name) ? ClientTable::ReadWrite : ClientTable::ReadOnly;
}

} // namespace zbs::db
