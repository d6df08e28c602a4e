#pragma once
// The data changes a client may ask for: the module's own statements, fixed texts whose values are bound
// parameters (or, in the document counters' statements, integers written into the text). Any other text is
// refused before it reaches the database; the engine's rules (ClientSql.h) still hold for these.
#include <QString>

namespace zbs::db {

// True when suiteSql is one of the module's data changes: the same words, names, operators and parameters in
// the same order (blanks, comments and letter case aside), any integer where the statement has one.
bool isModuleWrite(const QString& suiteSql);
QString notAModuleWriteText();

} // namespace zbs::db
