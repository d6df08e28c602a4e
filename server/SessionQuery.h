#pragma once
// The server's own portable statements (fixed text written here, values always bound), run on the calling
// thread's database connection. Failures raise zb::EDatabaseError with the database's message.
#include "Session.h"
#include "platform/core/Errors.h"
#include "platform/core/Variants.h"
#include <QVector>

namespace zbs {

QVector<zb::VarArray> selectRows(const Session& session, const QString& sql,
                                 const db::SqlParams& params = {});
int executeSql(const Session& session, const QString& sql, const db::SqlParams& params = {});

} // namespace zbs
