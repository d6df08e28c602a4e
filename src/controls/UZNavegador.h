#pragma once
// TZNavegador: the suite's record navigator, a row of twelve buttons that move through, insert, delete, edit,
// post, cancel and refresh the records of a data source, and apply or cancel a client dataset's pending
// changes, with the suite's pictures and Spanish hints.
#include "data/DataSource.h"
#include <QPixmap>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QToolButton;

enum class TNavigateBtn {
    nbFirst,
    nbPrior,
    nbNext,
    nbLast,
    nbInsert,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh,
    nbApplyUpdates,
    nbCancelUpdates,
};

class TZNavegador : public QWidget {
    Q_OBJECT
public:
    static constexpr int ButtonCount = 12;

    explicit TZNavegador(QWidget* parent = nullptr);
    ~TZNavegador() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);
    // By default every button but the last two shows.
    QList<TNavigateBtn> VisibleButtons() const;
    void SetVisibleButtons(const QList<TNavigateBtn>& buttons);
    bool Flat() const { return FFlat; }
    void SetFlat(bool flat);
    bool ConfirmDelete() const { return FConfirmDelete; }
    void SetConfirmDelete(bool value) { FConfirmDelete = value; }
    const QStringList& Hints() const { return FHints; }
    QToolButton* Button(TNavigateBtn button) const;

    // Runs a button's action as its click does; errors are shown, not raised.
    void BtnClick(TNavigateBtn button);
    // Before a button acts; raising an exception stops the action.
    std::function<void(TNavigateBtn Button)> BeforeAction;
    std::function<void(TNavigateBtn Button)> OnClick;

    // The picture resource of that name ("dbn_" + stem, any letter case): 50 by 25 pixels, the enabled
    // image then the disabled one; null for a name the module has no picture for.
    static QPixmap Picture(const QString& resourceName);
    static QString PictureStem(TNavigateBtn button);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Link;
    void UpdateButtons();
    void LayoutButtons();
    void Act(TNavigateBtn button);

    std::unique_ptr<Link> FDataLink;
    std::array<QToolButton*, ButtonCount> FButtons{};
    QStringList FHints;
    bool FFlat = false;
    bool FConfirmDelete = true;
};
