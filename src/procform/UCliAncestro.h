#pragma once
// The base form of the suite's client forms. It adds no controls, only class-level services: the generic
// remote call through the server's single entry point "Generic", safe reads of variant arrays, and small
// layout operations. The unit also holds TZListComponents, the list that owns components made at run time.
#include "platform/core/Variants.h"
#include <QColor>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVector>
#include <QWidget>

class QTabWidget;
class SCustomRemoteServer;
class SDCOMConnection;

class TFrmCliAncestro : public QWidget {
    Q_OBJECT
public:
    explicit TFrmCliAncestro(QWidget* parent = nullptr);
    ~TFrmCliAncestro() override;

    // Clears both outputs, then runs ExecRemoteFunctionTS. Never raises for a failed call: returns 1 with
    // a composed error text unless the server already gave one.
    static qint32 ExecRemoteFunction(SDCOMConnection* DCOMConn, const QString& FunctionName,
                                     const QVariant& pDataIn, QVariant& pDataOut, QString& pStError);
    // Touches no form: safe on a worker thread that owns the connection.
    static qint32 ExecRemoteFunctionTS(SDCOMConnection* DCOMConn, const QString& FunctionName,
                                       const QVariant& pDataIn, QVariant& pDataOut, QString& pStError);
    static qint32 ExecRemoteFunctionTS(SCustomRemoteServer* DCOMConn, const QString& FunctionName,
                                       const QVariant& pDataIn, QVariant& pDataOut, QString& pStError);

    // Element ValIndex of a variant array when it is neither empty nor null, else the default (null when
    // the default itself is empty or null).
    static QVariant ValOfVarArray(const QVariant& Value, int ValIndex);
    static QVariant ValOfVarArray(const QVariant& Value, int ValIndex, const QVariant& DefaultValue);

    static void CenterControl(QWidget* aControl, QWidget* aParent, bool doVertical);

    // Enables or disables a control tree and recolours its root (and every container inside it). An
    // invalid QColor is the no-colour value: it leaves the colour as it was.
    static void PropagateEnable(QWidget* pControl, bool Value, const QColor& aClEnabled,
                                const QColor& aClDisabled);
    static void PropagateEnable(const QVector<QWidget*>& pControls, bool Value, const QColor& aClEnabled,
                                const QColor& aClDisabled);

    static void SetPageControlTab(QTabWidget* aPageControl, int aPageIndex, bool ActivePageTabVisible,
                                  bool HideTabs);

    // Menu handler: the linked-libraries dialog, owned by the form for one modal showing.
    void MostrarDependencias();
};

// A list of components that owns its elements. An element freed elsewhere leaves its slot empty.
class TZListComponents {
public:
    TZListComponents() = default;
    ~TZListComponents();
    TZListComponents(const TZListComponents&) = delete;
    TZListComponents& operator=(const TZListComponents&) = delete;

    int Add();                    // a new empty component without owner
    int Add(QObject* aComponent); // takes ownership
    int Count() const;
    QObject* Item(int aIndex) const;
    QObject* ItemByName(const QString& aName) const;
    bool ItemIs(const QString& aName, const QMetaObject& aClass) const;
    bool ItemIs(int aIndex, const QMetaObject& aClass) const;

private:
    QVector<QPointer<QObject>> m_items;
};
