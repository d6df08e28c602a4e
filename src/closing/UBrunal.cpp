#include "closing/UBrunal.h"

TFrmBrunal* FrmBrunal = nullptr;

TFrmBrunal::TFrmBrunal(QWidget* parent) : TFrmCliAncestro(parent) {
    setObjectName(QStringLiteral("FrmBrunal"));
    setWindowTitle(QStringLiteral("GESTION Y ADMON. DE REC. HUMANOS - Cierre de Evaluaciones"));
}

TFrmBrunal::~TFrmBrunal() = default;
