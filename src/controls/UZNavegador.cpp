/*
 * Shows a row of twelve tool buttons and keeps their enabled state in step with the dataset behind
 * a data link. Notifications from the link arrive in Link and end in UpdateButtons, which
 * recomputes every button from the dataset's state. A click goes through BtnClick: the
 * BeforeAction hook, then Act on the dataset, then OnClick, then another update of the buttons.
 * The numeric order of the button enum ties this together, since texts, glyphs, widgets and
 * enabled flags are all looked up by it.
 */
#include "controls/UZNavegador.h"
#include "controls/ControlErrors.h"
#include "data/ClientDataSet.h"
#include "platform/Dialogs.h"
#include "platform/core/Application.h"
#include "platform/core/Platform.h"
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QToolButton>

namespace {

struct ButtonInfo {
    const char* stem;
    const char* hint;
};

// Entries follow the order of TNavigateBtn, whose value is the index. A stem names both the
// picture and the button object; the hints hold non-ASCII text, so they are read as UTF-8.
const ButtonInfo kButtons[TZNavegador::ButtonCount] = {
    {"PRIMERO", "Primer Registro"},
    {"ANTERIOR", "Anterior"},
    {"PROXIMO", "Siguiente"},
    {"ULTIMO", "Último Registro"},
    {"INSERTAR", "Insertar"},
    {"BORRAR", "Borrar"},
    {"EDITAR", "Editar"},
    {"APLICAR", "Aplicar"},
    {"CANCELAR", "Cancelar"},
    {"REFRESCAR", "Refrescar"},
    {"APLICAR CAMBIOS", "Aplicar Cambios"},
    {"CANCELAR CAMBIOS", "Cancelar Cambios"},
};

constexpr int kPicturesDrawn = 10; // the last two buttons have no picture

constexpr int kSide = 25;

// x is the left edge of a shape 7 wide and 13 high, centred on the middle line at 12.5; only the
// tip changes side.
QPolygonF triangle(bool pointsLeft, qreal x) {
    return pointsLeft ? QPolygonF({QPointF(x, 12.5), QPointF(x + 7, 6), QPointF(x + 7, 19)})
                      : QPolygonF({QPointF(x + 7, 12.5), QPointF(x, 6), QPointF(x, 19)});
}

// One 25 by 25 image of a button, in the given ink.
void drawGlyph(QPainter& p, int stem, const QColor& ink) {
    p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(ink);
    switch (stem) {
    case 0: // first: bar and a triangle pointing left
        p.drawLine(QPointF(7, 6), QPointF(7, 19));
        p.drawPolygon(triangle(true, 10));
        break;
    case 1: // prior
        p.drawPolygon(triangle(true, 9));
        break;
    case 2: // next
        p.drawPolygon(triangle(false, 9));
        break;
    case 3: // last
        p.drawPolygon(triangle(false, 8));
        p.drawLine(QPointF(18, 6), QPointF(18, 19));
        break;
    case 4: // insert: a plus
        p.drawLine(QPointF(12.5, 6), QPointF(12.5, 19));
        p.drawLine(QPointF(6, 12.5), QPointF(19, 12.5));
        break;
    case 5: // delete: a minus
        p.drawLine(QPointF(6, 12.5), QPointF(19, 12.5));
        break;
    case 6: { // edit: a pencil
        p.setBrush(Qt::NoBrush);
        QPainterPath pencil;
        pencil.moveTo(7, 18);
        pencil.lineTo(8, 14);
        pencil.lineTo(16, 6);
        pencil.lineTo(19, 9);
        pencil.lineTo(11, 17);
        pencil.closeSubpath();
        p.drawPath(pencil);
        break;
    }
    case 7: // post: a check mark
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(6, 13), QPointF(10.5, 18), QPointF(19, 7)}));
        break;
    case 8: // cancel: a cross
        p.drawLine(QPointF(7, 7), QPointF(18, 18));
        p.drawLine(QPointF(18, 7), QPointF(7, 18));
        break;
    case 9: { // refresh: a circling arrow
        p.setBrush(Qt::NoBrush);
        const QRectF ring(6, 6, 13, 13);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
        // Starting at 60 and sweeping 280 ends at 340, which leaves an 80 degree gap at the right
        // for the arrowhead.
        p.drawArc(ring, 60 * 16, 280 * 16);
        p.setBrush(ink);
        p.drawPolygon(QPolygonF({QPointF(14, 3.5), QPointF(19.5, 6.5), QPointF(14, 9.5)}));
        break;
    }
    default:
        break;
    }
}

QPixmap drawPicture(int stem) {
    QPixmap picture(2 * kSide, kSide);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    drawGlyph(p, stem, QColor(0x1f, 0x3a, 0x6e));
    p.translate(kSide, 0);
    drawGlyph(p, stem, QColor(0x9a, 0x9a, 0x9a));
    return picture;
}

} // namespace

// Receives the dataset notifications and answers all of them with a full recompute, so no event
// needs its own notion of which buttons it affects. Being nested gives it access to the private
// UpdateButtons.
class TZNavegador::Link : public TDataLink {
public:
    explicit Link(TZNavegador* navigator) : m_navigator(navigator) {}

protected:
    void ActiveChanged() override { m_navigator->UpdateButtons(); }
    void DataSetChanged() override { m_navigator->UpdateButtons(); }
    void DataSetScrolled(int) override { m_navigator->UpdateButtons(); }
    void EditingChanged() override { m_navigator->UpdateButtons(); }
    void RecordChanged(TField*) override { m_navigator->UpdateButtons(); }

private:
    TZNavegador* m_navigator;
};

QString TZNavegador::PictureStem(TNavigateBtn button) {
    return QString::fromUtf8(kButtons[static_cast<int>(button)].stem);
}

QPixmap TZNavegador::Picture(const QString& resourceName) {
    // Names of the last two buttons are outside this range and end in the null pixmap. The
    // comparison ignores case, so DBN_borrar finds index 5 and draws the minus.
    for (int i = 0; i < kPicturesDrawn; ++i) {
        if (resourceName.compare(QStringLiteral("dbn_%1").arg(QLatin1String(kButtons[i].stem)),
                                 Qt::CaseInsensitive) == 0) {
            return drawPicture(i);
        }
    }
    return QPixmap();
}

TZNavegador::TZNavegador(QWidget* parent) : QWidget(parent), FDataLink(std::make_unique<Link>(this)) {
    FHints.clear();
    for (const ButtonInfo& info : kButtons) {
        FHints << QString::fromUtf8(info.hint);
    }
    // Every slot has to be filled before SetVisibleButtons and UpdateButtons run below, as both
    // dereference all twelve pointers.
    for (int i = 0; i < ButtonCount; ++i) {
        auto* button = new QToolButton(this);
        FButtons[static_cast<size_t>(i)] = button;
        button->setEnabled(true);
        // A starting row of 24 by 18 buttons, 288 wide in all; it stands until LayoutButtons has a
        // size to share out.
        button->setGeometry(24 * i, 0, 24, 18);
        const QPixmap picture = Picture(QStringLiteral("dbn_%1").arg(QString::fromUtf8(kButtons[i].stem)));
        if (!picture.isNull()) {
            // Two images: enabled, then disabled.
            QIcon icon;
            icon.addPixmap(picture.copy(0, 0, kSide, kSide), QIcon::Normal);
            icon.addPixmap(picture.copy(kSide, 0, kSide, kSide), QIcon::Disabled);
            button->setIcon(icon);
            button->setIconSize(QSize(16, 16));
        }
        button->setEnabled(false);
        button->setEnabled(true);
        button->setToolTip(FHints.at(i));
        button->setObjectName(QStringLiteral("dbn_%1").arg(QString::fromUtf8(kButtons[i].stem)));
        const auto which = static_cast<TNavigateBtn>(i);
        connect(button, &QToolButton::clicked, this, [this, which] { BtnClick(which); });
    }
    SetVisibleButtons({TNavigateBtn::nbFirst, TNavigateBtn::nbPrior, TNavigateBtn::nbNext,
                       TNavigateBtn::nbLast, TNavigateBtn::nbInsert, TNavigateBtn::nbDelete,
                       TNavigateBtn::nbEdit, TNavigateBtn::nbPost, TNavigateBtn::nbCancel,
                       TNavigateBtn::nbRefresh});
    setMinimumHeight(18);
    UpdateButtons();
}

// Defined here because unique_ptr needs the complete Link type to delete it, and the header only
// declares that class.
TZNavegador::~TZNavegador() = default;

TDataSource* TZNavegador::DataSource() const {
    return FDataLink->DataSource();
}

void TZNavegador::SetDataSource(TDataSource* source) {
    FDataLink->SetDataSource(source);
    UpdateButtons();
}

QList<TNavigateBtn> TZNavegador::VisibleButtons() const {
    QList<TNavigateBtn> visible;
    for (int i = 0; i < ButtonCount; ++i) {
        // isHidden reports a button's own flag; isVisible would be false for all of them while the
        // navigator itself is not yet shown. The result is in enum order, whatever order was given
        // to SetVisibleButtons.
        if (!FButtons[static_cast<size_t>(i)]->isHidden()) {
            visible << static_cast<TNavigateBtn>(i);
        }
    }
    return visible;
}

void TZNavegador::SetVisibleButtons(const QList<TNavigateBtn>& buttons) {
    for (int i = 0; i < ButtonCount; ++i) {
        FButtons[static_cast<size_t>(i)]->setHidden(!buttons.contains(static_cast<TNavigateBtn>(i)));
    }
    LayoutButtons();
}

void TZNavegador::SetFlat(bool flat) {
    FFlat = flat;
    for (QToolButton* b : FButtons) {
        b->setAutoRaise(flat);
    }
}

QToolButton* TZNavegador::Button(TNavigateBtn button) const {
    return FButtons[static_cast<size_t>(button)];
}

void TZNavegador::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutButtons();
}

// The visible buttons share the navigator's width, side by side, as the platform's navigator lays them out.
void TZNavegador::LayoutButtons() {
    if (!testAttribute(Qt::WA_Resized) && !isVisible()) {
        return; // keep the built geometry until the navigator is given a size
    }
    const QList<TNavigateBtn> visible = VisibleButtons();
    if (visible.isEmpty()) {
        return;
    }
    // Integer division leaves the remainder unused at the right: 305 pixels over 10 buttons gives
    // 30 each and 5 spare. The lower bound of 1 keeps a width when the navigator has fewer pixels
    // than buttons.
    const int w = qMax(1, width() / static_cast<int>(visible.size()));
    int x = 0;
    for (const TNavigateBtn b : visible) {
        Button(b)->setGeometry(x, 0, w, height());
        x += w;
    }
}

void TZNavegador::UpdateButtons() {
    // A null ds stands for an inactive link. The expressions below test active or canModify before
    // they use ds, and dynamic_cast of null gives null, so the inactive case needs no branch of
    // its own.
    TDataSet* ds = FDataLink->Active() ? FDataLink->DataSet() : nullptr;
    const bool active = ds != nullptr;
    const bool editing =
        active && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert);
    const bool canModify = active && ds->CanModify() && !FDataLink->ReadOnly();
    const bool upEnabled = active && !editing && !ds->Bof();
    const bool downEnabled = active && !editing && !ds->Eof();
    const auto* client = dynamic_cast<const TClientDataSet*>(ds);
    const bool pending = client && client->ChangeCount() > 0;
    // One flag per button in enum order. With Bof true and Eof false, while browsing a modifiable
    // dataset that has rows, First and Prior are off, Next, Last, Insert, Delete, Edit and Refresh
    // are on, Post and Cancel are off. The last two need a client dataset with a change count
    // above zero.
    const bool enabled[ButtonCount] = {
        upEnabled,
        upEnabled,
        downEnabled,
        downEnabled,
        canModify,
        canModify && !ds->IsEmpty(),
        canModify && !editing,
        canModify && editing,
        canModify && editing,
        active && !editing,
        active && pending,
        active && pending,
    };
    for (int i = 0; i < ButtonCount; ++i) {
        FButtons[static_cast<size_t>(i)]->setEnabled(enabled[i]);
    }
}

void TZNavegador::BtnClick(TNavigateBtn button) {
    // An exception from BeforeAction skips both the action and OnClick; one from the action skips
    // OnClick. A declined delete returns from Act normally, so OnClick still runs. After a caught
    // error the buttons are updated all the same.
    try {
        if (BeforeAction) {
            BeforeAction(button);
        }
        Act(button);
        if (OnClick) {
            OnClick(button);
        }
    } catch (const zb::Exception& e) {
        ShowControlError(e);
    }
    UpdateButtons();
}

void TZNavegador::Act(TNavigateBtn button) {
    // Looked up here, after BeforeAction has run, so that a dataset closed or replaced by the hook
    // is taken into account.
    TDataSet* ds = FDataLink->Active() ? FDataLink->DataSet() : nullptr;
    if (!ds) {
        return;
    }
    switch (button) {
    case TNavigateBtn::nbFirst:
        ds->First();
        break;
    case TNavigateBtn::nbPrior:
        ds->Prior();
        break;
    case TNavigateBtn::nbNext:
        ds->Next();
        break;
    case TNavigateBtn::nbLast:
        ds->Last();
        break;
    case TNavigateBtn::nbInsert:
        ds->Insert();
        break;
    case TNavigateBtn::nbDelete:
        if (FConfirmDelete && zb::Platform::get<zb::Dialogs>().message(
                                  QStringLiteral("¿Borrar el registro?"), zb::Application::instance().Title(),
                                  zb::DlgIcon::Question, zb::DlgButtons::OkCancel) != zb::DlgResult::Ok) {
            return;
        }
        ds->Delete();
        break;
    case TNavigateBtn::nbEdit:
        ds->Edit();
        break;
    case TNavigateBtn::nbPost:
        ds->Post();
        break;
    case TNavigateBtn::nbCancel:
        ds->Cancel();
        break;
    case TNavigateBtn::nbRefresh:
        ds->Refresh();
        break;
    case TNavigateBtn::nbApplyUpdates:
        // Does nothing for a dataset of another class. UpdateButtons keeps the button disabled
        // then, but BtnClick can also be called from code.
        if (auto* client = dynamic_cast<TClientDataSet*>(ds)) {
            client->ApplyUpdates(-1);
        }
        break;
    case TNavigateBtn::nbCancelUpdates:
        if (auto* client = dynamic_cast<TClientDataSet*>(ds)) {
            client->CancelUpdates();
        }
        break;
    }
}
