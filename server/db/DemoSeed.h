#pragma once
// The demo data: two companies (digiflag Z0000017 on for company 1, off for company 2), a country with its
// political division, positions, a few hundred employees with contracts in every state, evaluations in every
// state the closing selection distinguishes (and the cases the closing refuses), closing reasons, users of
// the three types with their companies, the program ZBrunal, document counters and a few notes.
//
// The demo users' passwords are settings: environment variables ZB_DEMO_PASSWORD_<USER> (for example
// ZB_DEMO_PASSWORD_ZELVAR), each defaulting to the user code in lower case, the documented demo credentials.
// Only their hashes are stored.
#include "platform/core/Result.h"

#include <QString>

namespace zbs::db {

class Database;

// How many of each thing the base demo holds; tests read these instead of repeating numbers.
struct DemoFigures {
    static constexpr int companies = 2;
    static constexpr int employeesCompany1 = 240;
    static constexpr int employeesCompany2 = 90;
};

// Marks of the evaluations the closing run must refuse or treat specially, by RMT_EVAL of company 1.
// Each range holds a handful of evaluations.
struct DemoCases {
    static constexpr int alreadyClosedFirst = 9001, alreadyClosedLast = 9005;     // IND_CIER 'S'
    static constexpr int withoutDetailFirst = 9011, withoutDetailLast = 9015;     // no ED_DEVAL rows
    static constexpr int badWeightsFirst = 9021, badWeightsLast = 9025;           // weights add up to 90
    static constexpr int withoutContractFirst = 9031, withoutContractLast = 9035; // employee without NM_CONTR
    static constexpr int ungradedFirst = 9041, ungradedLast = 9045;               // some CAL_FACT null

    // What a closing (R, N, G) refuses of the demo, and what a table adjustment (E, O) refuses: the
    // adjustments also run on closed evaluations and do not look at the contract.
    static constexpr int adjustmentRefusals = (withoutDetailLast - withoutDetailFirst + 1) +
                                              (badWeightsLast - badWeightsFirst + 1) +
                                              (ungradedLast - ungradedFirst + 1);
    static constexpr int closingRefusals = adjustmentRefusals + (alreadyClosedLast - alreadyClosedFirst + 1) +
                                           (withoutContractLast - withoutContractFirst + 1);
};

class DemoSeed {
public:
    explicit DemoSeed(const Database& db) : m_db(db) {}
    // Seeds the base demo when the database holds no company yet, then grows ED_ESTDL to at least evaluations
    // rows (with their detail) in company 1. Each part runs in one transaction.
    zb::Result<void> run(int evaluations) const;

    // The password setting of a demo user.
    static QString demoPassword(const QString& user);

private:
    zb::Result<void> seedBase() const;
    zb::Result<void> grow(int evaluations) const;

    const Database& m_db;
};

} // namespace zbs::db
