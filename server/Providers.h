#pragma once
// The providers of the remote data module: what each one runs and which changes it takes.
#include <QString>
#include <QStringList>

namespace zbs {

struct ProviderSpec {
    QString name;
    // Run when the client sends no command text; for a fixed provider, always run instead of the client's.
    QString defaultStatement;
    bool fixedStatement = false;
    // The one table whose rows the provider's changes write, and the columns that identify a row.
    QString table;
    QStringList keyFields;
    bool acceptsChanges() const { return !table.isEmpty(); }
};

// The provider of that name (letter case ignored, as the suite finds providers), or nullptr.
const ProviderSpec* findProvider(const QString& name);

} // namespace zbs
