/*
 * Builds one radio button per item text inside a group box, giving each its position in the list
 * as its id in the button group. That id is the item index: the accessors translate between index
 * and button through the group alone, so SetItems numbers the buttons from 0 each time it runs.
 */
#include "controls/RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

TRadioGroup::TRadioGroup(const QString& pStCaption, QWidget* parent)
    : QGroupBox(pStCaption, parent), FGrupo(new QButtonGroup(this)), FLayout(new QVBoxLayout(this)) {
    connect(FGrupo, &QButtonGroup::idClicked, this, [this] { emit Click(); });
}

QStringList TRadioGroup::Items() const {
    QStringList items;
    for (QAbstractButton* b : FGrupo->buttons())
        items << b->text();
    return items;
}

void TRadioGroup::SetItems(const QStringList& pSlItems) {
    // buttons() returns a list by value, so the loop can shrink the group as it goes.
    for (QAbstractButton* b : FGrupo->buttons()) {
        FGrupo->removeButton(b);
        delete b;
    }
    for (int i = 0; i < pSlItems.size(); ++i) {
        auto* b = new QRadioButton(pSlItems.at(i), this);
        FGrupo->addButton(b, i);
        FLayout->addWidget(b);
    }
}

int TRadioGroup::ItemIndex() const {
    return FGrupo->checkedId();
}

void TRadioGroup::SetItemIndex(int Value) {
    if (QAbstractButton* b = FGrupo->button(Value)) {
        b->setChecked(true);
        return;
    }
    // An exclusive group keeps one button checked: let go of it for a moment to clear the choice.
    FGrupo->setExclusive(false);
    for (QAbstractButton* b : FGrupo->buttons())
        b->setChecked(false);
    FGrupo->setExclusive(true);
}

QRadioButton* TRadioGroup::Button(int pInIndex) const {
    return qobject_cast<QRadioButton*>(FGrupo->button(pInIndex));
}
