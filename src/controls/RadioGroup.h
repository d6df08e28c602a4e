#pragma once
// A radio group: a captioned box of exclusive choices with an item index (-1: no choice). Setting the items
// or the index from code does not count as a click; Click is emitted only when the user picks an item.
#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;
class QVBoxLayout;

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(const QString& pStCaption, QWidget* parent = nullptr);

    QStringList Items() const;
    void SetItems(const QStringList& pSlItems); // leaves the group without a choice
    int ItemIndex() const;
    void SetItemIndex(int Value);
    QRadioButton* Button(int pInIndex) const;

signals:
    void Click();

private:
    QButtonGroup* FGrupo;
    QVBoxLayout* FLayout;
};
