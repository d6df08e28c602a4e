#pragma once
// The preview of a closing: for a selection, what the run would do to each evaluation (processed with its
// result, or refused with the text the run would log), decided by the run's own checks and written nowhere.
// It is the computed provider "DtsPVistaPrevia": the selection statement is the open's command, the rest of
// the run's input its parameters; the rows go out in packets as each batch is decided.
#include "Providers.h"

namespace zbs::closing {

qint64 openPreview(Session& session, const QString& commandText, const rpc::ParamList& params,
                   const std::function<void(const QVector<rpc::FieldDef>&)>& onFields,
                   const std::function<void(const OpenRow&)>& onRow);

} // namespace zbs::closing
