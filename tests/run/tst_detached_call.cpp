// The call a run may walk away from: every call's work runs, however many come one after
// another, and a caller that gives up is not held by a call that does not answer.

#include "detached_call.h"
#include "memory_file_system.h"
#include "test_support.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

class TestDetachedCall : public QObject {
    Q_OBJECT

  private slots:
    void every_call_runs();
    void walking_away_data();
    void walking_away();
};

void TestDetachedCall::every_call_runs() {
    // Short calls one after another, each ending about when the next thread is made: the race
    // in which a thread once started without its work (seen about once in a few hundred calls
    // with every core busy).
    const auto never = [] { return false; };
    for (int i = 0; i < 1000; ++i) {
        const std::optional<int> result =
            DetachedCall<int>([i] {
                return i;
            }).wait_for(std::chrono::milliseconds(hang_limit_ms), never, 1ms);
        QVERIFY2(result == i, qPrintable(QStringLiteral("call %1 never ran").arg(i)));
    }
}

void TestDetachedCall::walking_away_data() {
    QTest::addColumn<int>("limit_ms");
    QTest::addColumn<bool>("give_up");
    QTest::newRow("past the limit") << 50 << false;
    QTest::newRow("given up") << hang_limit_ms << true;
}

void TestDetachedCall::walking_away() {
    QFETCH(int, limit_ms);
    QFETCH(bool, give_up);
    const auto gate = std::make_shared<Gate>();
    const auto ended = std::make_shared<std::atomic<bool>>(false);
    DetachedCall<int> call([gate, ended] {
        gate->pass();
        ended->store(true);
        return 1;
    });
    QTRY_COMPARE_WITH_TIMEOUT(gate->waiters(), 1, hang_limit_ms);
    QElapsedTimer waited;
    waited.start();
    QCOMPARE(call.wait_for(std::chrono::milliseconds(limit_ms), [give_up] { return give_up; }),
             std::nullopt);
    QVERIFY2(waited.elapsed() < hang_limit_ms, "held by a call that does not answer");
    // What the call does after the caller left still happens, and harms nothing.
    gate->release();
    QTRY_VERIFY_WITH_TIMEOUT(ended->load(), hang_limit_ms);
}

QTEST_GUILESS_MAIN(TestDetachedCall)
#include "tst_detached_call.moc"
