#pragma once
// The general library data module: the date, time and number routines shared by every form of the module.
// One instance lives while the module is loaded (created and freed by the module's load and unload).
#include <QObject>

class TDtmGnLibre : public QObject {
    Q_OBJECT
public:
    explicit TDtmGnLibre(QObject* parent = nullptr);
    ~TDtmGnLibre() override;
};

extern TDtmGnLibre* DtmGnLibre;
