// What the user reads of each failure: a Russian sentence that says what happened and what to
// do, and one of the window's actions; the developer's words stay in ConnectionError::text().

#include "controllers/failure_wording.h"

#include <QRegularExpression>
#include <QTest>

Q_DECLARE_METATYPE(ConnectionError)

class FailureWordingTest : public QObject {
    Q_OBJECT
private slots:
    void everyFailureIsWordedForTheUser_data();
    void everyFailureIsWordedForTheUser();
    void sentencesOthersReadStayAsTheyAre();
};

void FailureWordingTest::everyFailureIsWordedForTheUser_data()
{
    QTest::addColumn<ConnectionError>("error");
    using Kind = ConnectionError::Kind;
    // Details as the controller fills them, English and long, which must not leak through.
    const QString english = QStringLiteral("sing-box exited (code 9): FATAL[0000] start service: timeout");
    for (const Kind kind :
         {Kind::noLink, Kind::awgUnreadable, Kind::linkUnreadable, Kind::startTimeout, Kind::noTraffic})
        QTest::addRow("kind %d", int(kind)) << ConnectionError{kind, english, std::nullopt};
    // The shared exit's detail is the location's name, which the sentence gives.
    QTest::addRow("shared exit") << ConnectionError{Kind::sharedExit, QStringLiteral("Stockholm"),
                                                    std::nullopt};
    for (int failure = 0; failure <= int(EngineFailure::Kind::noGuard); ++failure)
        QTest::addRow("engine failure %d", failure)
            << ConnectionError::ofEngine({EngineFailure::Kind(failure), english, 9});
}

void FailureWordingTest::everyFailureIsWordedForTheUser()
{
    QFETCH(ConnectionError, error);
    const FailureWording wording = FailureWording::of(error);
    const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}{3,}"));
    const QRegularExpression developerWords(
        QStringLiteral("\\b(exited|timeout|timed out|has stopped|failed|error|code|null|fromUri|FATAL)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    const QString sentence = wording.sentence();
    QVERIFY2(wording.what.contains(cyrillic) && wording.advice.contains(cyrillic), qPrintable(sentence));
    QVERIFY2(!sentence.contains(developerWords), qPrintable(sentence));
    // What happened stands alone (the recovery line, the tray); what to do is a whole sentence.
    QVERIFY2(!wording.what.endsWith(u'.') && wording.advice.endsWith(u'.'), qPrintable(sentence));
    QCOMPARE(sentence, wording.what + QStringLiteral(". ") + wording.advice);
    const QStringList labels{QStringLiteral("Переподключить"), QStringLiteral("Выбрать другую локацию"),
                             QStringLiteral("Открыть журнал")};
    QVERIFY2(labels.contains(FailureWording::label(wording.action)), qPrintable(sentence));
}

void FailureWordingTest::sentencesOthersReadStayAsTheyAre()
{
    // The real-engine suite reads these from the window's alerts.
    QCOMPARE(FailureWording::of(ConnectionError::ofEngine({EngineFailure::Kind::noTunnelRight, {}, {}}))
                 .sentence(),
             QStringLiteral("Нет прав на создание туннеля: sing-box не может создать TUN-устройство. "
                            "Установите службу Lumiva VPN или запустите клиент от имени root."));
    QVERIFY(FailureWording::of(ConnectionError::ofEngine({EngineFailure::Kind::serviceGone, {}, {}}))
                .sentence()
                .startsWith(QStringLiteral("Связь со службой Lumiva VPN потеряна, туннель закрыт. ")));
    QCOMPARE(FailureWording::of({ConnectionError::Kind::noTraffic, {}, {}}).what,
             QStringLiteral("Нет ответа от локации: трафик не проходит через туннель"));
    QVERIFY(FailureWording::of({}).sentence().isEmpty());
}

QTEST_GUILESS_MAIN(FailureWordingTest)
#include "failure_wording_test.moc"
