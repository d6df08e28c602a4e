#pragma once
// TPBJustOne: keeps a third instance of an application from running. Created with its owner, it counts the
// desktop's top-level windows that have the class name and the caption of the application's main window
// (the owner's top-level window); when they are three or more, it brings the most recent other one to the
// front (restoring its last pop-up when that is minimised) and ends the current process at once. Two
// instances may run side by side.
#include <QObject>

class TPBJustOne : public QObject {
    Q_OBJECT
public:
    explicit TPBJustOne(QObject* Owner = nullptr);
};
