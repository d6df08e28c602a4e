/*
 * Converts a dataset's columns, rows and pending changes to an XML data packet and back. Write
 * puts the column definitions first and the rows after them, and Read depends on that order, since
 * it needs the columns to size and type each row. Column types travel through one shared table,
 * column names through an escaping that makes them valid attribute names, and values through a
 * pair of text conversions that must stay mirror images. The file functions wrap Write and Read,
 * and failures come back as error results carrying a message for the user.
 */
#include "data/DataPacketXml.h"
#include "platform/core/Variants.h"
#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// One column type and the pair of attribute values that stand for it in a packet. A null subType
// means the SUBTYPE attribute is left out, so several types can share a fieldType: "r8" alone is
// Float, while "r8" with "Number" is Number.
struct TypeName {
    rpc::FieldType type;
    const char* fieldType;
    const char* subType;
};

// fieldtype (and SUBTYPE) of each column type, after the platform's own packets.
const TypeName kTypeNames[] = {
    {rpc::FieldType::String, "string", nullptr},     {rpc::FieldType::Memo, "bin.hex", "Text"},
    {rpc::FieldType::SmallInt, "i2", nullptr},       {rpc::FieldType::Integer, "i4", nullptr},
    {rpc::FieldType::LargeInt, "i8", nullptr},       {rpc::FieldType::Float, "r8", nullptr},
    {rpc::FieldType::Number, "r8", "Number"},        {rpc::FieldType::Boolean, "boolean", nullptr},
    {rpc::FieldType::Date, "date", nullptr},         {rpc::FieldType::Time, "time", nullptr},
    {rpc::FieldType::DateTime, "dateTime", nullptr}, {rpc::FieldType::Blob, "bin.hex", "Binary"},
};

// A type missing from the table is written as a plain string, the first entry, so a new column
// type needs its own line in the table to be read back as itself.
const TypeName& nameOf(rpc::FieldType type) {
    for (const TypeName& t : kTypeNames) {
        if (t.type == type) {
            return t;
        }
    }
    return kTypeNames[0];
}

// The reverse of nameOf. Both names have to match, and an entry without a subtype matches only
// when SUBTYPE is absent or empty, so "bin.hex" alone is refused. On false the output type is left
// untouched.
bool typeFromNames(const QString& fieldType, const QString& subType, rpc::FieldType* type) {
    for (const TypeName& t : kTypeNames) {
        if (fieldType == QLatin1String(t.fieldType) &&
            (t.subType == nullptr ? subType.isEmpty() : subType == QLatin1String(t.subType))) {
            *type = t.type;
            return true;
        }
    }
    return false;
}

// Field names become attribute names; characters XML does not allow there are written as _xHHHH_.
bool validNameChar(QChar c, bool first) {
    // Letters include accented ones, so "Año" passes unchanged. Digits, hyphens and dots are
    // allowed only after the first character, as XML requires.
    if (c.isLetter() || c == QLatin1Char('_')) {
        return true;
    }
    return !first && (c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('.'));
}

// Builds a name that decodeName turns back into the original: "unit price" becomes
// "unit_x0020_price", and "1st" becomes "_x0031_st" because a digit may not come first.
QString encodeName(const QString& name) {
    QString out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // An underscore followed by x would look like an escape when read back, so it is escaped
        // itself: "_x1" is written as "_x005F_x1".
        const bool escapeStart = c == QLatin1Char('_') && name.mid(i, 2) == QLatin1String("_x");
        if (validNameChar(c, out.isEmpty()) && !escapeStart) {
            out += c;
        } else {
            out += QStringLiteral("_x%1_").arg(
                QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        }
    }
    return out;
}

QString decodeName(const QString& name) {
    QString out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        // An escape is exactly seven characters long, from the underscore and x through four hex
        // digits to the closing underscore. Anything shorter or not hexadecimal is copied as
        // ordinary text.
        if (name.mid(i, 2) == QLatin1String("_x") && i + 6 < name.size() &&
            name.at(i + 6) == QLatin1Char('_')) {
            bool ok = false;
            const ushort code = name.mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                // Skips six characters here and the seventh through the loop's own increment.
                i += 6;
                continue;
            }
        }
        out += name.at(i);
    }
    return out;
}

// Chooses the text by the type the variant really holds, not by the column's declared type. Each
// format here has to be one that textValue can parse for the matching column.
QString valueText(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case QMetaType::Double:
    case QMetaType::Float:
        // Seventeen significant digits are enough for a double to come back as exactly the same
        // value.
        return QString::number(v.toDouble(), 'g', 17);
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    case QMetaType::QDateTime:
        return v.toDateTime().toString(Qt::ISODateWithMs);
    case QMetaType::QByteArray:
        return QString::fromLatin1(v.toByteArray().toBase64());
    default:
        return v.toString();
    }
}

// The text read back in the column's type; a text that does not convert is kept as text.
QVariant textValue(const QString& text, rpc::FieldType type) {
    bool ok = false;
    QVariant v;
    switch (type) {
    case rpc::FieldType::String:
    case rpc::FieldType::Memo:
        return text;
    case rpc::FieldType::SmallInt:
    case rpc::FieldType::Integer:
        v = text.toInt(&ok);
        break;
    case rpc::FieldType::LargeInt:
        v = text.toLongLong(&ok);
        break;
    case rpc::FieldType::Float:
    case rpc::FieldType::Number:
        v = text.toDouble(&ok);
        break;
    case rpc::FieldType::Boolean:
        // Only the two upper-case words written by valueText count as booleans; "true" stays a
        // text.
        ok = text == QLatin1String("TRUE") || text == QLatin1String("FALSE");
        v = text == QLatin1String("TRUE");
        break;
    case rpc::FieldType::Date:
        v = QDate::fromString(text, Qt::ISODate);
        ok = v.toDate().isValid();
        break;
    case rpc::FieldType::Time:
        v = QTime::fromString(text, QStringLiteral("HH:mm:ss.zzz"));
        ok = v.toTime().isValid();
        break;
    case rpc::FieldType::DateTime:
        v = QDateTime::fromString(text, Qt::ISODateWithMs);
        ok = v.toDateTime().isValid();
        break;
    case rpc::FieldType::Blob:
        // Base64 decoding passes over characters it does not know instead of failing, so this
        // conversion is taken as successful whatever the text.
        v = QByteArray::fromBase64(text.toLatin1());
        ok = true;
        break;
    }
    return ok ? v : QVariant(text);
}

// Writes one ROW element with an attribute for each value. Null values get no attribute, which
// Read turns back into null. When names and values differ in length, the extra ones are dropped.
void writeRow(QXmlStreamWriter& xml, const QStringList& names, const rpc::Row& values, const char* rowState) {
    xml.writeEmptyElement(QStringLiteral("ROW"));
    if (rowState) {
        xml.writeAttribute(QStringLiteral("RowState"), QLatin1String(rowState));
    }
    for (qsizetype i = 0; i < names.size() && i < values.size(); ++i) {
        if (!zb::VarIsEmptyOrNull(values.at(i))) {
            xml.writeAttribute(names.at(i), valueText(values.at(i)));
        }
    }
}

} // namespace

namespace DataPacketXml {

QByteArray Write(const TDataPacketContent& content) {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument(QStringLiteral("1.0"), true);
    xml.writeStartElement(QStringLiteral("DATAPACKET"));
    xml.writeAttribute(QStringLiteral("Version"), QStringLiteral("2.0"));
    xml.writeStartElement(QStringLiteral("METADATA"));
    xml.writeStartElement(QStringLiteral("FIELDS"));
    // Holds the encoded names in column order, so that writeRow can pair names.at(i) with the
    // value of column i.
    QStringList names;
    for (const rpc::FieldDef& f : content.fields) {
        names << encodeName(f.name);
        const TypeName& t = nameOf(f.type);
        xml.writeEmptyElement(QStringLiteral("FIELD"));
        xml.writeAttribute(QStringLiteral("attrname"), names.last());
        xml.writeAttribute(QStringLiteral("fieldtype"), QLatin1String(t.fieldType));
        if (t.subType) {
            xml.writeAttribute(QStringLiteral("SUBTYPE"), QLatin1String(t.subType));
        }
        if (f.size > 0) {
            xml.writeAttribute(QStringLiteral("WIDTH"), QString::number(f.size));
        }
        if (f.required) {
            xml.writeAttribute(QStringLiteral("required"), QStringLiteral("true"));
        }
    }
    xml.writeEndElement(); // FIELDS
    xml.writeEmptyElement(QStringLiteral("PARAMS"));
    xml.writeEndElement(); // METADATA
    xml.writeStartElement(QStringLiteral("ROWDATA"));
    for (const TDataPacketRow& row : content.rows) {
        switch (row.state) {
        case TDataPacketRow::State::Unchanged:
            writeRow(xml, names, row.values, nullptr);
            break;
        case TDataPacketRow::State::Inserted:
            writeRow(xml, names, row.values, "4");
            break;
        // A changed row takes two elements, the old values with state 1 and directly after them
        // the new values with state 8. Read joins them by adjacency alone, so nothing may be
        // written between the two.
        case TDataPacketRow::State::Modified:
            writeRow(xml, names, row.original, "1");
            writeRow(xml, names, row.values, "8");
            break;
        case TDataPacketRow::State::Deleted:
            writeRow(xml, names, row.values, "2");
            break;
        }
    }
    xml.writeEndElement(); // ROWDATA
    xml.writeEndElement(); // DATAPACKET
    xml.writeEndDocument();
    return out;
}

// Walks the start elements in document order and ignores the ones it does not know. A row is
// interpreted with the columns collected so far, so FIELD elements have to come before ROW
// elements.
zb::Result<TDataPacketContent> Read(const QByteArray& data) {
    TDataPacketContent content;
    QXmlStreamReader xml(data);
    QStringList names;
    bool sawPacket = false;
    auto fail = [&](const QString& why) {
        return zb::Error{QStringLiteral("El archivo no es un paquete de datos válido: %1").arg(why)};
    };
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        const QStringView element = xml.name();
        const QXmlStreamAttributes attrs = xml.attributes();
        if (element == QLatin1String("DATAPACKET")) {
            sawPacket = true;
        } else if (element == QLatin1String("FIELD")) {
            rpc::FieldDef def;
            const QString attrName = attrs.value(QLatin1String("attrname")).toString();
            def.name = decodeName(attrName);
            if (!typeFromNames(attrs.value(QLatin1String("fieldtype")).toString(),
                               attrs.value(QLatin1String("SUBTYPE")).toString(), &def.type)) {
                return fail(QStringLiteral("tipo de campo desconocido en '%1'").arg(def.name));
            }
            def.size = attrs.value(QLatin1String("WIDTH")).toInt();
            def.required = attrs.value(QLatin1String("required")) == QLatin1String("true");
            // Keeps the name in its encoded form, because that is how the row attributes are
            // spelled; the decoded one goes into the column definition.
            names << attrName;
            content.fields << def;
        } else if (element == QLatin1String("ROW")) {
            // Starts with every column null, so a column without an attribute in the row stays
            // null.
            rpc::Row values(content.fields.size(), zb::VarNull());
            for (qsizetype i = 0; i < names.size(); ++i) {
                if (attrs.hasAttribute(names.at(i))) {
                    values[i] = textValue(attrs.value(names.at(i)).toString(), content.fields.at(i).type);
                }
            }
            const QStringView state = attrs.value(QLatin1String("RowState"));
            TDataPacketRow row;
            row.values = values;
            if (state.isEmpty()) {
                row.state = TDataPacketRow::State::Unchanged;
            } else if (state == QLatin1String("4")) {
                row.state = TDataPacketRow::State::Inserted;
            } else if (state == QLatin1String("2")) {
                row.state = TDataPacketRow::State::Deleted;
            } else if (state == QLatin1String("1")) {
                row.state = TDataPacketRow::State::Modified;
                row.original = values;
            } else if (state == QLatin1String("8")) {
                // A state 8 row completes the row before it, which must be a modified one still
                // waiting for its new values. A second state 8 row in succession is refused, since
                // the first has already filled them.
                if (content.rows.isEmpty() || content.rows.last().state != TDataPacketRow::State::Modified ||
                    !content.rows.last().values.isEmpty()) {
                    return fail(QStringLiteral("fila modificada sin su original"));
                }
                content.rows.last().values = values;
                // The new values went into the existing entry, so no row of their own is added.
                continue;
            } else {
                return fail(QStringLiteral("RowState '%1' desconocido").arg(state.toString()));
            }
            if (row.state == TDataPacketRow::State::Modified) {
                row.values.clear(); // filled by the RowState 8 row that follows
            }
            content.rows << row;
        }
    }
    // The reader's loop also ends on malformed or truncated XML, so the error has to be looked at
    // before the content is trusted.
    if (xml.hasError()) {
        return fail(xml.errorString());
    }
    // Well-formed XML of some other kind gets this far without an error; the missing root name
    // gives it away.
    if (!sawPacket) {
        return fail(QStringLiteral("falta DATAPACKET"));
    }
    // Catches an old-values row whose new values never came, for example when another row or the
    // end of the packet followed it.
    for (const TDataPacketRow& row : content.rows) {
        if (row.state == TDataPacketRow::State::Modified && row.values.isEmpty()) {
            return fail(QStringLiteral("fila modificada sin sus valores nuevos"));
        }
    }
    return content;
}

zb::Result<void> SaveToFile(const TDataPacketContent& content, const QString& fileName) {
    // Written whole to a temporary file and renamed over the target: never half a packet.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        return zb::Error{
            QStringLiteral("No se puede crear el archivo %1: %2").arg(fileName, file.errorString())};
    }
    const QByteArray data = Write(content);
    // The target is replaced only by commit. After a short write or a failed commit the previous
    // file, if there was one, keeps its content.
    if (file.write(data) != data.size() || !file.commit()) {
        return zb::Error{
            QStringLiteral("No se puede escribir el archivo %1: %2").arg(fileName, file.errorString())};
    }
    return {};
}

zb::Result<TDataPacketContent> LoadFromFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return zb::Error{
            QStringLiteral("No se puede abrir el archivo %1: %2").arg(fileName, file.errorString())};
    }
    return Read(file.readAll());
}

} // namespace DataPacketXml
