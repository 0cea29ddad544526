// Desktop notifications against a notification service of the test's own on a private session
// bus: what is sent, what replaces what, the storm, the actions, and a service that is missing or
// never answers.
#include "app/DesktopNotifier.h"
#include "settings/clINI.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

const QString kService = u"org.freedesktop.Notifications"_s;
const QString kPath = u"/org/freedesktop/Notifications"_s;

struct Shown
{
    uint replaces = 0;
    uint id = 0;
    QString app;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
};

} // namespace

// The service: records what it is asked to show, answers with ids from 1 on, or never answers.
class FakeNotifications : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    bool markup = true;
    bool silent = false;
    QList<Shown> shown;
    QList<QDBusMessage> unanswered;

public Q_SLOTS:
    QStringList GetCapabilities()
    {
        if (silent)
            holdReply();
        return markup ? QStringList {u"actions"_s, u"body"_s, u"body-markup"_s} : QStringList {u"actions"_s, u"body"_s};
    }
    uint Notify(const QString &app, uint replaces, const QString &, const QString &summary, const QString &body,
        const QStringList &actions, const QVariantMap &hints, int)
    {
        if (silent) {
            holdReply();
            return 0;
        }
        const uint id = replaces ? replaces : ++m_next;
        shown.append({replaces, id, app, summary, body, actions, hints});
        return id;
    }

private:
    void holdReply()
    {
        setDelayedReply(true);
        unanswered.append(message());
    }
    uint m_next = 0;
};

class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

class TestDesktopNotifier : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void notify_offUnlessExactlyOne_data();
    void notify_offUnlessExactlyOne();
    void hitPage_titleLinesAndCount_data();
    void hitPage_titleLinesAndCount();
    void sameTarget_replaces_otherTargetsAndKindsApart();
    void hundredPages_coalescedIntoOne();
    void unavailable_toldOnce_nothingWaits_data();
    void unavailable_toldOnce_nothingWaits();
    void action_opensThePage_notAfterTheWindowWent();

private:
    void setNotify(const QString &value);
    DesktopEvent hit(const QString &address, const QString &title = u"T"_s, int count = 1) const;
    std::unique_ptr<DesktopNotifier> notifier(const QString &busAddress = QString());
    void emitAction(uint id, const QString &action);

    QProcess m_daemon;
    QString m_address;
    int m_connections = 0;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeNotifications> m_fake;
    QString m_fakeName;
};

void TestDesktopNotifier::initTestCase()
{
    const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    if (daemon.isEmpty()) {
        std::fprintf(stderr, "SKIP: dbus-daemon is not installed\n");
        std::exit(77);
    }
    m_daemon.start(daemon,
        {u"--config-file="_s + QStringLiteral(KORVANI_TEST_DATA) + u"/session-bus.conf"_s, u"--nofork"_s,
            u"--print-address"_s});
    QVERIFY(m_daemon.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine(), 10000);
    m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    QVERIFY(!m_address.isEmpty());
}

void TestDesktopNotifier::cleanupTestCase()
{
    m_daemon.kill();
    m_daemon.waitForFinished();
}

void TestDesktopNotifier::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    setNotify(u"1"_s);
    m_fake = std::make_unique<FakeNotifications>();
    m_fakeName = u"service%1"_s.arg(++m_connections);
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, m_fakeName);
    QVERIFY(bus.isConnected());
    QVERIFY(bus.registerObject(kPath, m_fake.get(), QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(kService));
}

void TestDesktopNotifier::cleanup()
{
    QDBusConnection bus(m_fakeName);
    bus.unregisterService(kService);
    bus.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(m_fakeName);
    m_fake.reset();
}

void TestDesktopNotifier::setNotify(const QString &value)
{
    clINI ini(m_dir->path());
    ini.SaveSetting(Keys::Notify, value);
    QVERIFY(ini.commit());
}

DesktopEvent TestDesktopNotifier::hit(const QString &address, const QString &title, int count) const
{
    return {DesktopEvent::Kind::NewHits, address, title, {u"一行目"_s}, count};
}

std::unique_ptr<DesktopNotifier> TestDesktopNotifier::notifier(const QString &busAddress)
{
    const QString folder = m_dir->path();
    auto n = std::make_unique<DesktopNotifier>([folder] { return folder; });
    const QString address = busAddress.isEmpty() ? m_address : busAddress;
    const QString name = u"client%1"_s.arg(++m_connections);
    n->setBusForTesting([address, name] { return QDBusConnection::connectToBus(address, name); });
    n->setTimingForTesting(400, 50, DesktopNotifier::kBurstWindowMs);
    n->setIcon(QImage(16, 16, QImage::Format_ARGB32));
    return n;
}

void TestDesktopNotifier::emitAction(uint id, const QString &action)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, u"ActionInvoked"_s);
    signal << id << action;
    QVERIFY(QDBusConnection(m_fakeName).send(signal));
}

void TestDesktopNotifier::notify_offUnlessExactlyOne_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("0") << u"0"_s;
    QTest::newRow("empty") << QString();
    QTest::newRow("yes") << u"yes"_s;
    QTest::newRow("2") << u"2"_s;
}

void TestDesktopNotifier::notify_offUnlessExactlyOne()
{
    QFETCH(QString, value);
    setNotify(value);
    auto n = notifier();
    QSignalSpy unavailable(n.get(), &DesktopNotifier::unavailable);
    n->tell(hit(u"http://127.0.0.1/a"_s));
    n->tell({DesktopEvent::Kind::Alert, u"http://127.0.0.1/a"_s, QString(), {u"接続できません"_s}, 0});
    QTest::qWait(200);
    QVERIFY(m_fake->shown.isEmpty());
    QCOMPARE(unavailable.count(), 0);
    // The time of the hit is kept all the same, for the tray.
    QVERIFY(n->lastHit().isValid());
}

void TestDesktopNotifier::hitPage_titleLinesAndCount_data()
{
    QTest::addColumn<bool>("markup");
    QTest::addColumn<QString>("body");
    // The service reads markup in the body: a page's "<b>" and "&" must show as they stand.
    QTest::newRow("markup service") << true << u"&lt;b&gt;太字&lt;/b&gt; &amp; 記号\n二行目\n三行目\n新着 5 件"_s;
    // One that does not would show the entities: the text goes as it is.
    QTest::newRow("plain service") << false << u"<b>太字</b> & 記号\n二行目\n三行目\n新着 5 件"_s;
}

void TestDesktopNotifier::hitPage_titleLinesAndCount()
{
    QFETCH(bool, markup);
    QFETCH(QString, body);
    m_fake->markup = markup;
    auto n = notifier();
    n->tell({DesktopEvent::Kind::NewHits, u"http://127.0.0.1/a"_s, u"<b>求人</b> & 募集"_s,
        {u"<b>太字</b> & 記号"_s, u"二行目"_s, u"三行目"_s}, 5});
    QTRY_COMPARE(m_fake->shown.size(), 1);
    const Shown &s = m_fake->shown[0];
    QCOMPARE(s.app, u"Korvani"_s);
    // The summary is plain text by the protocol; the service shows it as it stands.
    QCOMPARE(s.summary, u"<b>求人</b> & 募集"_s);
    QCOMPARE(s.body, body);
    QCOMPARE(s.replaces, 0u);
    QVERIFY(s.actions.contains(u"開く"_s));
    QCOMPARE(s.hints.value(u"desktop-entry"_s).toString(), u"korvani"_s);
    QVERIFY(s.hints.contains(u"image-data"_s));
    // An untitled page goes by its address, without the password it may hold.
    n->tell(hit(u"http://kvn:secret@127.0.0.1/b"_s, u"http://kvn:secret@127.0.0.1/b"_s));
    QTRY_COMPARE(m_fake->shown.size(), 2);
    QVERIFY2(!m_fake->shown[1].summary.contains(u"secret"_s) && m_fake->shown[1].summary.contains(u"127.0.0.1/b"_s),
        qPrintable(m_fake->shown[1].summary));
}

void TestDesktopNotifier::sameTarget_replaces_otherTargetsAndKindsApart()
{
    const QString a = u"http://127.0.0.1/a"_s;
    auto n = notifier();
    n->tell(hit(u"http://127.0.0.1/b"_s, u"別"_s));
    QTRY_COMPARE(m_fake->shown.size(), 1);
    n->tell(hit(a, u"一"_s));
    n->tell(hit(a, u"二"_s)); // before the first has its id
    QTRY_COMPARE(m_fake->shown.size(), 3);
    QTest::qWait(100);
    QCOMPARE(m_fake->shown.size(), 3);
    QCOMPARE(m_fake->shown[1].summary, u"一"_s);
    QCOMPARE(m_fake->shown[1].replaces, 0u);
    QCOMPARE(m_fake->shown[2].summary, u"二"_s);
    QCOMPARE(m_fake->shown[2].replaces, m_fake->shown[1].id);
    QVERIFY(m_fake->shown[1].id != m_fake->shown[0].id);

    // A failing target's alert and its recovery share a notification of their own.
    n->tell({DesktopEvent::Kind::Alert, u"http://user:secret@127.0.0.1/a"_s, QString(),
        {u"接続できません"_s, u"3回連続で失敗（最初の失敗 13:00）"_s}, 0});
    QTRY_COMPARE(m_fake->shown.size(), 4);
    const Shown alert = m_fake->shown[3];
    QCOMPARE(alert.replaces, 0u);
    QCOMPARE(alert.summary, u"巡回エラー"_s);
    QVERIFY2(!alert.body.contains(u"secret"_s), qPrintable(alert.body));
    QVERIFY(alert.body.contains(u"接続できません"_s));
    n->tell({DesktopEvent::Kind::Recovery, u"http://user:secret@127.0.0.1/a"_s, QString(), {u"回復しました"_s}, 0});
    QTRY_COMPARE(m_fake->shown.size(), 5);
    QCOMPARE(m_fake->shown[4].summary, u"巡回回復"_s);
    QCOMPARE(m_fake->shown[4].replaces, alert.id);
}

void TestDesktopNotifier::hundredPages_coalescedIntoOne()
{
    auto n = notifier();
    qint64 clock = 0;
    n->setClockForTesting([&clock] { return clock; });
    n->setTimingForTesting(400, 50, 1000);
    for (int i = 0; i < 100; ++i)
        n->tell(hit(u"http://127.0.0.1/p%1"_s.arg(i), u"頁%1"_s.arg(i)));
    QTRY_COMPARE(m_fake->shown.size(), 4);
    QTest::qWait(100);
    QCOMPARE(m_fake->shown.size(), 4);
    QCOMPARE(m_fake->shown[2].summary, u"頁2"_s);
    QCOMPARE(m_fake->shown[3].summary, u"97 ページに新着"_s);
    QCOMPARE(m_fake->shown[3].body, u"頁3\n頁4\n頁5\nほか 94 ページ"_s);

    // More while the storm lasts: the same notification counts on.
    n->tell(hit(u"http://127.0.0.1/late"_s));
    QTRY_COMPARE(m_fake->shown.size(), 5);
    QCOMPARE(m_fake->shown[4].summary, u"98 ページに新着"_s);
    QCOMPARE(m_fake->shown[4].replaces, m_fake->shown[3].id);

    // Once it is quiet, a page is told on its own again.
    QTest::qWait(1100);
    clock += DesktopNotifier::kBurstWindowMs;
    n->tell(hit(u"http://127.0.0.1/calm"_s, u"静か"_s));
    QTRY_COMPARE(m_fake->shown.size(), 6);
    QCOMPARE(m_fake->shown[5].summary, u"静か"_s);
}

void TestDesktopNotifier::unavailable_toldOnce_nothingWaits_data()
{
    QTest::addColumn<QString>("bus");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no session bus") << u"unix:path=/nonexistent/korvani-bus"_s << u"none"_s
                                    << u"セッションバスに接続できません"_s;
    QTest::newRow("no service on the bus") << QString() << u"none"_s << u"通知サービスがありません"_s;
    QTest::newRow("service never answers") << QString() << u"silent"_s << u"通知サービスが応答しません"_s;
}

void TestDesktopNotifier::unavailable_toldOnce_nothingWaits()
{
    QFETCH(QString, bus);
    QFETCH(QString, service);
    QFETCH(QString, reason);
    if (service == u"none")
        QDBusConnection(m_fakeName).unregisterService(kService);
    m_fake->silent = service == u"silent";
    auto n = notifier(bus);
    // Quiet for longer than this before the service comes back: that page is told on its own.
    n->setTimingForTesting(400, 50, 300);
    QSignalSpy unavailable(n.get(), &DesktopNotifier::unavailable);
    QElapsedTimer took;
    took.start();
    for (int i = 0; i < 5; ++i)
        n->tell(hit(u"http://127.0.0.1/p%1"_s.arg(i)));
    n->tell({DesktopEvent::Kind::Alert, u"http://127.0.0.1/a"_s, QString(), {u"接続できません"_s}, 0});
    QVERIFY2(took.elapsed() < 100, qPrintable(u"%1 ms"_s.arg(took.elapsed())));
    QTRY_COMPARE(unavailable.count(), 1);
    QVERIFY2(unavailable[0][0].toString().contains(reason), qPrintable(unavailable[0][0].toString()));
    QTest::qWait(450);
    n->tell(hit(u"http://127.0.0.1/later"_s));
    QTest::qWait(450);
    QCOMPARE(unavailable.count(), 1);
    QVERIFY(m_fake->shown.isEmpty());
    if (!bus.isEmpty())
        return;

    // The service comes back: the next notification is shown, and the window hears of it.
    QSignalSpy again(n.get(), &DesktopNotifier::availableAgain);
    m_fake->silent = false;
    QVERIFY(QDBusConnection(m_fakeName).registerService(kService));
    n->tell(hit(u"http://127.0.0.1/back"_s, u"戻った"_s));
    QTRY_COMPARE(m_fake->shown.size(), 1);
    QCOMPARE(m_fake->shown[0].summary, u"戻った"_s);
    QTRY_COMPARE(again.count(), 1);
}

void TestDesktopNotifier::action_opensThePage_notAfterTheWindowWent()
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(u"http"_s, &catcher, "open");
    const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(u"http"_s); });
    auto n = notifier();
    QSignalSpy windowWanted(n.get(), &DesktopNotifier::windowWanted);
    n->setTimingForTesting(400, 50, 300);
    // Another program's command line shows no password: the address goes without its user part.
    for (int i = 0; i < 5; ++i)
        n->tell(hit((i == 1 ? u"http://kvn:pass word@127.0.0.1/p%1"_s : u"http://127.0.0.1/p%1"_s).arg(i)));
    QTRY_COMPARE(m_fake->shown.size(), 4);
    QTest::qWait(50);

    emitAction(m_fake->shown[1].id, u"open"_s);
    QTRY_COMPARE(catcher.opened.size(), 1);
    QCOMPARE(catcher.opened[0], QUrl(u"http://127.0.0.1/p1"_s));
    emitAction(m_fake->shown[0].id, u"default"_s);
    QTRY_COMPARE(catcher.opened.size(), 2);
    QCOMPARE(catcher.opened[1], QUrl(u"http://127.0.0.1/p0"_s));
    // The coalesced one brings the window forward instead.
    emitAction(m_fake->shown[3].id, u"open"_s);
    QTRY_COMPARE(windowWanted.count(), 1);
    // Somebody else's notification.
    emitAction(999, u"open"_s);

    n->windowGone();
    emitAction(m_fake->shown[2].id, u"open"_s);
    n->tell(hit(u"http://127.0.0.1/after"_s));
    QTest::qWait(200);
    QCOMPARE(catcher.opened.size(), 2);
    QCOMPARE(windowWanted.count(), 1);
    QCOMPARE(m_fake->shown.size(), 4);
}

QTEST_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
