#pragma once
// The lookup capture dialog: shows the rows of a server statement and returns the chosen row's values to the
// lookup button that opened it. One instance lives while the module is loaded.
#include <QDialog>

class TCaptura : public QDialog {
    Q_OBJECT
public:
    explicit TCaptura(QWidget* parent = nullptr);
    ~TCaptura() override;
};

extern TCaptura* Captura;
