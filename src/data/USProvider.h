#pragma once
// A dataset provider: exposes a dataset to client datasets. Its properties are configuration carried with
// the component; none changes behaviour. GenerarAuditoria is the after-update-record handler the suite's
// providers publish; it does nothing, because the code that writes a row fills its audit columns itself.
#include "rpc/RpcTypes.h"
#include <QObject>
#include <QPointer>
#include <QString>

class SProvider : public QObject {
    Q_OBJECT
public:
    // Provider options, as a set of flags.
    enum Option {
        poReadOnly = 0x1,
        poDisableInserts = 0x2,
        poDisableEdits = 0x4,
        poDisableDeletes = 0x8,
        poAllowCommandText = 0x10,
    };
    Q_DECLARE_FLAGS(TProviderOptions, Option)

    explicit SProvider(QObject* parent = nullptr);
    ~SProvider() override;

    QString Name() const { return objectName(); }
    void SetName(const QString& Value) { setObjectName(Value); }

    QObject* DataSet() const { return FDataSet; }
    void SetDataSet(QObject* Value) { FDataSet = Value; }
    TProviderOptions Options() const { return FOptions; }
    void SetOptions(TProviderOptions Value) { FOptions = Value; }

    void GenerarAuditoria(QObject* Sender, QObject* SourceDS, QObject* DeltaDS, rpc::UpdateKind UpdateKind);

    // Stored, read by nothing.
    QString SAuditoria;
    QString SProgramName;
    QString SIPcliente;
    QString SMaquinaCliente;
    QString SHostNameLog;
    QString SDataBaseLog;
    QString SUserDataBaseLog;
    QString SPasswordDataBaseLog;

private:
    QPointer<QObject> FDataSet;
    TProviderOptions FOptions;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(SProvider::TProviderOptions)
