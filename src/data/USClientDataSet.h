#pragma once
// SClientDataSet: the suite's client dataset. It sends its changes to the server after every post and
// delete (AutoApply), keeps its SQL lines and its command text equal, reconciles refused records with the
// module's reconcile handler (the dialog of the dialogs layer, set at load), and carries a few stored
// properties that this module does not use.
#include "data/ClientDataSet.h"
#include "data/NotifyStringList.h"
#include <QStringList>

class SClientDataSet : public TClientDataSet {
public:
    SClientDataSet();
    ~SClientDataSet() override;

    bool AutoApply() const { return FAutoApply; }
    void SetAutoApply(bool value) { FAutoApply = value; }
    // Kept only so that stored descriptions that carry them load: they always read 0 and empty.
    int Company() const { return FCompany; }
    void SetCompany(int value) { Q_UNUSED(value); }
    const QString& Criteria() const { return FCriteria; }
    void SetCriteria(const QString& value) { Q_UNUSED(value); }
    const QString& SortCriteria() const { return FSortCriteria; }
    void SetSortCriteria(const QString& value) { Q_UNUSED(value); }
    const QString& SMainTable() const { return FSMainTable; }
    void SetSMainTable(const QString& value) { FSMainTable = value; }
    bool SAuditFields() const { return FSAuditFields; }
    void SetSAuditFields(bool value) { FSAuditFields = value; }
    bool DebugMode() const { return FDebugMode; }
    void SetDebugMode(bool value) { FDebugMode = value; }
    QString FCriteriaCR;
    QString FSUser;

    TNotifyStringList& SQL() { return FSQL; }
    const TNotifyStringList& SQL() const { return FSQL; }
    void SetSQL(const QStringList& lines);

    // Closes the dataset; the SQL lines follow the new text.
    void SetCommandText(const QString& text) override;
    // After the component's stored properties were set: a command text the lines lack goes into them.
    void Loaded();

    void Post() override;

    // Zelvar's reconcile handler fails the apply with the record's message.
    static void ZelvarReconcileError(TClientDataSet* DataSet, EReconcileError& E, TUpdateKind UpdateKind,
                                     TReconcileAction& Action);
    // The handler every new dataset starts with. The data layer shows no window: the module sets the one
    // that asks the user (TReconcileErrorForm::QuillonReconcileError) when it loads. With none, a refused
    // record fails the apply with its message.
    static void SetDefaultReconcileError(TReconcileErrorEvent handler);

protected:
    void InternalDelete() override;

private:
    void SQLChanged();
    void ApplyPending();

    bool FAutoApply = true;
    QString FSMainTable;
    TNotifyStringList FSQL;
    int FCompany = 0;
    QString FCriteria;
    QString FSortCriteria;
    bool FSAuditFields = false;
    bool FDebugMode = false;
};
