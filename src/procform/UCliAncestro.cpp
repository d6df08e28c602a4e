/*
 * Gives client forms a remote call that reports failure through its return value, along with
 * variant array reads and layout helpers, and implements a list that owns run-time components. A
 * remote call packs the function name and its arguments into one array, sends it to "Generic" and
 * splits the reply into error text and data. Exceptions raised on that path end in
 * ExecRemoteFunctionTS, which turns them into a result of 1 and a message. The helpers keep no
 * state between calls.
 */
#include "procform/UCliAncestro.h"
#include "data/USDCOMConnection.h"
#include "dialogs/UDlgDependInfo.h"
#include "platform/Dialogs.h"
#include "platform/core/Errors.h"
#include "platform/core/Platform.h"
#include <QLabel>
#include <QTabWidget>

TFrmCliAncestro::TFrmCliAncestro(QWidget* parent) : QWidget(parent) {}

TFrmCliAncestro::~TFrmCliAncestro() = default;

namespace {

// Only a QVariantList counts as an array; a QStringList, for one, does not.
bool IsVarArray(const QVariant& value) {
    return value.metaType().id() == QMetaType::QVariantList;
}

// The reply of "Generic": element 0 the error text, then the function's results renumbered from 0.
void SplitGenericReply(const QVariant& reply, QVariant& pDataOut, QString& pStError) {
    // A reply that is no array leaves both outputs as the caller prepared them: an empty array and
    // an empty text.
    if (!IsVarArray(reply))
        return;
    const zb::VarArray elements = reply.toList();
    if (elements.isEmpty())
        throw zb::Exception(QStringLiteral("Índice de arreglo variante fuera de los límites"));
    pStError = elements.at(0).toString();
    // A reply of ["", 7, "x"] gives an empty error text and the data [7, "x"]. With the error text
    // alone, pDataOut stays the empty array set by the caller.
    if (elements.size() > 1)
        pDataOut = zb::VarArray(elements.begin() + 1, elements.end());
}

qint32 ResultAsInteger(const QVariant& value) {
    bool ok = false;
    const qint32 result = value.toInt(&ok);
    // toInt gives 0 on failure, which would pass for a genuine result, so the flag decides.
    if (!ok)
        throw zb::Exception(QStringLiteral("El resultado de la función remota no es un número entero"));
    return result;
}

} // namespace

qint32 TFrmCliAncestro::ExecRemoteFunction(SDCOMConnection* DCOMConn, const QString& FunctionName,
                                           const QVariant& pDataIn, QVariant& pDataOut, QString& pStError) {
    // ExecRemoteFunctionTS leaves pDataOut alone when the call fails early, so old data is cleared
    // here. pDataIn and pDataOut must be different variables, or the arguments would be wiped
    // before they are sent.
    pDataOut = QVariant();
    pStError.clear();
    return ExecRemoteFunctionTS(DCOMConn, FunctionName, pDataIn, pDataOut, pStError);
}

qint32 TFrmCliAncestro::ExecRemoteFunctionTS(SDCOMConnection* DCOMConn, const QString& FunctionName,
                                             const QVariant& pDataIn, QVariant& pDataOut, QString& pStError) {
    // The cast selects the overload for SCustomRemoteServer; without it this method would call
    // itself without end.
    return ExecRemoteFunctionTS(static_cast<SCustomRemoteServer*>(DCOMConn), FunctionName, pDataIn, pDataOut,
                                pStError);
}

qint32 TFrmCliAncestro::ExecRemoteFunctionTS(SCustomRemoteServer* DCOMConn, const QString& FunctionName,
                                             const QVariant& pDataIn, QVariant& pDataOut, QString& pStError) {
    pStError.clear();
    try {
        // The name leads and the arguments follow as further elements: "F" with [1, 2] is sent as
        // ["F", 1, 2]. An input that is not an array adds nothing.
        zb::VarArray call{FunctionName};
        if (IsVarArray(pDataIn))
            call.append(pDataIn.toList());
        // Thrown inside the try block so that a null connection is reported like any other failed
        // call.
        if (!DCOMConn)
            throw zb::Exception(QStringLiteral("No hay conexión con el servidor de aplicaciones"));
        // The second argument goes out empty, and the function's reply is read back from the same
        // position in reply->args.
        const zb::Result<rpc::InvokeResult> reply =
            DCOMConn->InvokeMethod(QStringLiteral("Generic"), {QVariant(call), QVariant()});
        if (!reply)
            throw zb::Exception(reply.error());
        // Converted before pDataOut is touched, so a result that is no integer leaves the caller's
        // data as it was.
        const qint32 result = ResultAsInteger(reply->result);
        pDataOut = zb::VarArray();
        SplitGenericReply(reply->args.value(1), pDataOut, pStError);
        return result;
    } catch (const std::exception& e) {
        if (pStError.trimmed().isEmpty()) {
            QString quoted = FunctionName;
            // Quotes are doubled because the name stands between quotes in the message: A'B
            // appears as 'A''B'.
            quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
            pStError = QStringLiteral("Error al llamar la función remota '") + quoted +
                       QStringLiteral("'\r\n") + QStringLiteral("Error: ") + QString::fromUtf8(e.what());
        }
        return 1;
    }
}

QVariant TFrmCliAncestro::ValOfVarArray(const QVariant& Value, int ValIndex) {
    return ValOfVarArray(Value, ValIndex, zb::VarNull());
}

QVariant TFrmCliAncestro::ValOfVarArray(const QVariant& Value, int ValIndex, const QVariant& DefaultValue) {
    // An empty default becomes null, so the caller never gets an invalid variant back.
    QVariant result = zb::VarIsEmptyOrNull(DefaultValue) ? zb::VarNull() : DefaultValue;
    if (!IsVarArray(Value) || ValIndex < 0)
        return result;
    const zb::VarArray array = Value.toList();
    // With [5, null] and default 0, index 0 gives 5, while index 1 (null) and index 2 (past the
    // end) both give 0.
    if (ValIndex < array.size() && !zb::VarIsEmptyOrNull(array.at(ValIndex)))
        result = array.at(ValIndex);
    return result;
}

// The position is relative to aControl's own parent, so aParent should be that widget. A control
// 100 wide in a parent 301 wide goes to x = 150 - 50 = 100; one wider than the parent gets a
// negative x.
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
    // A child widget does not normally paint its own background, so without this the palette
    // colour might not show.
    control->setAutoFillBackground(true);
}

} // namespace

void TFrmCliAncestro::PropagateEnable(QWidget* pControl, bool Value, const QColor& aClEnabled,
                                      const QColor& aClDisabled) {
    // Qt keeps a child disabled if it was disabled explicitly, even when its parent is enabled
    // again. The walk therefore sets the state on each widget instead of relying on the parent.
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
        // Hiding comes first because it also takes the tab of the wanted page; the last step
        // decides whether that one shows again.
        for (int i = 0; i < aPageControl->count(); ++i)
            if (aPageControl->isTabVisible(i))
                aPageControl->setTabVisible(i, false);
    }
    if (aPageIndex >= 0 && aPageIndex <= aPageControl->count() - 1)
        aPageControl->setCurrentIndex(aPageIndex);
    // Works on whichever page is current now, so an aPageIndex out of range keeps the page and
    // only sets its tab. With three tabs, index 1 and both flags true, only tab 1 remains visible.
    if (aPageControl->currentIndex() >= 0)
        aPageControl->setTabVisible(aPageControl->currentIndex(), ActivePageTabVisible);
}

TZListComponents::~TZListComponents() {
    // Deleting one component may also destroy others in the list that are its children. Their
    // QPointers then turn null, and deleting null does nothing.
    for (int i = m_items.size() - 1; i >= 0; --i) {
        delete m_items[i].data();
        m_items[i].clear();
    }
    m_items.clear();
}

int TZListComponents::Add() {
    return Add(new QObject());
}

// No method removes a slot, so the returned index stays valid for the life of the list.
int TZListComponents::Add(QObject* aComponent) {
    m_items.append(QPointer<QObject>(aComponent));
    return m_items.size() - 1;
}

int TZListComponents::Count() const {
    // Slots whose component was freed elsewhere are counted too, so a loop up to Count must expect
    // null from Item.
    return m_items.size();
}

QObject* TZListComponents::Item(int aIndex) const {
    return aIndex >= 0 && aIndex < m_items.size() ? m_items.at(aIndex).data() : nullptr;
}

QObject* TZListComponents::ItemByName(const QString& aName) const {
    // Spaces at the ends and case are ignored, so " btnOk " finds "BTNOK". The first match wins,
    // and an empty name finds the first component that has no name.
    const QString wanted = aName.trimmed().toUpper();
    for (const auto& item : m_items)
        if (item && item->objectName().trimmed().toUpper() == wanted)
            return item.data();
    return nullptr;
}

bool TZListComponents::ItemIs(const QString& aName, const QMetaObject& aClass) const {
    const QObject* item = ItemByName(aName);
    // True for the class itself and for classes derived from it; false when no component has the
    // name.
    return item && item->metaObject()->inherits(&aClass);
}

bool TZListComponents::ItemIs(int aIndex, const QMetaObject& aClass) const {
    const QObject* item = Item(aIndex);
    return item && item->metaObject()->inherits(&aClass);
}

void TFrmCliAncestro::MostrarDependencias() {
    // Lives on the stack, so it is destroyed as soon as the modal showing ends.
    TDlgDependInfo dialog(this);
    zb::Platform::get<zb::Dialogs>().execModal(dialog);
}
