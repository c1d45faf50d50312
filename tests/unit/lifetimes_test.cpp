// The two lifetime types every coroutine-starting object uses: a coroutine that waits
// past its owner's end, or past a newer attempt, must find that out at its next check.
#include "support/generation.h"
#include "support/task_scope.h"
#include "virtual_clock.h"

#include <QtTest>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {
// An owner with one coroutine that waits on the shared clock and then writes into
// the owner, the way the controller's sequences do.
struct Owner {
    explicit Owner(VirtualClock &shared) : clock(shared) {}
    VirtualClock &clock;
    Generation attempts;
    std::shared_ptr<int> writes = std::make_shared<int>(0);
    TaskScope tasks;

    QCoro::Task<> waitThenWrite(std::shared_ptr<bool> checkedAfterWait)
    {
        const Generation::Token attempt = attempts.next();
        const TaskScope::Liveness alive = tasks.alive();
        co_await clock.sleep(100ms);
        *checkedAfterWait = true;
        if (!alive || !attempt.current())
            co_return;
        ++*writes;
    }
};

QCoro::Task<> throwAfterWait(VirtualClock &clock)
{
    co_await clock.sleep(10ms);
    throw std::runtime_error("a fault");
}
} // namespace

class LifetimesTest : public QObject {
    Q_OBJECT
private slots:
    void onlyTheNewestAttemptIsCurrent()
    {
        Generation attempts;
        const Generation::Token first = attempts.next();
        QVERIFY(first.current());
        QVERIFY(attempts.newest().current());
        const Generation::Token second = attempts.next();
        QVERIFY(!first.current());
        QVERIFY(second.current());
        QVERIFY(!Generation::Token().current());
    }

    void aTokenEndsWithItsGeneration()
    {
        Generation::Token token;
        {
            Generation attempts;
            token = attempts.next();
        }
        QVERIFY(!token.current());
    }

    void aCoroutineOutlivingItsOwnerStopsAtItsCheck()
    {
        VirtualClock clock;
        auto owner = std::make_unique<Owner>(clock);
        const std::shared_ptr<int> writes = owner->writes;
        auto checked = std::make_shared<bool>(false);
        TaskScope::launch(owner->waitThenWrite(checked));
        owner.reset();
        clock.advance(200ms);
        QVERIFY(*checked);
        QCOMPARE(*writes, 0);
    }

    void aSupersededCoroutineDropsItsWork()
    {
        VirtualClock clock;
        Owner owner{clock};
        auto firstChecked = std::make_shared<bool>(false);
        auto secondChecked = std::make_shared<bool>(false);
        TaskScope::launch(owner.waitThenWrite(firstChecked));
        TaskScope::launch(owner.waitThenWrite(secondChecked));
        clock.advance(200ms);
        QVERIFY(*firstChecked && *secondChecked);
        QCOMPARE(*owner.writes, 1);
    }

    void anExceptionEndsOnlyItsCoroutine()
    {
        VirtualClock clock;
        TaskScope::launch(throwAfterWait(clock));
        clock.advance(50ms); // reaching the event loop would abort the test
    }
};

QTEST_GUILESS_MAIN(LifetimesTest)
#include "lifetimes_test.moc"
