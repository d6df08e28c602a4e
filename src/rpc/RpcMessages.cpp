/*
 * Turns field definitions, parameters, change sets and their results into plain variant maps and
 * lists, and checks and rebuilds them on the way back. Each ToWire function has a FromWire partner
 * that must use the same keys and names, since the two sides agree only through those strings.
 * Readers stop at the first fault and return an error in place of a partly filled object. A delta
 * nests the field list and reuses its reader, and its rows are then measured against those fields.
 * The functions keep no state between calls.
 */
#include "rpc/RpcMessages.h"

namespace rpc {

namespace {

zb::Error malformed(const QString& what) {
    return zb::Error{QStringLiteral("Mensaje mal formado: %1.").arg(what)};
}

// Looks at the stored type, not at whether the value converts: a double 7.0, the text "7" and a
// bool are all refused, though toLongLong would accept them.
bool isInteger(const QVariant& v) {
    const int id = v.metaType().id();
    return id == QMetaType::Int || id == QMetaType::LongLong;
}

// The names must stay equal to those compared in deltaFromWire, which refuses a delta with any
// other kind.
const char* kindName(UpdateKind kind) {
    switch (kind) {
    case UpdateKind::Insert:
        return "insert";
    case UpdateKind::Delete:
        return "delete";
    case UpdateKind::Modify:
        break;
    }
    return "modify";
}

const char* errorKindName(ApplyErrorKind kind) {
    switch (kind) {
    case ApplyErrorKind::KeyViolation:
        return "keyViolation";
    case ApplyErrorKind::RowChanged:
        return "rowChanged";
    case ApplyErrorKind::RowMissing:
        return "rowMissing";
    case ApplyErrorKind::Refused:
        return "refused";
    case ApplyErrorKind::Other:
        break;
    }
    return "other";
}

// Compares against errorKindName, so the spellings live in one place. An unknown or empty name
// becomes Other instead of an error; a new kind must also be added to this list, or it would come
// back as Other.
ApplyErrorKind errorKindFromName(const QString& name) {
    for (ApplyErrorKind k : {ApplyErrorKind::KeyViolation, ApplyErrorKind::RowChanged,
                             ApplyErrorKind::RowMissing, ApplyErrorKind::Refused}) {
        if (name == QLatin1String(errorKindName(k)))
            return k;
    }
    return ApplyErrorKind::Other;
}

// The type is tested first because toList gives an empty list for a missing or unsuitable value,
// which would hide the fault. The what text ends up in the error message.
zb::Result<Row> rowFromWire(const QVariant& v, const char* what) {
    if (v.metaType().id() != QMetaType::QVariantList)
        return malformed(QString::fromLatin1(what));
    return v.toList();
}

} // namespace

QVariantList fieldsToWire(const QVector<FieldDef>& fields) {
    QVariantList list;
    list.reserve(fields.size());
    for (const FieldDef& f : fields) {
        list.append(QVariantMap{{QStringLiteral("name"), f.name},
                                {QStringLiteral("type"), fieldTypeName(f.type)},
                                {QStringLiteral("size"), f.size},
                                {QStringLiteral("required"), f.required}});
    }
    return list;
}

zb::Result<QVector<FieldDef>> fieldsFromWire(const QVariant& v) {
    if (v.metaType().id() != QMetaType::QVariantList)
        return malformed(QStringLiteral("definiciones de campos"));
    QVector<FieldDef> fields;
    for (const QVariant& item : v.toList()) {
        // An item that is not a map becomes an empty map here, so its name is empty and the test
        // below refuses it.
        const QVariantMap m = item.toMap();
        FieldDef f;
        f.name = m.value(QStringLiteral("name")).toString();
        if (f.name.isEmpty() || !fieldTypeFromName(m.value(QStringLiteral("type")).toString(), &f.type))
            return malformed(QStringLiteral("definición de campo"));
        // Size and required are optional on input: when absent they read as 0 and false.
        f.size = m.value(QStringLiteral("size")).toInt();
        f.required = m.value(QStringLiteral("required")).toBool();
        fields.append(f);
    }
    return fields;
}

QVariantList paramsToWire(const ParamList& params) {
    QVariantList list;
    list.reserve(params.size());
    for (const Param& p : params) {
        list.append(QVariantMap{{QStringLiteral("name"), p.name},
                                {QStringLiteral("type"), fieldTypeName(p.type)},
                                {QStringLiteral("value"), p.value}});
    }
    return list;
}

zb::Result<ParamList> paramsFromWire(const QVariant& v) {
    // An absent key gives an invalid variant, which means no parameters; any other value that is
    // not a list is an error.
    if (!v.isValid())
        return ParamList();
    if (v.metaType().id() != QMetaType::QVariantList)
        return malformed(QStringLiteral("parámetros"));
    ParamList params;
    for (const QVariant& item : v.toList()) {
        if (item.metaType().id() != QMetaType::QVariantMap)
            return malformed(QStringLiteral("parámetro"));
        const QVariantMap m = item.toMap();
        Param p;
        p.name = m.value(QStringLiteral("name")).toString();
        // One leading colon is dropped, so ":id" and "id" name the same parameter. A name of just
        // ":" becomes empty and is refused below.
        if (p.name.startsWith(QLatin1Char(':')))
            p.name.remove(0, 1);
        if (p.name.isEmpty() || !fieldTypeFromName(m.value(QStringLiteral("type")).toString(), &p.type))
            return malformed(QStringLiteral("parámetro %1").arg(p.name));
        // The value is taken as it came, without comparing it with the declared type; an absent
        // one stays an invalid variant.
        p.value = m.value(QStringLiteral("value"));
        params.append(p);
    }
    return params;
}

QVariantMap deltaToWire(const Delta& delta) {
    QVariantList rows;
    rows.reserve(delta.rows.size());
    for (const DeltaRow& r : delta.rows) {
        QVariantMap m{{QStringLiteral("kind"), QString::fromLatin1(kindName(r.kind))}};
        // An insert carries only "new", a delete only "old" and a modify both; deltaFromWire
        // requires the same lists for each kind.
        if (r.kind != UpdateKind::Insert)
            m.insert(QStringLiteral("old"), QVariantList(r.oldValues));
        if (r.kind != UpdateKind::Delete)
            m.insert(QStringLiteral("new"), QVariantList(r.newValues));
        rows.append(m);
    }
    return {{QStringLiteral("fields"), fieldsToWire(delta.fields)}, {QStringLiteral("rows"), rows}};
}

// Fields are read before rows because their number sets the length of every row. One bad row
// refuses the whole delta, while an empty row list is accepted.
zb::Result<Delta> deltaFromWire(const QVariant& v) {
    if (v.metaType().id() != QMetaType::QVariantMap)
        return malformed(QStringLiteral("cambios"));
    const QVariantMap m = v.toMap();
    auto fields = fieldsFromWire(m.value(QStringLiteral("fields")));
    if (!fields)
        return zb::Error{fields.error()};
    Delta delta;
    delta.fields = fields.value();
    const QVariant rowsValue = m.value(QStringLiteral("rows"));
    if (rowsValue.metaType().id() != QMetaType::QVariantList)
        return malformed(QStringLiteral("filas de los cambios"));
    for (const QVariant& item : rowsValue.toList()) {
        const QVariantMap r = item.toMap();
        const QString kind = r.value(QStringLiteral("kind")).toString();
        DeltaRow row;
        if (kind == QLatin1String("insert"))
            row.kind = UpdateKind::Insert;
        else if (kind == QLatin1String("modify"))
            row.kind = UpdateKind::Modify;
        else if (kind == QLatin1String("delete"))
            row.kind = UpdateKind::Delete;
        else
            return malformed(QStringLiteral("tipo de cambio '%1'").arg(kind));
        if (row.kind != UpdateKind::Insert) {
            auto old = rowFromWire(r.value(QStringLiteral("old")), "valores anteriores");
            if (!old)
                return zb::Error{old.error()};
            row.oldValues = old.value();
        }
        if (row.kind != UpdateKind::Delete) {
            auto values = rowFromWire(r.value(QStringLiteral("new")), "valores nuevos");
            if (!values)
                return zb::Error{values.error()};
            row.newValues = values.value();
        }
        // Values match fields by position, so each list the kind uses must have one value per
        // field. With 3 fields, a modify with 3 old and 2 new values is refused; for an insert
        // only the new list is counted.
        const qsizetype n = delta.fields.size();
        if ((row.kind != UpdateKind::Insert && row.oldValues.size() != n) ||
            (row.kind != UpdateKind::Delete && row.newValues.size() != n))
            return malformed(
                QStringLiteral("fila de cambios con un número de valores distinto de los campos"));
        delta.rows.append(row);
    }
    return delta;
}

QVariantMap applyResultToWire(qint64 id, const ApplyResult& result) {
    QVariantList errors;
    for (const ApplyError& e : result.errors) {
        QVariantMap m{{QStringLiteral("row"), e.rowIndex},
                      {QStringLiteral("kind"), QString::fromLatin1(errorKindName(e.kind))},
                      {QStringLiteral("message"), e.message}};
        // Left out when empty; the reader turns the absent key back into an empty list, so nothing
        // is lost.
        if (!e.currentValues.isEmpty())
            m.insert(QStringLiteral("current"), QVariantList(e.currentValues));
        errors.append(m);
    }
    return {{QStringLiteral("id"), id},
            {QStringLiteral("applied"), result.appliedCount},
            {QStringLiteral("errors"), errors}};
}

zb::Result<ApplyResult> applyResultFromWire(const QVariantMap& frame) {
    // Without this test a frame lacking "applied" would read as a valid result with 0 changes
    // applied. A missing "errors" list, by contrast, simply means no errors.
    if (!isInteger(frame.value(QStringLiteral("applied"))))
        return malformed(QStringLiteral("resultado de aplicar cambios"));
    ApplyResult result;
    result.appliedCount = frame.value(QStringLiteral("applied")).toInt();
    for (const QVariant& item : frame.value(QStringLiteral("errors")).toList()) {
        const QVariantMap m = item.toMap();
        ApplyError e;
        e.rowIndex = m.value(QStringLiteral("row")).toInt();
        e.kind = errorKindFromName(m.value(QStringLiteral("kind")).toString());
        e.message = m.value(QStringLiteral("message")).toString();
        e.currentValues = m.value(QStringLiteral("current")).toList();
        result.errors.append(e);
    }
    return result;
}

QVariantMap errorFrame(qint64 id, const QString& code, const QString& message) {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("error"),
             QVariantMap{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}};
}

// The presence of the "error" key alone decides. The outputs are written only when the result is
// true, and both pointers must then be valid; a missing code or message gives an empty string.
bool isErrorFrame(const QVariantMap& frame, QString* code, QString* message) {
    const auto it = frame.constFind(QStringLiteral("error"));
    if (it == frame.cend())
        return false;
    const QVariantMap e = it->toMap();
    *code = e.value(QStringLiteral("code")).toString();
    *message = e.value(QStringLiteral("message")).toString();
    return true;
}

// Gives -1 for an id that is absent, not an integer or negative, so valid ids start at 0: 0 gives
// 0, while -5 and the text "5" both give -1.
qint64 frameId(const QVariantMap& frame) {
    const QVariant id = frame.value(QStringLiteral("id"));
    if (!isInteger(id) || id.toLongLong() < 0)
        return -1;
    return id.toLongLong();
}

} // namespace rpc
