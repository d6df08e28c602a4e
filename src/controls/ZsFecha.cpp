/*
 * Runs one date through the calendar and stores the outcome. Click takes the starting date from
 * the field or from FFecha, falls back to today, and afterwards updates FFecha, then the field,
 * then calls the owner's handler.
 */
#include "controls/ZsFecha.h"

#include "controls/ControlErrors.h"
#include "controls/UDateInfo.h"
#include "platform/core/Application.h"
#include "platform/core/Clock.h"
#include "platform/core/Platform.h"
#include <QPainter>
#include <memory>

namespace {

// The button's glyph: a calendar sheet.
QIcon GlyphFecha() {
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(80, 80, 80));
    p.setBrush(Qt::white);
    p.drawRect(2, 3, 15, 14);
    p.fillRect(3, 4, 14, 4, QColor(47, 124, 187));
    // y takes 10 and 13, x takes 4, 7, 10 and 13: two rows of four day marks.
    for (int y = 10; y <= 14; y += 3) {
        for (int x = 4; x <= 14; x += 3) {
            p.fillRect(x, y, 2, 2, QColor(80, 80, 80));
        }
    }
    return QIcon(pixmap);
}

} // namespace

TZsFecha::TZsFecha(QWidget* parent) : QToolButton(parent) {
    resize(28, 28);
    setAutoRaise(true);
    setIcon(GlyphFecha());
    connect(this, &QToolButton::clicked, this, [this] {
        try {
            Click();
        } catch (const zb::Exception& error) {
            ShowControlError(error);
        }
    });
}

TZsFecha::~TZsFecha() = default;

void TZsFecha::Click() {
    zb::Application& app = zb::Application::instance();
    if (app.ShortDateFormat().trimmed().isEmpty()) {
        app.SetShortDateFormat(QStringLiteral("dd/MM/yyyy"));
    }
    TField* campo = FDataLink.DataSource() ? FDataLink.Field() : nullptr;
    // With a data source set, FFecha is not consulted, even when the field is missing; the empty
    // text then becomes today's date.
    QString fecha = FDataLink.DataSource() ? (campo ? campo->DisplayText() : QString()) : FFecha;
    if (fecha.isEmpty() || fecha == zbfecha::kUnknown) {
        fecha = zbfecha::Formatear(zb::Platform::get<zb::Clock>().now().date(), app.ShortDateFormat());
    }
    {
        auto calendario = std::make_unique<TZelvarDate>(window());
        calendario->GetDate(fecha);
    }
    FFecha = fecha;
    TDataSource* source = FDataLink.DataSource();
    // An unknown date reaches FFecha but not the field. Without AutoEdit the field is written only
    // if the dataset is already being edited or inserted into. An error here leaves FFecha changed
    // and OnClick uncalled.
    if (source && campo && fecha != zbfecha::kUnknown) {
        const TDataSetState estado = source->State();
        if (source->AutoEdit()) {
            source->DataSet()->Edit();
            campo->SetText(fecha);
        } else if (estado == TDataSetState::dsEdit || estado == TDataSetState::dsInsert) {
            campo->SetText(fecha);
        }
    }
    if (OnClick) {
        OnClick();
    }
}
