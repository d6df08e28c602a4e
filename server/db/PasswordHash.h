#pragma once
// Salted, deliberately slow password hashes (libsodium's Argon2id string format), for GN_USUAR credentials.
// Only hashes are stored; the clear text never leaves the call. A check costs the memory and time its
// stored hash names (64 MiB for the hashes made here), so callers bound how many run at once.
#include "platform/core/Result.h"

#include <QString>

namespace zbs::db {

class PasswordHash {
public:
    // A new hash of password with a fresh salt, in libsodium's self-describing text form.
    static zb::Result<QString> hash(const QString& password);
    // True when password matches stored; false for a wrong password or a text that is not a hash.
    static bool verify(const QString& stored, const QString& password);
    // True when stored is a hash that verify can check (of any cost).
    static bool isHash(const QString& stored);
    // A hash of a random secret with the cost of the hashes hash() makes: checking a credential against it
    // takes as long as against a user's own and never matches. Made once, on first use.
    static const QString& dummy();
};

} // namespace zbs::db
