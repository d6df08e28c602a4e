#include "rpc/RpcCodec.h"

#include "platform/core/Variants.h"
#include <QCborStreamReader>
#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTime>
#include <limits>

namespace rpc {

namespace {

constexpr auto kTimeFormat = "HH:mm:ss.zzz";

QString dateTimeText(const QDateTime& dt) {
    return dt.isValid() ? dt.toString(Qt::ISODateWithMs) : QString();
}

} // namespace

CborWriter::CborWriter() : m_writer(std::make_unique<QCborStreamWriter>(&m_bytes)) {}
CborWriter::~CborWriter() = default;

void CborWriter::startMap(qsizetype count) {
    if (count < 0)
        m_writer->startMap();
    else
        m_writer->startMap(quint64(count));
}
void CborWriter::endMap() {
    m_writer->endMap();
}
void CborWriter::startArray(qsizetype count) {
    if (count < 0)
        m_writer->startArray();
    else
        m_writer->startArray(quint64(count));
}
void CborWriter::endArray() {
    m_writer->endArray();
}
void CborWriter::key(QLatin1StringView name) {
    m_writer->append(name);
}
void CborWriter::text(const QString& value) {
    m_writer->append(value);
}
void CborWriter::integer(qint64 value) {
    m_writer->append(value);
}
void CborWriter::boolean(bool value) {
    m_writer->append(value);
}

bool CborWriter::value(const QVariant& v, QString* error) {
    return writeValue(v, error, 0);
}

QByteArray CborWriter::take() {
    m_writer.reset();
    QByteArray out = std::move(m_bytes);
    m_bytes = QByteArray();
    m_writer = std::make_unique<QCborStreamWriter>(&m_bytes);
    return out;
}

bool CborWriter::writeValue(const QVariant& v, QString* error, int depth) {
    if (depth > kMaxNestingDepth) {
        *error = QStringLiteral("Valor demasiado anidado para enviarlo.");
        return false;
    }
    if (zb::VarIsEmpty(v)) {
        m_writer->append(QCborSimpleType::Undefined);
        return true;
    }
    switch (v.metaType().id()) {
    case QMetaType::Nullptr:
        m_writer->appendNull();
        return true;
    case QMetaType::Bool:
        m_writer->append(v.toBool());
        return true;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
    case QMetaType::Long:
    case QMetaType::LongLong:
        m_writer->append(v.toLongLong());
        return true;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const quint64 u = v.toULongLong();
        if (u > quint64(std::numeric_limits<qint64>::max())) {
            *error = QStringLiteral("Entero sin signo fuera del rango de 64 bits con signo.");
            return false;
        }
        m_writer->append(u);
        return true;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        m_writer->append(v.toDouble());
        return true;
    case QMetaType::QString:
        m_writer->append(v.toString());
        return true;
    case QMetaType::QChar:
        m_writer->append(QString(v.toChar()));
        return true;
    case QMetaType::QByteArray:
        m_writer->append(v.toByteArray());
        return true;
    case QMetaType::QDateTime:
        m_writer->append(QCborTag(kTagDateTime));
        m_writer->append(dateTimeText(v.toDateTime()));
        return true;
    case QMetaType::QDate:
        m_writer->append(QCborTag(kTagDate));
        m_writer->append(v.toDate().toString(Qt::ISODate));
        return true;
    case QMetaType::QTime:
        m_writer->append(QCborTag(kTagTime));
        m_writer->append(v.toTime().toString(QLatin1String(kTimeFormat)));
        return true;
    case QMetaType::QStringList: {
        const QStringList list = v.toStringList();
        m_writer->startArray(quint64(list.size()));
        for (const QString& s : list)
            m_writer->append(s);
        m_writer->endArray();
        return true;
    }
    case QMetaType::QVariantList: {
        const QVariantList& list = *static_cast<const QVariantList*>(v.constData());
        m_writer->startArray(quint64(list.size()));
        for (const QVariant& item : list) {
            if (!writeValue(item, error, depth + 1))
                return false;
        }
        m_writer->endArray();
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap& map = *static_cast<const QVariantMap*>(v.constData());
        m_writer->startMap(quint64(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            m_writer->append(it.key());
            if (!writeValue(it.value(), error, depth + 1))
                return false;
        }
        m_writer->endMap();
        return true;
    }
    default:
        *error = QStringLiteral("Tipo de valor no admitido en la comunicación: %1.")
                     .arg(QString::fromLatin1(v.metaType().name()));
        return false;
    }
}

namespace {

class Decoder {
public:
    explicit Decoder(const QByteArray& bytes) : m_reader(bytes), m_size(bytes.size()) {}

    zb::Result<QVariant> run() {
        QVariant v;
        if (!read(&v, 0))
            return zb::Error{m_error};
        if (m_reader.currentOffset() != m_size)
            return zb::Error{QStringLiteral("Mensaje CBOR con datos sobrantes.")};
        return v;
    }

private:
    QString cborError() {
        return QStringLiteral("Mensaje CBOR mal formado: %1.").arg(m_reader.lastError().toString());
    }
    bool fail(const QString& message) {
        m_error = message;
        return false;
    }
    bool failCbor() { return fail(cborError()); }

    bool readText(QString* out) {
        out->clear();
        auto r = m_reader.readString();
        while (r.status == QCborStreamReader::Ok) {
            out->append(r.data);
            r = m_reader.readString();
        }
        return r.status == QCborStreamReader::EndOfString || failCbor();
    }
    bool readBytes(QByteArray* out) {
        out->clear();
        auto r = m_reader.readByteArray();
        while (r.status == QCborStreamReader::Ok) {
            out->append(r.data);
            r = m_reader.readByteArray();
        }
        return r.status == QCborStreamReader::EndOfString || failCbor();
    }

    bool readTagged(QVariant* out) {
        const quint64 tag = quint64(m_reader.toTag());
        if (!m_reader.next())
            return failCbor();
        if (m_reader.type() != QCborStreamReader::String)
            return fail(QStringLiteral("Etiqueta CBOR %1 sin texto.").arg(tag));
        QString text;
        if (!readText(&text))
            return false;
        switch (tag) {
        case kTagDateTime:
            *out = text.isEmpty() ? QDateTime() : QDateTime::fromString(text, Qt::ISODateWithMs);
            if (!text.isEmpty() && !out->toDateTime().isValid())
                return fail(QStringLiteral("Fecha y hora no válida en el mensaje: %1.").arg(text));
            return true;
        case kTagDate:
            *out = QDate::fromString(text, Qt::ISODate);
            if (!text.isEmpty() && !out->toDate().isValid())
                return fail(QStringLiteral("Fecha no válida en el mensaje: %1.").arg(text));
            return true;
        case kTagTime:
            *out = QTime::fromString(text, QLatin1String(kTimeFormat));
            if (!text.isEmpty() && !out->toTime().isValid())
                return fail(QStringLiteral("Hora no válida en el mensaje: %1.").arg(text));
            return true;
        default:
            return fail(QStringLiteral("Etiqueta CBOR no admitida: %1.").arg(tag));
        }
    }

    bool readArray(QVariant* out, int depth) {
        QVariantList list;
        if (m_reader.isLengthKnown()) {
            // Every element takes at least one byte: a longer announced length is a lie.
            if (m_reader.length() > quint64(m_size))
                return fail(QStringLiteral("Arreglo CBOR más largo que el mensaje."));
            list.reserve(qsizetype(m_reader.length()));
        }
        if (!m_reader.enterContainer())
            return failCbor();
        while (m_reader.hasNext()) {
            QVariant item;
            if (!read(&item, depth + 1))
                return false;
            list.append(std::move(item));
        }
        if (m_reader.lastError() != QCborError::NoError || !m_reader.leaveContainer())
            return failCbor();
        *out = std::move(list);
        return true;
    }

    bool readMap(QVariant* out, int depth) {
        QVariantMap map;
        if (!m_reader.enterContainer())
            return failCbor();
        while (m_reader.hasNext()) {
            if (m_reader.type() != QCborStreamReader::String)
                return fail(QStringLiteral("Clave de mapa CBOR que no es texto."));
            QString key;
            if (!readText(&key))
                return false;
            if (!m_reader.hasNext())
                return fail(QStringLiteral("Mapa CBOR sin valor para la clave %1.").arg(key));
            QVariant item;
            if (!read(&item, depth + 1))
                return false;
            map.insert(key, std::move(item));
        }
        if (m_reader.lastError() != QCborError::NoError || !m_reader.leaveContainer())
            return failCbor();
        *out = std::move(map);
        return true;
    }

    bool readScalarAndAdvance(QVariant* out, QVariant value) {
        *out = std::move(value);
        return m_reader.next() || failCbor();
    }

    bool read(QVariant* out, int depth) {
        if (depth > kMaxNestingDepth)
            return fail(QStringLiteral("Mensaje CBOR demasiado anidado."));
        switch (m_reader.type()) {
        case QCborStreamReader::UnsignedInteger: {
            const quint64 u = m_reader.toUnsignedInteger();
            if (u > quint64(std::numeric_limits<qint64>::max()))
                return fail(QStringLiteral("Entero fuera del rango de 64 bits con signo."));
            return readScalarAndAdvance(out, integerVariant(qint64(u)));
        }
        case QCborStreamReader::NegativeInteger: {
            // The absolute value, 1 to 2^64 (0 stands for 2^64).
            const quint64 n = quint64(m_reader.toNegativeInteger());
            if (n == 0 || n > quint64(1) << 63)
                return fail(QStringLiteral("Entero fuera del rango de 64 bits con signo."));
            return readScalarAndAdvance(out, integerVariant(qint64(0 - n)));
        }
        case QCborStreamReader::ByteArray: {
            QByteArray bytes;
            if (!readBytes(&bytes))
                return false;
            *out = std::move(bytes);
            return true;
        }
        case QCborStreamReader::String: {
            QString text;
            if (!readText(&text))
                return false;
            *out = std::move(text);
            return true;
        }
        case QCborStreamReader::Array:
            return readArray(out, depth);
        case QCborStreamReader::Map:
            return readMap(out, depth);
        case QCborStreamReader::Tag:
            return readTagged(out);
        case QCborStreamReader::SimpleType:
            switch (m_reader.toSimpleType()) {
            case QCborSimpleType::False:
                return readScalarAndAdvance(out, false);
            case QCborSimpleType::True:
                return readScalarAndAdvance(out, true);
            case QCborSimpleType::Null:
                return readScalarAndAdvance(out, zb::VarNull());
            case QCborSimpleType::Undefined:
                return readScalarAndAdvance(out, zb::VarEmpty());
            default:
                return fail(QStringLiteral("Valor simple CBOR no admitido."));
            }
        case QCborStreamReader::Float16:
            return readScalarAndAdvance(out, double(float(m_reader.toFloat16())));
        case QCborStreamReader::Float:
            return readScalarAndAdvance(out, double(m_reader.toFloat()));
        case QCborStreamReader::Double:
            return readScalarAndAdvance(out, m_reader.toDouble());
        case QCborStreamReader::Invalid:
        default:
            if (m_reader.lastError() != QCborError::NoError)
                return failCbor();
            return fail(QStringLiteral("Mensaje CBOR incompleto."));
        }
    }

    static QVariant integerVariant(qint64 value) {
        if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
            return int(value);
        return value;
    }

    QCborStreamReader m_reader;
    qint64 m_size = 0;
    QString m_error;
};

} // namespace

zb::Result<QVariant> decodeCbor(const QByteArray& bytes) {
    return Decoder(bytes).run();
}

zb::Result<QByteArray> encodeCbor(const QVariant& v) {
    CborWriter writer;
    QString error;
    if (!writer.value(v, &error))
        return zb::Error{error};
    return writer.take();
}

} // namespace rpc
