#pragma once
// Variants and variant arrays as the suite's server methods exchange them.
// An invalid QVariant is the empty variant (Unassigned); a QVariant holding std::nullptr_t is null.
// The two must never be confused: an empty output array means "not filled", null means "no value".
#include <QVariant>
#include <QVariantList>

namespace zb {

using VarArray = QVariantList;

inline QVariant VarEmpty() {
    return QVariant();
}
inline QVariant VarNull() {
    return QVariant::fromValue(nullptr);
}
inline bool VarIsEmpty(const QVariant& v) {
    return !v.isValid();
}
inline bool VarIsNull(const QVariant& v) {
    return v.isValid() && v.metaType().id() == QMetaType::Nullptr;
}
inline bool VarIsEmptyOrNull(const QVariant& v) {
    return VarIsEmpty(v) || VarIsNull(v);
}

} // namespace zb
