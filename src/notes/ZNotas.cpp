#include "notes/ZNotas.h"
#include "notes/UNotas.h"
#include <QApplication>
#include "data/USDCOMConnection.h"
#include "resources/ModuleImages.h"

TZNotas::TZNotas(QWidget* parent) : QToolButton(parent) {
    SetGlyph(QStringLiteral("NOTAS"));
    setFixedSize(28, 28);
    setIconSize(QSize(24, 24));
    setAutoRaise(true); // flat
}

TZNotas::~TZNotas() = default;

void TZNotas::SetServidor(SDCOMConnection* value) {
    if (FSERVIDOR != value)
        FSERVIDOR = value;
}

void TZNotas::SetGlyph(const QString& pStBitmap) {
    FGlyph = pStBitmap;
    setIcon(zb::GlyphIcon(zb::ModuleBitmap(pStBitmap)));
}

bool TZNotas::ExistenNotas() const {
    TFrmNotas notas;
    return notas.PExistenNotas(qApp, FSERVIDOR.data(), FUsuario, FForma, QString(), QString(), QString());
}
