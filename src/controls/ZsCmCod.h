#pragma once
// A combo box that shows descriptions while the program works with codes: beside its items it keeps the
// list Codigos, and item i stands for code i. The box does not keep the two lists in step; whoever fills
// it gives both the same length (company names and codes, field captions and names, operator texts and
// their skeletons).
#include <QComboBox>
#include <QStringList>

class TZsCmbCodigo : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(QStringList Codigos READ Codigos WRITE setCodigos)
public:
    explicit TZsCmbCodigo(QWidget* parent = nullptr);

    const QStringList& Codigos() const { return FCodigos; }
    QStringList& Codigos() { return FCodigos; }
    // Assigning copies the list.
    void setCodigos(const QStringList& pSlCodigos);

    // The code of the selected item; empty when nothing is selected or the item has no code.
    QString CodigoActual() const;
    // Selects the item that stands for the code (the first one, compared exactly); with no such code,
    // nothing is selected. Answers whether the code was found.
    bool SeleccionarCodigo(const QString& pStCodigo);

private:
    QStringList FCodigos;
};
