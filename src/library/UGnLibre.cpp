#include "library/UGnLibre.h"

TDtmGnLibre* DtmGnLibre = nullptr;

TDtmGnLibre::TDtmGnLibre(QObject* parent) : QObject(parent) {}

TDtmGnLibre::~TDtmGnLibre() = default;
