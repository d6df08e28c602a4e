#include "procform/UCliAncestro.h"
#include <QLabel>
#include <QTabWidget>

TFrmCliAncestro::TFrmCliAncestro(QWidget* parent) : QWidget(parent) {}

TFrmCliAncestro::~TFrmCliAncestro() = default;

QVariant TFrmCliAncestro::ValOfVarArray(const QVariant& Value, int ValIndex) {
    return ValOfVarArray(Value, ValIndex, zb::VarNull());
}

QVariant TFrmCliAncestro::ValOfVarArray(const QVariant& Value, int ValIndex, const QVariant& DefaultValue) {
    QVariant result = zb::VarIsEmptyOrNull(DefaultValue) ? zb::VarNull() : DefaultValue;
    if (Value.metaType().id() != QMetaType::QVariantList || ValIndex < 0)
        return result;
    const zb::VarArray array = Value.toList();
    if (ValIndex < array.size() && !zb::VarIsEmptyOrNull(array.at(ValIndex)))
        result = array.at(ValIndex);
    return result;
}

void TFrmCliAncestro::CenterControl(QWidget* aControl, QWidget* aParent, bool doVertical) {
    int top = aControl->y();
    if (doVertical)
        top = aParent->height() / 2 - aControl->height() / 2;
    aControl->move(aParent->width() / 2 - aControl->width() / 2, top);
}

namespace {

// Labels play the part of the non-windowed controls: they follow the enabled state but keep their colour.
bool IsWindowedControl(const QWidget* control) {
    return !qobject_cast<const QLabel*>(control);
}

void SetControlColor(QWidget* control, const QColor& color) {
    if (!color.isValid())
        return;
    QPalette palette = control->palette();
    palette.setColor(control->backgroundRole(), color);
    control->setPalette(palette);
    control->setAutoFillBackground(true);
}

} // namespace

void TFrmCliAncestro::PropagateEnable(QWidget* pControl, bool Value, const QColor& aClEnabled,
                                      const QColor& aClDisabled) {
    const auto children = pControl->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (IsWindowedControl(child))
            PropagateEnable(child, Value, aClEnabled, aClDisabled);
        else
            child->setEnabled(Value);
    }
    pControl->setEnabled(Value);
    SetControlColor(pControl, Value ? aClEnabled : aClDisabled);
}

void TFrmCliAncestro::PropagateEnable(const QVector<QWidget*>& pControls, bool Value,
                                      const QColor& aClEnabled, const QColor& aClDisabled) {
    for (QWidget* control : pControls)
        PropagateEnable(control, Value, aClEnabled, aClDisabled);
}

void TFrmCliAncestro::SetPageControlTab(QTabWidget* aPageControl, int aPageIndex, bool ActivePageTabVisible,
                                        bool HideTabs) {
    // Qt paints every widget through a back buffer already, so the composited style needs no setting here.
    if (HideTabs) {
        for (int i = 0; i < aPageControl->count(); ++i)
            if (aPageControl->isTabVisible(i))
                aPageControl->setTabVisible(i, false);
    }
    if (aPageIndex >= 0 && aPageIndex <= aPageControl->count() - 1)
        aPageControl->setCurrentIndex(aPageIndex);
    if (aPageControl->currentIndex() >= 0)
        aPageControl->setTabVisible(aPageControl->currentIndex(), ActivePageTabVisible);
}

TZListComponents::~TZListComponents() {
    for (int i = m_items.size() - 1; i >= 0; --i) {
        delete m_items[i].data();
        m_items[i].clear();
    }
    m_items.clear();
}

int TZListComponents::Add() {
    return Add(new QObject());
}

int TZListComponents::Add(QObject* aComponent) {
    m_items.append(QPointer<QObject>(aComponent));
    return m_items.size() - 1;
}

int TZListComponents::Count() const {
    return m_items.size();
}

QObject* TZListComponents::Item(int aIndex) const {
    return aIndex >= 0 && aIndex < m_items.size() ? m_items.at(aIndex).data() : nullptr;
}

QObject* TZListComponents::ItemByName(const QString& aName) const {
    const QString wanted = aName.trimmed().toUpper();
    for (const auto& item : m_items)
        if (item && item->objectName().trimmed().toUpper() == wanted)
            return item.data();
    return nullptr;
}

bool TZListComponents::ItemIs(const QString& aName, const QMetaObject& aClass) const {
    const QObject* item = ItemByName(aName);
    return item && item->metaObject()->inherits(&aClass);
}

bool TZListComponents::ItemIs(int aIndex, const QMetaObject& aClass) const {
    const QObject* item = Item(aIndex);
    return item && item->metaObject()->inherits(&aClass);
}
