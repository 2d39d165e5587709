#include "plantconnection.h"
#include "plantoutbox.h"
#include "plantsender.h"
#include "postgresserver.h"
#include "productionschema.h"
#include "sqlitequery.h"
#include "sqlitestatement.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

/// The plant database fed from each station's data.db: every batch and task reaches the server with the
/// station's figures, once, whatever happened between the local write and the send, and two stations
/// never mix their batch numbers.
class tst_PlantFeed : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void serverMirrorsEachStation_data();
    void serverMirrorsEachStation();
    void settingWithPasswordIsRefused_data();
    void settingWithPasswordIsRefused();

private:
    PostgresServer m_server;
};

namespace {

/// One station's data.db in a folder of its own, written with the batch records' own statements.
class Station
{
public:
    explicit Station(const QString &name)
        : m_name(name)
    {
        m_records.open(m_dir.filePath(QStringLiteral("data.db")));
        ProductionSchema(m_records).prepare();
        PlantOutbox outbox(m_records);
        outbox.installTriggers();
    }

    QString name() const { return m_name; }
    QString file() const { return m_dir.filePath(QStringLiteral("data.db")); }

    void startSender(const QString &connection)
    {
        PlantSender::Settings settings;
        settings.connection = connection;
        settings.station = m_name;
        settings.line = QStringLiteral("Линия 1");
        settings.databaseFile = file();
        m_sender = std::make_unique<PlantSender>(settings);
        m_link = std::make_unique<QSignalSpy>(m_sender.get(), &PlantSender::linkChanged);
        m_sender->start();
    }
    void killSender() { m_sender.reset(); }
    QSignalSpy *link() const { return m_link.get(); }

    // A batch as the station records it: the batch row, its task, a counted discharge; closed when asked.
    void recordBatch(qint64 id, const QString &product, const QString &done, bool close)
    {
        run(QStringLiteral("INSERT INTO butch (date, startTime, endTime, endDate) values (\"07.12.2026\", \"08:%1\", "
                           "\"\", \"\");")
                .arg(id, 2, 10, QLatin1Char('0')));
        run(QStringLiteral("INSERT INTO task (idButch, deviceId, startTime, endTime, taskWeight, haveDoneWeight, "
                           "mustToBeDoneWeight, productName, weightScale, startDate, endDate) values (%1, \"30\", "
                           "\"08:%1\", \" \", \"50.0\", \"\", \"50.0\", %2, \"кг\", \"07.12.2026\", \"\");")
                .arg(id)
                .arg(SqliteQuery::literal(product)));
        updateDone(id, done);
        if (!close)
            return;
        run(QStringLiteral("UPDATE task SET endTime = \"09:00\", endDate = \"07.12.2026\" WHERE idButch = %1 AND "
                           "deviceId = 30")
                .arg(id));
        run(QStringLiteral("UPDATE butch SET endTime = \"09:00\", endDate = \"07.12.2026\" WHERE idButch = %1")
                .arg(id));
    }
    void updateDone(qint64 id, const QString &done)
    {
        run(QStringLiteral("UPDATE task SET haveDoneWeight = \"%1\", mustToBeDoneWeight = \"%2\" WHERE idButch = %3 "
                           "AND deviceId = 30")
                .arg(done, QString::number(50.0 - done.toDouble(), 'f', 1))
                .arg(id));
    }
    void deleteBatch(qint64 id)
    {
        run(QStringLiteral("DELETE FROM task WHERE idButch = %1").arg(id));
        run(QStringLiteral("DELETE FROM butch WHERE idButch = %1").arg(id));
    }

    /// Batches and tasks as data.db holds them, in the server's view's terms.
    QStringList localRows()
    {
        return rows(QStringLiteral(
            "SELECT 'batch', idButch, date || ' ' || startTime, trim(endDate || ' ' || endTime) FROM butch UNION ALL "
            "SELECT 'task', idButch || '/' || deviceId, productName || '/' || weightScale, taskWeight || '/' || "
            "haveDoneWeight || '/' || mustToBeDoneWeight FROM task ORDER BY 1, 2"));
    }

private:
    void run(const QString &statement) { QVERIFY2(SqliteStatement(m_records.connection(), statement).execute(), ""); }
    QStringList rows(const QString &select)
    {
        SqliteStatement statement(m_records.connection(), select);
        QStringList texts;
        while (statement.step()) {
            QStringList cells;
            for (int column = 0; column < statement.columnCount(); ++column)
                cells.append(statement.columnText(column));
            texts.append(cells.join(QLatin1Char('|')));
        }
        return texts;
    }

    QString m_name;
    QTemporaryDir m_dir;
    SqliteQuery m_records;
    std::unique_ptr<PlantSender> m_sender;
    std::unique_ptr<QSignalSpy> m_link;
};

QStringList serverRows(const PostgresServer &server, const QString &station)
{
    const QString name = station;
    return server.query(QStringLiteral(
        "SELECT 'batch', batch_number::text, to_char(started_at, 'DD.MM.YYYY HH24:MI'), coalesce(to_char(ended_at, "
        "'DD.MM.YYYY HH24:MI'), '') FROM batch WHERE station = '%1' UNION ALL SELECT 'task', batch_number || '/' || "
        "doser, product || '/' || unit, task_weight || '/' || coalesce(done_weight::text, '') || '/' || "
        "remaining_weight FROM task WHERE station = '%1' ORDER BY 1, 2")
                            .arg(name));
}

} // namespace

void tst_PlantFeed::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.lastError()));
}

void tst_PlantFeed::cleanupTestCase()
{
    m_server.stop();
}

void tst_PlantFeed::serverMirrorsEachStation_data()
{
    QTest::addColumn<QString>("interruption");
    QTest::addRow("sent as written") << "none";
    QTest::addRow("station killed between the write and the send") << "no sender";
    QTest::addRow("server stopped during two batches") << "server stopped";
    QTest::addRow("role that may not make the tables") << "no right";
}

// Two stations with the same batch numbers and different figures: each arrives as its data.db holds it.
void tst_PlantFeed::serverMirrorsEachStation()
{
    QFETCH(QString, interruption);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).left(12);
    QString connection = m_server.socketConnection();
    if (interruption == QLatin1String("no right")) {
        // The DBA made the tables and granted the rows only: the station's schema run is refused, it sends.
        QVERIFY(m_server.run(QString::fromUtf8(PlantSender::serverSchema())));
        QVERIFY(m_server.run(QStringLiteral(
            "DO $$BEGIN CREATE ROLE line LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END$$; GRANT SELECT, "
            "INSERT, UPDATE, DELETE ON station, batch, task, event TO line; GRANT TEMPORARY ON DATABASE postgres TO "
            "line")));
        connection += QStringLiteral(" user=line");
    }
    std::vector<std::unique_ptr<Station>> stations;
    stations.push_back(std::make_unique<Station>(tag + QStringLiteral(" А")));
    stations.push_back(std::make_unique<Station>(tag + QStringLiteral(" Б")));
    for (auto &station : stations) {
        if (interruption != QLatin1String("no sender"))
            station->startSender(connection);
    }
    if (interruption == QLatin1String("server stopped")) {
        for (auto &station : stations)
            QTRY_VERIFY(station->link()->count() > 0);
        QVERIFY(m_server.stop());
    }

    int index = 0;
    for (auto &station : stations) {
        ++index;
        station->recordBatch(1, QStringLiteral("Мука \"Экстра\"\tвысший сорт"), QStringLiteral("50.0"), true);
        station->recordBatch(2, QStringLiteral("Соль %1").arg(index), QString::number(10 * index) + ".5", false);
    }
    if (interruption == QLatin1String("server stopped")) {
        for (auto &station : stations)
            QTRY_VERIFY_WITH_TIMEOUT(!station->link()->last().at(0).toBool(), 10000);
        QVERIFY2(m_server.start(), qPrintable(m_server.lastError()));
    }
    if (interruption == QLatin1String("no sender")) {
        for (auto &station : stations)
            station->startSender(connection);
    }
    for (auto &station : stations)
        QTRY_COMPARE_WITH_TIMEOUT(serverRows(m_server, station->name()), station->localRows(), 30000);

    // A row changed after it was sent is sent again; an empty batch deleted by the station goes on the server.
    for (auto &station : stations) {
        station->updateDone(2, QStringLiteral("42.5"));
        station->recordBatch(3, QStringLiteral("Сахар"), QString(), false);
    }
    for (auto &station : stations)
        QTRY_COMPARE_WITH_TIMEOUT(serverRows(m_server, station->name()), station->localRows(), 30000);
    for (auto &station : stations)
        station->deleteBatch(3);
    for (auto &station : stations)
        QTRY_COMPARE_WITH_TIMEOUT(serverRows(m_server, station->name()), station->localRows(), 30000);
    QCOMPARE(stations.front()->localRows().size(), 4);
}

void tst_PlantFeed::settingWithPasswordIsRefused_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("refused");
    QTest::addRow("service name") << "plant" << false;
    QTest::addRow("connection string") << "host=db.plant port=5432 dbname=plant user=line1" << false;
    QTest::addRow("URI") << "postgresql://line1@db.plant/plant" << false;
    QTest::addRow("password in the string") << "host=db.plant user=line1 password=secret" << true;
    QTest::addRow("password in the URI") << "postgresql://line1:secret@db.plant/plant" << true;
    QTest::addRow("unreadable") << "host='db.plant" << true;
}

// The station's settings file is readable by other users: a password in it is refused, not used.
void tst_PlantFeed::settingWithPasswordIsRefused()
{
    QFETCH(QString, setting);
    QFETCH(bool, refused);
    QCOMPARE(!PlantConnection::refusal(setting).isEmpty(), refused);
}

QTEST_GUILESS_MAIN(tst_PlantFeed)
#include "tst_plantfeed.moc"
