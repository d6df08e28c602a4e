#pragma once
// The closing data module: the evaluation selection and the statements that build it. One instance lives
// while the module is loaded (created first by the load, freed last by the unload).
#include <QObject>

class TDtmBrunal : public QObject {
    Q_OBJECT
public:
    explicit TDtmBrunal(QObject* parent = nullptr);
    ~TDtmBrunal() override;
};

extern TDtmBrunal* DtmBrunal;
