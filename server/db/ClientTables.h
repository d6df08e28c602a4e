#pragma once
// What client statements may reach of each table, the same rules on both back ends. Tables that carry
// COD_EMPR are further confined to the session's companies.
#include <QString>

namespace zbs::db {

enum class ClientTable {
    Hidden, // never reached: the schema's versions, the server's own bookkeeping
    Users,  // GN_USUAR, seen through a stand-in without the login hash and with the own mailbox password only
    ReadOnly,  // read, never written by a client: rights, programs, companies, sessions, the module's data
    ReadWrite, // the tables the module's own statements change: logs, progress, flags, notes, counters
};

ClientTable clientTable(const QString& table);

inline constexpr const char* kClientSchema = "zbrunal_client"; // PostgreSQL: the stand-ins and the scope
inline constexpr const char* kScopeTable = "zb_scope";         // connection -> user and companies
inline constexpr const char* kAppliedTable = "zb_access";      // the access statements last applied
inline constexpr const char* kLoginHashColumn = "CLA_USUA";
inline constexpr const char* kMailboxPasswordColumn = "PAS_MBOX";

} // namespace zbs::db
