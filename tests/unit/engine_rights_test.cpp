// Whether sing-box started from this process will hold CAP_NET_ADMIN: what this process
// passes on at exec, not what it holds itself.
#include "platform/engine_rights.h"

#include <QTest>

namespace {

constexpr quint64 netAdmin = quint64(1) << 12;
constexpr quint64 all = (quint64(1) << 41) - 1;

} // namespace

class EngineRightsTest : public QObject {
    Q_OBJECT

private slots:
    void engineMayMakeTunnel_data()
    {
        QTest::addColumn<bool>("root");
        QTest::addColumn<quint64>("bounding");
        QTest::addColumn<quint64>("ambient");
        QTest::addColumn<bool>("noNewPrivileges");
        QTest::addColumn<quint64>("filePermitted");
        QTest::addColumn<bool>("may");
        QTest::newRow("root") << true << all << quint64(0) << false << quint64(0) << true;
        QTest::newRow("root under no-new-privileges")
            << true << all << quint64(0) << true << quint64(0) << true;
        QTest::newRow("root in a container that dropped it")
            << true << (all & ~netAdmin) << quint64(0) << false << quint64(0) << false;
        QTest::newRow("a user") << false << all << quint64(0) << false << quint64(0) << false;
        QTest::newRow("a user holding it as ambient (the service's unit)")
            << false << netAdmin << netAdmin << true << quint64(0) << true;
        QTest::newRow("a user, the engine's file carries it")
            << false << all << quint64(0) << false << netAdmin << true;
        QTest::newRow("the same under no-new-privileges")
            << false << all << quint64(0) << true << netAdmin << false;
        QTest::newRow("the file carries it, the bounding set not")
            << false << (all & ~netAdmin) << quint64(0) << false << netAdmin << false;
        QTest::newRow("the file carries others only")
            << false << all << quint64(0) << false << (all & ~netAdmin) << false;
    }
    void engineMayMakeTunnel()
    {
        QFETCH(bool, root);
        QFETCH(quint64, bounding);
        QFETCH(quint64, ambient);
        QFETCH(bool, noNewPrivileges);
        QFETCH(quint64, filePermitted);
        QFETCH(bool, may);
        QCOMPARE(engine_rights::engineMayMakeTunnel(
                     engine_rights::ProcessRights{root, bounding, ambient, noNewPrivileges, filePermitted}),
                 may);
    }
};

QTEST_GUILESS_MAIN(EngineRightsTest)
#include "engine_rights_test.moc"
