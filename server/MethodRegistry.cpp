/*
 * Stores handlers under lower-cased names and gives them helpers that check and convert loosely
 * typed call arguments. The helpers build on each other: inputArray first checks the argument
 * count, then hands back an array whose elements inputInt and inputText read. A mismatch leaves
 * them as a BadArguments exception, so a handler can use what they return without testing it
 * again.
 */
#include "MethodRegistry.h"

#include <QMetaType>
#include <limits>

namespace zbs {

void MethodRegistry::add(const QString& name, MethodHandler handler, MethodSpec spec) {
    // The key is folded but Method keeps the spelling given, which names() lists. Adding a name
    // again, in whatever case, replaces the earlier method.
    m_methods.insert(name.toLower(), Method{name, std::move(handler), spec});
}

// The pointer leads into the table, so a later add may invalidate it.
const MethodRegistry::Method* MethodRegistry::find(const QString& name) const {
    const auto it = m_methods.constFind(name.toLower());
    return it == m_methods.cend() ? nullptr : &it.value();
}

QStringList MethodRegistry::names() const {
    QStringList list;
    for (const Method& m : m_methods)
        list.append(m.name);
    list.sort();
    return list;
}

void requireArgCount(const zb::VarArray& args, int minCount, const QString& method) {
    if (args.size() < minCount)
        throw BadArguments(QStringLiteral("%1 espera al menos %2 argumentos y recibió %3.")
                               .arg(method)
                               .arg(minCount)
                               .arg(args.size()));
}

zb::VarArray inputArray(const zb::VarArray& args, int index, int minElements, const QString& method) {
    // Index counts from 0, so index 1 needs two arguments; the message below calls it argument 2.
    requireArgCount(args, index + 1, method);
    const QVariant& v = args.at(index);
    if (v.metaType().id() != QMetaType::QVariantList)
        throw BadArguments(
            QStringLiteral("El argumento %1 de %2 debe ser un arreglo.").arg(index + 1).arg(method));
    zb::VarArray in = v.toList();
    if (in.size() < minElements)
        throw BadArguments(
            QStringLiteral("El arreglo de entrada de %1 debe tener al menos %2 elementos y tiene %3.")
                .arg(method)
                .arg(minElements)
                .arg(in.size()));
    return in;
}

int inputInt(const zb::VarArray& in, int i, const QString& method) {
    // An index past the end yields an invalid variant, which falls to the default case and is
    // refused.
    const QVariant& v = in.value(i);
    bool ok = false;
    qint64 value = 0;
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        value = v.toLongLong();
        ok = true;
        break;
    case QMetaType::Double: {
        const double d = v.toDouble();
        value = qint64(d);
        // Only whole numbers survive the round trip: 3.0 passes, 3.5 becomes 3 and is refused.
        ok = double(value) == d;
        break;
    }
    case QMetaType::QString:
        value = v.toString().trimmed().toLongLong(&ok);
        break;
    default:
        break;
    }
    // Values are gathered in 64 bits so that 3000000000 is refused here instead of wrapping in the
    // cast.
    if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw BadArguments(QStringLiteral("El elemento %1 de la entrada de %2 debe ser un número entero.")
                               .arg(i)
                               .arg(method));
    return int(value);
}

QString inputText(const zb::VarArray& in, int i, const QString& method) {
    const QVariant& v = in.value(i);
    // An empty or null element that is present reads as empty text, while a missing one is an
    // error.
    if (zb::VarIsEmptyOrNull(v) && i < in.size())
        return QString();
    if (i >= in.size() || v.metaType().id() == QMetaType::QVariantList)
        throw BadArguments(
            QStringLiteral("El elemento %1 de la entrada de %2 debe ser un texto.").arg(i).arg(method));
    return v.toString();
}

} // namespace zbs
