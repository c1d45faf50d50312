// Every document the client writes, for one link of every kind (document_links.txt),
// passes the real sing-box's `check` (scripts/real-engine; LUMIVA_SING_BOX names it):
// sing-box refuses an unknown field or a bad value outright, which the stand-in never does.
#include "engine/link_document.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class EngineDocumentsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("LUMIVA_SING_BOX"))
            QSKIP("real-engine: LUMIVA_SING_BOX names no sing-box (scripts/real-engine finds one); skipped");
    }

    void singBoxTakesTheDocument_data()
    {
        QTest::addColumn<QString>("link");
        QFile links(QStringLiteral(LUMIVA_SOURCE_DIR "/tests/real_engine/document_links.txt"));
        QVERIFY(links.open(QIODevice::ReadOnly));
        for (const QByteArray &line : links.readAll().split('\n')) {
            const qsizetype blank = line.indexOf(' ');
            if (line.startsWith('#') || blank < 0)
                continue;
            QTest::newRow(line.left(blank).constData()) << QString::fromUtf8(line.mid(blank + 1));
        }
    }
    void singBoxTakesTheDocument()
    {
        QFETCH(QString, link);
        const std::optional<LinkDocument> read = LinkDocument::read(link);
        QVERIFY(read);
        // The links name addresses, so what connect writes is the document as it stands.
        const std::optional<QString> document = read->unresolvedDocument();
        QVERIFY(document);
        QTemporaryDir directory;
        QFile file(directory.filePath(QStringLiteral("lumiva_sb.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(document->toUtf8());
        file.close();
        QProcess check;
        check.start(qEnvironmentVariable("LUMIVA_SING_BOX"),
                    {QStringLiteral("check"), QStringLiteral("-c"), file.fileName()});
        QVERIFY(check.waitForFinished(20000));
        QVERIFY2(check.exitCode() == 0,
                 qPrintable(QString::fromUtf8(check.readAllStandardError()) + *document));
    }
};

QTEST_GUILESS_MAIN(EngineDocumentsTest)
#include "engine_documents_test.moc"
