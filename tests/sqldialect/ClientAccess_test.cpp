// The client-access preparation run again over a prepared database: what it finds missing since, it puts
// back.
#include "TestDatabases.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

using zbs::db::Backend;

namespace {

TEST(ClientAccess, RepeatedPreparationRestoresALostPolicyOrRowSecurity) {
    ZB_DATABASE_OR_SKIP(db, Backend::PostgreSQL, false);
    ASSERT_TRUE(db->initSchema().ok());
    auto prepared = db->setClientUrl(QString());
    ASSERT_TRUE(prepared.ok()) << qPrintable(prepared.error());
    QSqlQuery q(db->connection().value());
    ASSERT_TRUE(q.exec(QStringLiteral("ALTER TABLE public.ed_estdl DISABLE ROW LEVEL SECURITY")));
    ASSERT_TRUE(q.exec(QStringLiteral("DROP POLICY own_companies ON public.nm_contr")));
    prepared = db->setClientUrl(QString());
    ASSERT_TRUE(prepared.ok()) << qPrintable(prepared.error());
    ASSERT_TRUE(q.exec(
        QStringLiteral("SELECT relrowsecurity FROM pg_class WHERE oid = 'public.ed_estdl'::regclass")));
    ASSERT_TRUE(q.next());
    EXPECT_TRUE(q.value(0).toBool());
    ASSERT_TRUE(
        q.exec(QStringLiteral("SELECT COUNT(*) FROM pg_policies WHERE schemaname = 'public' AND tablename = "
                              "'nm_contr' AND policyname = 'own_companies'")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
}

} // namespace
