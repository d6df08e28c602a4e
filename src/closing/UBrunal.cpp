#include "closing/UBrunal.h"
#include "notes/ZNotas.h"
#include "platform/USesionModulo.h"

TFrmBrunal* FrmBrunal = nullptr;

TFrmBrunal::TFrmBrunal(QWidget* parent) : TFrmFormaProcesos(parent) {
    setObjectName(QStringLiteral("FrmBrunal"));
    setWindowTitle(QStringLiteral("GESTION Y ADMON. DE REC. HUMANOS - Cierre de Evaluaciones"));
    NotasZelvar->SetTituloForma(QStringLiteral("Cierre de Evaluaciones"));
}

TFrmBrunal::~TFrmBrunal() = default;

void TFrmBrunal::FormShow() {
    SesionModulo.gStCodPrograma = QStringLiteral("ZBrunal");
    TFrmFormaProcesos::FormShow();
}
