/*
 * Wraps libsodium's password hashing in QString terms. Each path first makes sure the library is
 * initialised, verify lets isHash reject foreign text before it spends any hashing time, and dummy
 * gets its value through hash.
 */
#include "db/PasswordHash.h"

#include <sodium.h>

namespace zbs::db {

namespace {

// sodium_init returns 1 when the library was already initialised, so only a negative value is a
// failure. The static keeps the first outcome for the life of the process.
bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Raising these affects new hashes only, because verify takes the cost from the stored text.
constexpr unsigned long long kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

} // namespace

zb::Result<QString> PasswordHash::hash(const QString& password) {
    if (!sodiumReady())
        return zb::Error{QStringLiteral("No se pudo iniciar la biblioteca de cifrado.")};
    const QByteArray clear = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, clear.constData(), static_cast<unsigned long long>(clear.size()), kOpsLimit,
                          kMemLimit) != 0)
        return zb::Error{QStringLiteral("No hay memoria suficiente para calcular la clave.")};
    return QString::fromLatin1(out);
}

bool PasswordHash::verify(const QString& stored, const QString& password) {
    if (!isHash(stored))
        return false;
    const QByteArray hashed = stored.toLatin1();
    const QByteArray clear = password.toUtf8();
    return crypto_pwhash_str_verify(hashed.constData(), clear.constData(),
                                    static_cast<unsigned long long>(clear.size())) == 0;
}

bool PasswordHash::isHash(const QString& stored) {
    if (!sodiumReady())
        return false;
    const QByteArray hashed = stored.toLatin1();
    // crypto_pwhash_STRBYTES counts the terminating zero, so a text of that length is already too
    // long.
    if (hashed.isEmpty() || hashed.size() >= crypto_pwhash_STRBYTES)
        return false;
    // -1: not a string this library can check; 0 or 1: a hash, of these or of other costs.
    return crypto_pwhash_str_needs_rehash(hashed.constData(), kOpsLimit, kMemLimit) != -1;
}

const QString& PasswordHash::dummy() {
    static const QString made = [] {
        unsigned char secret[32];
        if (sodiumReady())
            randombytes_buf(secret, sizeof secret);
        // Hex turns the random bytes into plain ASCII, so the secret passes through QString
        // unchanged.
        const QByteArray bytes(reinterpret_cast<const char*>(secret), sizeof secret);
        const auto made = hash(QString::fromLatin1(bytes.toHex()));
        return made ? made.value() : QString();
    }();
    return made;
}

} // namespace zbs::db
