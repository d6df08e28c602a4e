#include "db/PasswordHash.h"

#include <sodium.h>

namespace zbs::db {

namespace {

bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

zb::Result<QString> PasswordHash::hash(const QString& password) {
    if (!sodiumReady())
        return zb::Error{QStringLiteral("No se pudo iniciar la biblioteca de cifrado.")};
    const QByteArray clear = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, clear.constData(), static_cast<unsigned long long>(clear.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return zb::Error{QStringLiteral("No hay memoria suficiente para calcular la clave.")};
    return QString::fromLatin1(out);
}

bool PasswordHash::verify(const QString& stored, const QString& password) {
    if (!sodiumReady())
        return false;
    const QByteArray hashed = stored.toLatin1();
    if (hashed.isEmpty() || hashed.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray clear = password.toUtf8();
    return crypto_pwhash_str_verify(hashed.constData(), clear.constData(),
                                    static_cast<unsigned long long>(clear.size())) == 0;
}

} // namespace zbs::db
