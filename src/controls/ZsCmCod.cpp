/*
 * Translates between the selected position and the code at that position.
 */
#include "controls/ZsCmCod.h"

TZsCmbCodigo::TZsCmbCodigo(QWidget* parent) : QComboBox(parent) {}

void TZsCmbCodigo::setCodigos(const QStringList& pSlCodigos) {
    FCodigos = pSlCodigos;
}

QString TZsCmbCodigo::CodigoActual() const {
    return FCodigos.value(currentIndex());
}

bool TZsCmbCodigo::SeleccionarCodigo(const QString& pStCodigo) {
    const qsizetype indice = FCodigos.indexOf(pStCodigo);
    // A code beyond the last item counts as not found: with 3 items, a code at position 4 selects
    // nothing.
    const bool encontrado = indice >= 0 && indice < count();
    setCurrentIndex(encontrado ? static_cast<int>(indice) : -1);
    return encontrado;
}
