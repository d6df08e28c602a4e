#pragma once
// Salted, deliberately slow password hashes (libsodium's Argon2id string format), for GN_USUAR credentials.
// Only hashes are stored; the clear text never leaves the call.
#include "platform/core/Result.h"

#include <QString>

namespace zbs::db {

class PasswordHash {
public:
    // A new hash of password with a fresh salt, in libsodium's self-describing text form.
    static zb::Result<QString> hash(const QString& password);
    // True when password matches stored; false for a wrong password or a text that is not a hash.
    static bool verify(const QString& stored, const QString& password);
};

} // namespace zbs::db
