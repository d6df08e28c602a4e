#pragma once
// The reconcile-error dialog: shows one record the server refused (the kind of change, the server's message,
// and each field's modified, conflicting and original value) and lets the user choose what to do with it.
// Run through the Dialogs service, so that tests can answer it.
#include "data/ClientDataSet.h"
#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QTableWidget;

class TReconcileErrorForm : public QDialog {
    Q_OBJECT
public:
    TReconcileErrorForm(const EReconcileError& error, TUpdateKind updateKind, QWidget* parent = nullptr);

    TReconcileAction Action() const;
    void SetAction(TReconcileAction action);
    // The record's values as corrected in the "Valor modificado" column.
    rpc::Row CorrectedValues() const;
    void SetCorrectedValue(int fieldIndex, const QString& text);
    QString UpdateTypeText() const;
    QString ErrorText() const;

    // Shows the dialog for a refused record and answers the chosen action; leaving it with anything but
    // "Aceptar" means raAbort. With raCorrect the corrected values go into the error's NewValues.
    static TReconcileAction HandleReconcileError(EReconcileError& error, TUpdateKind updateKind);
    // The datasets' reconcile handler that asks the user: the dialog, then the record back in edit for a
    // correction unless the user cancelled its change.
    static void QuillonReconcileError(TClientDataSet* DataSet, EReconcileError& E, TUpdateKind UpdateKind,
                                      TReconcileAction& Action);

    static QString UpdateKindText(TUpdateKind kind);

private:
    void FillGrid();

    EReconcileError m_error;
    TUpdateKind m_updateKind;
    QButtonGroup* m_actions;
    QCheckBox* m_conflictsOnly;
    QCheckBox* m_changedOnly;
    QTableWidget* m_grid;
    QString m_updateTypeText;
    rpc::Row m_corrected;
};
