#pragma once
// SDataSource: the suite's data source, with a reference to a record navigator that this module does not use.
#include "data/DataSource.h"

class QWidget;

class SDataSource : public TDataSource {
public:
    QWidget* SNavigator() const { return FSNavigator; }
    void SetSNavigator(QWidget* navigator) { FSNavigator = navigator; }
    // Recolours the controls of required fields in the suite; nothing to do in this module.
    void UpdateComponentRequiredColor();

private:
    QWidget* FSNavigator = nullptr; // not owned
};
