#pragma once
// The selection statement of a run, built as the closing form builds it: the grid's base statement for the
// kind, the company filter, then the criteria made by the query-by-example texts from the fields the
// statement returns, and the keys of a key file. The company filter comes before the criteria, which can
// neither leave it nor change what the statement does.
#include "CloseOptions.h"
#include "qbe/QbeText.h"
#include "rpc/RpcTypes.h"

namespace zbclose {

struct EvaluationKey {
    qint64 evaluation = 0; // RMT_EVAL
    qint64 rating = 0;     // RMT_CALI
};
// The keys of a key file, in its order; an unreadable line is an error naming it.
zb::Result<QList<EvaluationKey>> readKeys(const QString& file);

class Selection {
public:
    Selection(const QString& kind, int company);
    // The base statement with the company filter: what the fields are read from.
    QString filtered() const;
    // The fields of the statement as the query dialog offers them.
    QList<TCampoQBE> fields(const QList<rpc::FieldDef>& columns) const;
    // The statement of the run.
    zb::Result<QString> statement(const QList<TCampoQBE>& fields, const QList<Criterion>& criteria,
                                  const QList<EvaluationKey>& keys, const QString& sessionDateFormat) const;

private:
    QString m_base;
    QString m_companyFilter;
    qbe::TAnalisisSQL m_analysis;
};

} // namespace zbclose
