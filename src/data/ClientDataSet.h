#pragma once
// The client dataset: rows fetched from a named provider of the application server (or created in memory, or
// read from an XML data packet), a log of the changes made to them, and the sending of those changes back
// with the failed rows reconciled one by one.
#include "data/DataPacketXml.h"
#include "data/DataSet.h"
#include "data/Params.h"
#include "data/ProviderServer.h"
#include "platform/core/Errors.h"
#include <functional>
#include <optional>

using TUpdateKind = rpc::UpdateKind;

enum class TReconcileAction { raSkip, raAbort, raMerge, raCorrect, raCancel, raRefresh };

class TClientDataSet;

// Why the server refused one changed record, with the record's values as the client and the server see them.
class EReconcileError : public zb::EDatabaseError {
public:
    EReconcileError(const QString& message, rpc::ApplyErrorKind kind)
        : zb::EDatabaseError(message), ErrorKind(kind) {}
    rpc::ApplyErrorKind ErrorKind;
    QVector<rpc::FieldDef> Fields;
    rpc::Row OldValues; // as read from the server (empty for an insert)
    rpc::Row
        NewValues; // as changed here (empty for a delete); a handler that corrects the record edits these
    rpc::Row CurValues; // as the server holds the row now (empty when it is not known or gone)
    TBookmark Bookmark = -1;
};

class TClientDataSet : public TDataSet {
public:
    using TReconcileErrorEvent = std::function<void(TClientDataSet* DataSet, EReconcileError& E,
                                                    TUpdateKind UpdateKind, TReconcileAction& Action)>;

    TClientDataSet();
    ~TClientDataSet() override;

    IProviderServer* RemoteServer() const { return m_remoteServer; }
    void SetRemoteServer(IProviderServer* server);
    const QString& ProviderName() const { return m_providerName; }
    void SetProviderName(const QString& name);
    const QString& CommandText() const { return m_commandText; }
    virtual void SetCommandText(const QString& text);
    TParams& Params() { return m_params; }
    const TParams& Params() const { return m_params; }
    TParam* ParamByName(const QString& name) const { return m_params.ParamByName(name); }

    bool LogChanges() const { return m_logChanges; }
    void SetLogChanges(bool value) { m_logChanges = value; }
    int ChangeCount() const { return static_cast<int>(m_changes.size()); }
    // Sends the pending changes; maxErrors -1 means no limit. Returns the number of refused records, each
    // of which went through OnReconcileError.
    int ApplyUpdates(int maxErrors);
    void CancelUpdates();  // every pending change undone
    void MergeChangeLog(); // pending changes become the dataset's own rows

    TReconcileErrorEvent OnReconcileError;
    // Asks the dataset to put the record back into edit state once the apply has finished.
    void EditAfterReconcile(TBookmark bookmark) { m_editAfterReconcile = bookmark; }

    int Execute();        // runs the command text on the provider without fetching rows; the rows affected
    void CreateDataSet(); // an empty in-memory dataset from the field definitions (or the persistent fields)
    void EmptyDataSet();  // every record and pending change gone; stays open
    void SaveToFile(const QString& fileName) const;
    void LoadFromFile(const QString& fileName); // opens the dataset with the packet's rows and changes
    // Opens with the rows another open client dataset fetched (on a thread of its own, say) instead of
    // fetching them; the other is closed.
    void OpenWithRowsOf(TClientDataSet& fetched);
    TDataPacketContent Content() const;

    void Refresh() override;

protected:
    void InternalOpen() override;
    void InternalClose() override;
    void RecordInserted(qint32 row) override;
    void RecordModified(qint32 row, const rpc::Row& oldValues) override;
    void RecordDeleted(qint32 row, const rpc::Row& oldValues) override;

private:
    struct Change {
        qint32 row;
        rpc::UpdateKind kind;
        rpc::Row original; // the values before the first change (empty for an insert)
    };
    class Loader;
    Change* FindChange(qint32 row);
    void FetchFromProvider();
    void OpenFromContent(const TDataPacketContent& content);
    void Reconcile(const rpc::ApplyError& error, const Change& change, bool* abort);
    void UndoChange(const Change& change);

    IProviderServer* m_remoteServer = nullptr;
    QString m_providerName;
    QString m_commandText;
    TParams m_params;
    bool m_logChanges = true;
    std::vector<Change> m_changes;
    std::optional<TDataPacketContent> m_localContent; // what the next open shows instead of fetching
    TClientDataSet* m_rowsOf = nullptr;               // whose rows the next open takes instead
    TBookmark m_editAfterReconcile = -1;
};
