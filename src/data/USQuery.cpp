/*
 * Runs a SQL statement on an SDatabase and keeps its whole result in memory. A change of the text
 * closes the query and rebuilds the parameters; Open and ExecSQL then expand the dialect escapes,
 * turn named parameters into positional ones and bind their values. Fields read the row under the
 * cursor, or the row being appended. With cached updates, Append starts a row, Post queues it, and
 * ApplyUpdates inserts the queued rows into the database. Close discards rows, fields and queued
 * inserts alike, so ApplyUpdates has to come first.
 */
#include "data/USQuery.h"
#include "data/USDatabase.h"
#include "platform/core/Errors.h"
#include "platform/core/Variants.h"
#include "sql/SqlLexer.h"
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

struct ScannedStatement {
    QString text;       // with every parameter turned into "?"
    QStringList params; // one name per placeholder, in order
};

// The ":NAME" parameters as the connection's engine reads the text.
ScannedStatement ScanParameters(const QString& sql, zb::SqlEngine engine) {
    ScannedStatement scanned;
    scanned.text.reserve(sql.size());
    for (const zb::SqlToken& t : zb::tokenizeSql(sql, engine)) {
        // A name used twice is listed twice, since each mark needs its own value: "a = :X or b =
        // :X" gives "a = ? or b = ?" with params X, X.
        if (t.kind == zb::SqlToken::Parameter) {
            scanned.params.append(t.text.mid(1));
            scanned.text.append(QLatin1Char('?'));
        } else {
            scanned.text.append(t.text);
        }
    }
    return scanned;
}

QString ErrorText(const QSqlError& error) {
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

// Gives the Qt type that a null of this field type is bound with. String and Memo leave the switch
// and share the QString return at the end.
QMetaType MetaTypeOf(rpc::FieldType type) {
    switch (type) {
    case rpc::FieldType::SmallInt:
    case rpc::FieldType::Integer:
        return QMetaType::fromType<int>();
    case rpc::FieldType::LargeInt:
        return QMetaType::fromType<qlonglong>();
    case rpc::FieldType::Float:
    case rpc::FieldType::Number:
        return QMetaType::fromType<double>();
    case rpc::FieldType::Boolean:
        return QMetaType::fromType<bool>();
    case rpc::FieldType::Date:
        return QMetaType::fromType<QDate>();
    case rpc::FieldType::Time:
        return QMetaType::fromType<QTime>();
    case rpc::FieldType::DateTime:
        return QMetaType::fromType<QDateTime>();
    case rpc::FieldType::Blob:
        return QMetaType::fromType<QByteArray>();
    case rpc::FieldType::String:
    case rpc::FieldType::Memo:
        break;
    }
    return QMetaType::fromType<QString>();
}

} // namespace

// ---- SQueryParam

void SQueryParam::Set(rpc::FieldType type, const QVariant& value) {
    FDataType = type;
    FTypeDeclared = true;
    FValue = value;
}

// Leaves the data type alone: it matters only for nulls, while other values are bound with the
// type they already have.
void SQueryParam::SetValue(const QVariant& Value) {
    FValue = zb::VarIsEmptyOrNull(Value) ? QVariant() : Value;
}

bool SQueryParam::IsNull() const {
    return zb::VarIsEmptyOrNull(FValue);
}

// A null still carries a type for the driver: an Integer parameter without a value is bound as a
// null int, not as an untyped variant.
QVariant SQueryParam::BindValue() const {
    return IsNull() ? QVariant(MetaTypeOf(FDataType)) : FValue;
}

// ---- SQueryField

QVariant SQueryField::Value() const {
    const rpc::Row* row = FQuery->CurrentRow();
    if (!row)
        return zb::VarNull();
    const QVariant& value = row->at(FIndex);
    // Readers see an unassigned value as Null. InsertRow looks at the raw row instead, because
    // there the two differ.
    return zb::VarIsEmpty(value) ? zb::VarNull() : value;
}

// Also true when there is no current row, so the As... readers return an empty or zero value
// instead of failing.
bool SQueryField::IsNull() const {
    return zb::VarIsNull(Value());
}

QString SQueryField::AsString() const {
    return IsNull() ? QString() : Value().toString();
}

qint32 SQueryField::AsInteger() const {
    return IsNull() ? 0 : Value().toInt();
}

double SQueryField::AsFloat() const {
    return IsNull() ? 0.0 : Value().toDouble();
}

QDateTime SQueryField::AsDateTime() const {
    return IsNull() ? QDateTime() : Value().toDateTime();
}

void SQueryField::SetValue(const QVariant& Value) {
    if (!FQuery->FAppending)
        throw zb::EDatabaseError(FQuery->ErrorPrefix() +
                                 QStringLiteral("la consulta no está en modo de inserción."));
    if (FReadOnly)
        throw zb::EDatabaseError(FQuery->ErrorPrefix() +
                                 QStringLiteral("el campo '%1' no se puede modificar").arg(FFieldName));
    // Assigning an empty value stores Null, which InsertRow writes as an explicit NULL. Only a
    // field never assigned stays empty and is left out of the INSERT.
    FQuery->FAppendRow[FIndex] = zb::VarIsEmpty(Value) ? zb::VarNull() : Value;
}

// ---- SQuery

SQuery::SQuery(QObject* parent) : QObject(parent) {
    FSQL.OnChange = [this] { SQLChanged(); };
}

SQuery::~SQuery() = default;

QString SQuery::ErrorPrefix() const {
    return QStringLiteral("SQuery ") + Name() + QStringLiteral(": ");
}

// Keeps the values of parameters that survive the edit: going from ":A, :B" to ":B, :C" moves B
// over with its value, drops A and creates C.
void SQuery::SQLChanged() {
    Close();
    std::vector<std::unique_ptr<SQueryParam>> params;
    for (const QString& name : zb::sqlParameterNames(FSQL.Text(), Engine())) {
        auto it = std::find_if(FParams.begin(), FParams.end(), [&](const auto& p) {
            // Entries already moved into the new list are null here, hence the test of p before
            // its name is read.
            return p && p->Name().compare(name, Qt::CaseInsensitive) == 0;
        });
        params.push_back(it != FParams.end() ? std::move(*it) : std::make_unique<SQueryParam>(name));
    }
    FParams = std::move(params);
}

// The loaded rows and queued inserts came from the previous connection, so they are dropped with
// it.
void SQuery::SetConnection(SDatabase* Value) {
    if (Value == FConnection)
        return;
    Close();
    FConnection = Value;
}

SQueryParam* SQuery::FindParam(const QString& pStName) {
    for (const auto& param : FParams)
        if (param->Name().compare(pStName, Qt::CaseInsensitive) == 0)
            return param.get();
    return nullptr;
}

SQueryParam& SQuery::ParamByName(const QString& pStName) {
    SQueryParam* param = FindParam(pStName);
    if (!param)
        throw zb::EDatabaseError(ErrorPrefix() + QStringLiteral("parámetro '%1' no encontrado").arg(pStName));
    return *param;
}

// Tests only that a connection is assigned; opening it is left to SDatabase::Connection().
void SQuery::CheckConnection() const {
    if (!FConnection)
        throw zb::EDatabaseError(ErrorPrefix() + QStringLiteral("no tiene conexión a la base de datos."));
}

void SQuery::CheckActive() const {
    if (!FActive)
        throw zb::EDatabaseError(ErrorPrefix() + QStringLiteral("la consulta no está abierta."));
}

// Needs an assigned connection, so callers run CheckConnection first. Escapes are expanded before
// the scan, so a parameter inside a removed block gets neither a mark nor a value: on PG, "a = :X
// {IF ORA}and b = :Y{fi}" binds X alone.
QString SQuery::PreparedText(QVector<QVariant>* values) const {
    const ScannedStatement scanned = ScanParameters(FConnection->ExpandEscapes(FSQL.Text()), Engine());
    for (const QString& name : scanned.params) {
        const auto it = std::find_if(FParams.begin(), FParams.end(), [&](const auto& p) {
            return p->Name().compare(name, Qt::CaseInsensitive) == 0;
        });
        // A name missing from FParams is bound as a null string, which keeps the number of values
        // equal to the number of marks.
        values->append(it != FParams.end() ? (*it)->BindValue() : QVariant(QMetaType::fromType<QString>()));
    }
    return scanned.text;
}

void SQuery::SetActive(bool Value) {
    if (Value)
        Open();
    else
        Close();
}

void SQuery::Open() {
    if (FActive)
        return;
    CheckConnection();
    QVector<QVariant> values;
    const QString text = PreparedText(&values);
    QSqlQuery query(FConnection->Connection());
    // The rows are copied out once, in order, so the driver need not support moving backwards.
    query.setForwardOnly(true);
    if (!query.prepare(text))
        throw zb::EDatabaseError(ErrorPrefix() + ErrorText(query.lastError()));
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw zb::EDatabaseError(ErrorPrefix() + ErrorText(query.lastError()));
    // This is known only after exec, so a statement that returns no rows has already run when the
    // error is raised.
    if (!query.isSelect())
        throw zb::EDatabaseError(ErrorPrefix() + QStringLiteral("la sentencia no devuelve filas."));
    const QSqlRecord record = query.record();
    FFields.clear();
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        // Auto-valued and read-only columns are marked here; SetValue refuses them and InsertRow
        // skips them.
        FFields.push_back(
            std::make_unique<SQueryField>(this, i, field.name(), field.isAutoValue() || field.isReadOnly()));
    }
    FRows.clear();
    while (query.next()) {
        rpc::Row row(record.count());
        // A database NULL is stored as Null, not as an empty value, because empty means "not
        // assigned" in an appended row.
        for (int i = 0; i < record.count(); ++i)
            row[i] = query.isNull(i) ? zb::VarNull() : query.value(i);
        FRows.append(std::move(row));
    }
    // next() returns false both at the end and on a fetch error; only lastError tells them apart.
    if (query.lastError().isValid())
        throw zb::EDatabaseError(ErrorPrefix() + ErrorText(query.lastError()));
    FCursor = 0;
    // Set last, so a failure in any step above leaves the query inactive.
    FActive = true;
}

// Field objects are destroyed here, so a SQueryField pointer must not be kept across a close.
void SQuery::Close() {
    FActive = false;
    FAppending = false;
    FAppendRow.clear();
    FPending.clear();
    FRows.clear();
    FFields.clear();
    FCursor = 0;
}

// Leaves the open state and loaded rows untouched; only the affected-row count is stored, -1 when
// the driver cannot tell.
void SQuery::ExecSQL() {
    CheckConnection();
    QVector<QVariant> values;
    const QString text = PreparedText(&values);
    QSqlQuery query(FConnection->Connection());
    if (!query.prepare(text))
        throw zb::EDatabaseError(ErrorPrefix() + ErrorText(query.lastError()));
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw zb::EDatabaseError(ErrorPrefix() + ErrorText(query.lastError()));
    FRowsAffected = query.numRowsAffected();
}

void SQuery::First() {
    CheckActive();
    FCursor = 0;
}

// The cursor runs from 0 to the row count, where the last value means past the end: with 3 rows,
// Next stops at 3 and Eof() is true, and Prior then returns to row 2, the last one.
void SQuery::Next() {
    CheckActive();
    if (FCursor < FRows.size())
        ++FCursor;
}

void SQuery::Prior() {
    CheckActive();
    if (FCursor > 0)
        --FCursor;
}

void SQuery::Last() {
    CheckActive();
    FCursor = FRows.isEmpty() ? 0 : int(FRows.size()) - 1;
}

// A closed query reports both Eof and Bof, so a loop that tests either one ends at once.
bool SQuery::Eof() const {
    return !FActive || FCursor >= FRows.size();
}

bool SQuery::Bof() const {
    return !FActive || FCursor == 0;
}

// While appending, the unfinished row hides the cursor's row. The pointer is valid only until the
// rows change, for example by Post or Close.
const rpc::Row* SQuery::CurrentRow() const {
    if (FAppending)
        return &FAppendRow;
    if (!FActive || FCursor >= FRows.size())
        return nullptr;
    return &FRows.at(FCursor);
}

SQueryField* SQuery::FindField(const QString& pStName) {
    for (const auto& field : FFields)
        if (field->FieldName().compare(pStName, Qt::CaseInsensitive) == 0)
            return field.get();
    return nullptr;
}

SQueryField& SQuery::FieldByName(const QString& pStName) {
    SQueryField* field = FindField(pStName);
    if (!field)
        throw zb::EDatabaseError(ErrorPrefix() + QStringLiteral("campo '%1' no encontrado").arg(pStName));
    return *field;
}

// Switching the mode closes the query, which also drops inserts not yet applied.
void SQuery::SetCachedUpdates(bool Value) {
    if (Value == FCachedUpdates)
        return;
    Close();
    FCachedUpdates = Value;
}

void SQuery::Append() {
    CheckActive();
    if (!FCachedUpdates)
        throw zb::EDatabaseError(ErrorPrefix() +
                                 QStringLiteral("solo admite inserciones con CachedUpdates."));
    // A row still being filled is posted first, so consecutive Append calls keep each row.
    if (FAppending)
        Post();
    FAppendRow = rpc::Row(FFields.size()); // empty values: not assigned
    FAppending = true;
}

// The row goes to FRows, where the cursor moves onto it, and to FPending, which ApplyUpdates
// reads. Nothing reaches the database yet.
void SQuery::Post() {
    if (!FAppending)
        return;
    FRows.append(FAppendRow);
    FPending.append(FAppendRow);
    FCursor = int(FRows.size()) - 1;
    FAppending = false;
    FAppendRow.clear();
}

// The cursor was not moved by Append, so the earlier row becomes current again.
void SQuery::Cancel() {
    FAppending = false;
    FAppendRow.clear();
}

QString SQuery::UpdateTableName() const {
    return zb::firstFromTable(FSQL.Text(), Engine());
}

// The connection's engine, or the suite's text before there is a connection.
zb::SqlEngine SQuery::Engine() const {
    return FConnection ? zb::sqlEngineOfDialect(FConnection->Dialect()) : zb::SqlEngine::Suite;
}

// Names only the assigned, writable columns, so the database fills in the rest. With ID
// auto-valued, NAME set, NOTE set to Null and CITY untouched, the text is "INSERT INTO T (NAME,
// NOTE) VALUES (?, ?)".
bool SQuery::InsertRow(const rpc::Row& row, QString* error) {
    QStringList columns;
    QVector<QVariant> values;
    for (const auto& field : FFields) {
        const QVariant& value = row.at(field->Index());
        if (field->ReadOnly() || zb::VarIsEmpty(value))
            continue; // left to the database
        columns.append(field->FieldName());
        values.append(zb::VarIsNull(value) ? QVariant(QMetaType::fromType<QString>()) : value);
    }
    QStringList marks;
    marks.fill(QStringLiteral("?"), columns.size());
    QSqlQuery query(FConnection->Connection());
    const QString text =
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(UpdateTableName(), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    if (!query.prepare(text)) {
        *error = ErrorText(query.lastError());
        return false;
    }
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        *error = ErrorText(query.lastError());
        return false;
    }
    return true;
}

// Inserts the queued rows in order and returns the number of failures. It opens no transaction, so
// rows inserted before a failure are not undone here. Those rows leave the queue, and a second
// call retries only what remains.
int SQuery::ApplyUpdates(int pMaxErrors) {
    CheckActive();
    CheckConnection();
    if (FAppending)
        Post();
    if (UpdateTableName().isEmpty())
        throw zb::EDatabaseError(ErrorPrefix() + QStringLiteral("no se puede saber la tabla a actualizar."));
    int errors = 0;
    QVector<rpc::Row> failed;
    FFirstApplyError.clear();
    for (qsizetype i = 0; i < FPending.size(); ++i) {
        QString error;
        if (InsertRow(FPending.at(i), &error))
            continue;
        if (errors == 0)
            FFirstApplyError = error;
        failed.append(FPending.at(i));
        ++errors;
        // A negative limit tries every row; 0 stops at the first failure. With 5 rows, a limit of
        // 1 and rows 2 and 4 failing, the loop stops at row 4, returns 2 and keeps rows 2, 4 and
        // 5.
        if (pMaxErrors >= 0 && errors > pMaxErrors) {
            failed.append(FPending.mid(i + 1));
            break;
        }
    }
    FPending = std::move(failed);
    return errors;
}

// Writes nothing: it empties the queue, including rows that ApplyUpdates could not insert, while
// the loaded rows stay visible.
void SQuery::CommitUpdates() {
    FPending.clear();
}
