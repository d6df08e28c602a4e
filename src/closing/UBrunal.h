#pragma once
// The module's main form "Cierre de Evaluaciones". The load creates it visible and hands its window to the
// host, which embeds it; the unload closes and frees it.
#include "procform/UGnProce.h"

class TFrmBrunal : public TFrmFormaProcesos {
    Q_OBJECT
public:
    explicit TFrmBrunal(QWidget* parent = nullptr);
    ~TFrmBrunal() override;

protected:
    void FormShow() override;
};

extern TFrmBrunal* FrmBrunal;
