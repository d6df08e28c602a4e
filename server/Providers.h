#pragma once
// The providers of the remote data module: what each one runs and which changes it takes.
#include "rpc/RpcTypes.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace zbs {

class OpenRow;
class Session;

// The rows of a provider that computes them instead of running a statement: fields first, then each row.
using ProviderSource =
    std::function<qint64(Session& session, const QString& commandText, const rpc::ParamList& params,
                         const std::function<void(const QVector<rpc::FieldDef>&)>& onFields,
                         const std::function<void(const OpenRow&)>& onRow)>;

struct ProviderSpec {
    QString name;
    // Run when the client sends no command text; for a fixed provider, always run instead of the client's.
    QString defaultStatement;
    bool fixedStatement = false;
    // The one table whose rows the provider's changes write, and the columns that identify a row.
    QString table;
    QStringList keyFields;
    // Set for a computed provider: an open hands its command and parameters to it; it executes nothing.
    ProviderSource source;
    bool acceptsChanges() const { return !table.isEmpty(); }
};

// The provider of that name (letter case ignored, as the suite finds providers), or nullptr.
const ProviderSpec* findProvider(const QString& name);

} // namespace zbs
