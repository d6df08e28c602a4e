#include "lookup/DLLUFORM.h"

TCaptura* Captura = nullptr;

TCaptura::TCaptura(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Captura"));
}

TCaptura::~TCaptura() = default;
