#include "closing/DBrunal.h"

TDtmBrunal* DtmBrunal = nullptr;

TDtmBrunal::TDtmBrunal(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("DtmBrunal"));
}

TDtmBrunal::~TDtmBrunal() = default;
