// Which targets work and which fail: the rows of the target list, the alert mails after a run of
// failures, the visit's outcome texts and its log line. Mails go to a recording sender.
#include "mail/Module1.h"
#include "mail/Module1Testing.h"
#include "patrol/HealthStore.h"
#include "patrol/TargetHealth.h"
#include "patrol/Visit.h"
#include "settings/clINI.h"

#include <QListWidget>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

struct Sent
{
    QString subject;
    QString body;
};

const QString kA = u"http://127.0.0.1/a"_s;
const QString kB = u"http://127.0.0.1/b"_s;

} // namespace

class TestTargetHealth : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void threshold_data();
    void threshold();
    void alert_afterRunOfFailures_thenRecovery();
    void alert_targetsCountedApart();
    void alert_offSendsNothing();
    void alert_flippingTarget_noStorm_data();
    void alert_flippingTarget_noStorm();
    void alert_mailDown_triedAgainAtNextVisit();
    void alert_popLoginFirstWhenAsked();
    void restart_alertsGoOnFromWhereTheyWere();
    void desktop_toldOfEachAlertAndRecoveryOnce();
    void loginLost_onlyWhereAWorkingVisitShowedNone_data();
    void loginLost_onlyWhereAWorkingVisitShowedNone();
    void rows_showStateWithoutAClick();
    void rows_editedAddress_showsItsOwnState();
    void outcomeText_data();
    void outcomeText();
    void logLine_oneLineNoPassword();
    void logLine_priority_data();
    void logLine_priority();
    void logLine_cost_data();
    void logLine_cost();

private:
    void errorMail(const QString &value, const QString &check2 = u"0"_s);
    Visit visit(const QString &address, bool works, int minute,
        LoadResult::Failure failure = LoadResult::Failure::ConnectionFailed) const;
    QList<Sent> sent();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QListWidget> m_list;
    std::unique_ptr<TargetHealth> m_health;
    QMutex m_mutex;
    QList<Sent> m_sent;
    QStringList m_pop;
    std::atomic<bool> m_sendFails {false};
};

void TestTargetHealth::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_list = std::make_unique<QListWidget>();
    for (int i = 0; i < 100; ++i)
        m_list->addItem(QString());
    m_list->item(3)->setText(kA);
    m_list->item(7)->setText(kB);
    m_list->item(9)->setText(kA);
    const QString folder = m_dir->path();
    m_health = std::make_unique<TargetHealth>(m_list.get(), [folder] { return folder; });
    m_sent.clear();
    m_pop.clear();
    m_sendFails = false;
    Module1::testing::setSettingsFolder(folder);
    Module1::testing::setSendMail([this](const QString &, const QString &, const QString &, const QString &subject,
                                      const QString &body, auto &&) {
        QMutexLocker lock(&m_mutex);
        m_sent.append({subject, body});
        return m_sendFails ? u"421 busy"_s : QString();
    });
    Module1::testing::setRcvMail([this](auto &&...) {
        QMutexLocker lock(&m_mutex);
        m_pop.append(u"STAT"_s);
        return QVariant(QStringList {});
    });
}

void TestTargetHealth::cleanup()
{
    QVERIFY(Module1::waitForWorkers(5000));
    Module1::testing::reset();
    m_health.reset();
    m_list.reset();
}

void TestTargetHealth::errorMail(const QString &value, const QString &check2)
{
    clINI ini(m_dir->path());
    ini.SaveSetting(Keys::ErrorMail, value);
    ini.SaveSetting(Keys::Check2, check2);
    QVERIFY(ini.commit());
}

Visit TestTargetHealth::visit(const QString &address, bool works, int minute, LoadResult::Failure failure) const
{
    Visit v;
    v.address = address;
    v.when = QDateTime(QDate(2026, 12, 8), QTime(13, 0)).addSecs(qint64(minute) * 60);
    if (!works)
        v.load.failure = failure;
    else
        v.load.httpStatus = 200;
    v.lines = works ? 125 : 0;
    v.newHits = works ? 2 : 0;
    return v;
}

QList<Sent> TestTargetHealth::sent()
{
    QMutexLocker lock(&m_mutex);
    return m_sent;
}

void TestTargetHealth::threshold_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("threshold");
    QTest::newRow("absent or empty") << QString() << 0;
    QTest::newRow("zero") << u"0"_s << 0;
    QTest::newRow("letters") << u"abc"_s << 0;
    QTest::newRow("negative") << u"-1"_s << 0;
    QTest::newRow("fraction") << u"2.5"_s << 0;
    QTest::newRow("too many") << u"99999"_s << 0;
    QTest::newRow("just too many") << u"1001"_s << 0;
    QTest::newRow("full-width digit") << u"\uFF13"_s << 0;
    QTest::newRow("one") << u"1"_s << 1;
    QTest::newRow("leading zero") << u"03"_s << 3;
    QTest::newRow("the most") << u"1000"_s << 1000;
}

void TestTargetHealth::threshold()
{
    QFETCH(QString, text);
    QFETCH(int, threshold);
    QCOMPARE(TargetHealth::alertThreshold(text), threshold);
}

// Three failures bring one alert, a fourth none, the next success one recovery; a new run of
// failures counts from one again.
void TestTargetHealth::alert_afterRunOfFailures_thenRecovery()
{
    errorMail(u"3"_s);
    const auto goOn = [] { return true; };
    m_health->record(visit(kA, false, 0), goOn);
    m_health->record(visit(kA, false, 5), goOn);
    QVERIFY(sent().isEmpty());
    m_health->record(visit(kA, false, 10), goOn);
    QCOMPARE(sent().size(), 1);
    QCOMPARE(sent()[0].subject, u"[KVS] 巡回エラー http://127.0.0.1/a"_s);
    QCOMPARE(sent()[0].body,
        u"対象: http://127.0.0.1/a\r\n理由: 接続できません\r\n最初の失敗: 2026/12/08 13:00:00\r\n連続失敗: 3回\r\n"_s);
    m_health->record(visit(kA, false, 15), goOn);
    QCOMPARE(sent().size(), 1);

    m_health->record(visit(kA, true, 80), goOn);
    QCOMPARE(sent().size(), 2);
    QCOMPARE(sent()[1].subject, u"[KVS] 巡回回復 http://127.0.0.1/a"_s);
    QCOMPARE(sent()[1].body,
        u"対象: http://127.0.0.1/a\r\n回復: 2026/12/08 14:20:00\r\n失敗していた期間: 1時間20分（4回連続、最初の失敗 "
        "2026/12/08 13:00:00）\r\n"_s);
    m_health->record(visit(kA, true, 85), goOn);
    QCOMPARE(sent().size(), 2);

    m_health->record(visit(kA, false, 90), goOn);
    m_health->record(visit(kA, false, 95), goOn);
    QCOMPARE(sent().size(), 2);
    m_health->record(visit(kA, false, 100), goOn);
    QCOMPARE(sent().size(), 3);
    QVERIFY(sent()[2].body.contains(u"最初の失敗: 2026/12/08 14:30:00"_s));
}

void TestTargetHealth::alert_targetsCountedApart()
{
    errorMail(u"2"_s);
    const auto goOn = [] { return true; };
    m_health->record(visit(kA, false, 0), goOn);
    m_health->record(visit(kB, false, 1), goOn);
    m_health->record(visit(kB, true, 2), goOn);
    m_health->record(visit(kB, false, 3), goOn);
    QVERIFY(sent().isEmpty());
    m_health->record(visit(kA, false, 4), goOn);
    QCOMPARE(sent().size(), 1);
    QCOMPARE(sent()[0].subject, u"[KVS] 巡回エラー "_s + kA);
    QCOMPARE(m_health->state(kB).saved.failures, 1);
}

void TestTargetHealth::alert_offSendsNothing()
{
    for (const QString &value : {u"0"_s, u"abc"_s, u"-1"_s, u"2.5"_s, u"99999"_s}) {
        errorMail(value);
        for (int i = 0; i < 5; ++i)
            m_health->record(visit(kA, false, i), [] { return true; });
        m_health->record(visit(kA, true, 6), [] { return true; });
    }
    QVERIFY(sent().isEmpty());
}

void TestTargetHealth::alert_flippingTarget_noStorm_data()
{
    QTest::addColumn<QString>("threshold");
    QTest::addColumn<int>("mails");
    // Each failed visit is a run of its own: one alert and one recovery for each, never more.
    QTest::newRow("1") << u"1"_s << 10;
    QTest::newRow("2") << u"2"_s << 0;
}

void TestTargetHealth::alert_flippingTarget_noStorm()
{
    QFETCH(QString, threshold);
    QFETCH(int, mails);
    errorMail(threshold);
    for (int i = 0; i < 10; ++i)
        m_health->record(visit(kA, i % 2 == 1, i), [] { return true; });
    QCOMPARE(sent().size(), mails);
    for (int i = 0; i < sent().size(); ++i)
        QVERIFY(sent()[i].subject.startsWith(i % 2 == 0 ? u"[KVS] 巡回エラー"_s : u"[KVS] 巡回回復"_s));
}

void TestTargetHealth::alert_mailDown_triedAgainAtNextVisit()
{
    errorMail(u"2"_s);
    const auto goOn = [] { return true; };
    m_sendFails = true;
    m_health->record(visit(kA, false, 0), goOn);
    m_health->record(visit(kA, false, 1), goOn);
    QCOMPARE(sent().size(), 1);
    m_sendFails = false;
    m_health->record(visit(kA, false, 2), goOn);
    QCOMPARE(sent().size(), 2);
    QVERIFY(sent()[1].body.contains(u"連続失敗: 3回"_s));
    m_health->record(visit(kA, false, 3), goOn);
    QCOMPARE(sent().size(), 2);

    // The recovery, too, waits for a server that takes it: at the next working visit, even when
    // a failure comes between, and it tells when the target came back.
    m_sendFails = true;
    m_health->record(visit(kA, true, 4), goOn);
    m_sendFails = false;
    m_health->record(visit(kA, false, 5), goOn);
    QCOMPARE(sent().size(), 3);
    m_health->record(visit(kA, true, 6), goOn);
    QCOMPARE(sent().size(), 4);
    QVERIFY(sent()[3].subject.startsWith(u"[KVS] 巡回回復"_s));
    QVERIFY2(sent()[3].body.contains(u"回復: 2026/12/08 13:04:00"_s), qPrintable(sent()[3].body));
    m_health->record(visit(kA, true, 7), goOn);
    QCOMPARE(sent().size(), 4);
}

// What a restart must not forget goes through the settings file: an alert that went out is not
// sent again, and the recovery still comes. Addresses keep every character.
void TestTargetHealth::restart_alertsGoOnFromWhereTheyWere()
{
    const QString odd = u"http://127.0.0.1/q?a=1|b=2"_s;
    m_list->item(5)->setText(odd);
    errorMail(u"2"_s);
    const auto goOn = [] { return true; };
    QVERIFY(!m_health->record(visit(kA, true, 0), goOn));
    QVERIFY(m_health->record(visit(kA, false, 1), goOn));
    m_health->record(visit(kA, false, 2), goOn);
    m_health->record(visit(odd, false, 3), goOn);
    QCOMPARE(sent().size(), 1);
    {
        clINI ini(m_dir->path());
        HealthStore::write(ini, m_health->saved());
        QVERIFY(ini.commit());
    }
    TargetHealth restarted(m_list.get(), [this] { return m_dir->path(); });
    {
        clINI ini(m_dir->path());
        restarted.restore(HealthStore::read(ini));
    }
    QCOMPARE(restarted.saved(), m_health->saved());
    QCOMPARE(restarted.saved().size(), 2);
    restarted.record(visit(kA, false, 4), goOn);
    QCOMPARE(sent().size(), 1);
    QVERIFY(restarted.record(visit(kA, true, 5), goOn));
    QCOMPARE(sent().size(), 2);
    QVERIFY(sent()[1].body.contains(u"3回連続、最初の失敗 2026/12/08 13:01:00"_s));
    restarted.record(visit(odd, false, 6), goOn);
    QCOMPARE(sent().size(), 3);
    QCOMPARE(sent()[2].subject, u"[KVS] 巡回エラー "_s + odd);

    // Nothing failing any more: the section is emptied rather than left claiming failures, and a
    // target taken off the list is not kept.
    restarted.record(visit(odd, true, 7), goOn);
    m_list->item(5)->setText(QString());
    QCOMPARE(restarted.saved().size(), 0);
    clINI ini(m_dir->path());
    HealthStore::write(ini, restarted.saved());
    QVERIFY(ini.commit());
    QVERIFY(HealthStore::read(ini).isEmpty());
}

// The desktop hears of an alert once per run of failures, even while its mail cannot go out and
// is tried again at every visit, and of the recovery once; with alerts off it hears of neither.
void TestTargetHealth::loginLost_onlyWhereAWorkingVisitShowedNone_data()
{
    // One letter per visit: n a page without a password field, p one with, x a failed load. The
    // outcome per visit: . works, L login required, x failed. ERRORMAIL is 1.
    QTest::addColumn<QString>("visits");
    QTest::addColumn<QString>("outcomes");
    QTest::addColumn<QStringList>("mails");
    QTest::addColumn<int>("desktop");
    const QString lost = u"[KVS] ログイン切れ "_s + kA;
    const QString back = u"[KVS] 巡回回復 "_s + kA;
    QTest::newRow("session runs out") << u"np"_s << u".L"_s << QStringList {lost} << 1;
    QTest::newRow("login page from the start") << u"pp"_s << u".."_s << QStringList {} << 0;
    QTest::newRow("logged in again") << u"nppn"_s << u".LL."_s << QStringList {lost, back} << 1;
    QTest::newRow("a failed load between") << u"nxp"_s << u".xL"_s << QStringList {u"[KVS] 巡回エラー "_s + kA} << 0;
}

void TestTargetHealth::loginLost_onlyWhereAWorkingVisitShowedNone()
{
    QFETCH(QString, visits);
    QFETCH(QString, outcomes);
    QFETCH(QStringList, mails);
    QFETCH(int, desktop);
    errorMail(u"1"_s);
    int told = 0;
    m_health->setTellDesktop([&told](const DesktopEvent &e) { told += e.kind == DesktopEvent::Kind::LoginLost; });
    QString seen;
    for (int i = 0; i < visits.size(); ++i) {
        Visit v = visit(kA, visits[i] != u'x', i);
        v.passwordField = visits[i] == u'p';
        v.loginRequired = v.works() && m_health->loginLost(kA, v.passwordField);
        m_health->record(v, [] { return true; });
        seen += v.loginRequired ? u'L' : v.works() ? u'.' : u'x';
        if (v.loginRequired)
            QCOMPARE(m_health->state(kA).lastOutcome, u"ログインが必要です"_s);
    }
    QCOMPARE(seen, outcomes);
    QStringList subjects;
    for (const Sent &m : sent())
        subjects.append(m.subject);
    QCOMPARE(subjects, mails);
    QCOMPARE(told, desktop);
}

void TestTargetHealth::desktop_toldOfEachAlertAndRecoveryOnce()
{
    QList<DesktopEvent> told;
    m_health->setTellDesktop([&told](const DesktopEvent &e) { told.append(e); });
    const auto goOn = [] { return true; };
    errorMail(u"0"_s);
    m_health->record(visit(kB, false, 0), goOn);
    m_health->record(visit(kB, false, 1), goOn);
    m_health->record(visit(kB, true, 2), goOn);
    QVERIFY(told.isEmpty());

    errorMail(u"2"_s);
    m_sendFails = true;
    m_health->record(visit(kA, false, 0), goOn);
    QVERIFY(told.isEmpty());
    m_health->record(visit(kA, false, 1), goOn);
    m_health->record(visit(kA, false, 2), goOn);
    QCOMPARE(sent().size(), 2);
    QCOMPARE(told.size(), 1);
    QCOMPARE(told[0].kind, DesktopEvent::Kind::Alert);
    QCOMPARE(told[0].address, kA);
    QCOMPARE(told[0].lines, QStringList({u"接続できません"_s, u"2回連続で失敗（最初の失敗 13:00）"_s}));
    m_health->record(visit(kA, true, 62), goOn);
    QCOMPARE(told.size(), 2);
    QCOMPARE(told[1].kind, DesktopEvent::Kind::Recovery);
    QCOMPARE(told[1].lines, QStringList({u"回復しました（失敗していた期間: 1時間2分、3回連続）"_s}));
    m_health->record(visit(kA, true, 63), goOn);
    QCOMPARE(told.size(), 2);

    // After a restart whose alert had gone out, the recovery is still told.
    m_sendFails = false;
    m_health->record(visit(kB, false, 10), goOn);
    m_health->record(visit(kB, false, 11), goOn);
    QCOMPARE(told.size(), 3);
    const QList<TargetHealth::Saved> saved = m_health->saved();
    TargetHealth again(m_list.get(), [folder = m_dir->path()] { return folder; });
    again.restore(saved);
    again.setTellDesktop([&told](const DesktopEvent &e) { told.append(e); });
    again.record(visit(kB, false, 12), goOn);
    QCOMPARE(told.size(), 3);
    again.record(visit(kB, true, 13), goOn);
    QCOMPARE(told.size(), 4);
    QCOMPARE(told[3].kind, DesktopEvent::Kind::Recovery);
    QCOMPARE(told[3].address, kB);
}

void TestTargetHealth::alert_popLoginFirstWhenAsked()
{
    errorMail(u"1"_s, u"1"_s);
    m_health->record(visit(kA, false, 0), [] { return true; });
    QCOMPARE(m_pop, QStringList {u"STAT"_s});
    QCOMPARE(sent().size(), 1);
}

void TestTargetHealth::rows_showStateWithoutAClick()
{
    const auto goOn = [] { return true; };
    QCOMPARE(m_list->item(3)->toolTip(), QString());
    QVERIFY(!m_list->item(3)->data(Qt::ForegroundRole).isValid());

    m_health->record(visit(kA, true, 3), goOn);
    for (int row : {3, 9}) {
        QCOMPARE(m_list->item(row)->toolTip(), u"最終巡回 12/08 13:03 正常 125行 新着2件"_s);
        QCOMPARE(m_list->item(row)->foreground().color(), QColor(0, 128, 0));
    }
    m_health->record(visit(kA, false, 55), goOn);
    QCOMPARE(m_list->item(3)->toolTip(), u"12/08 13:55 接続できません（1回目）"_s);
    m_health->record(visit(kA, false, 59, LoadResult::Failure::Certificate), goOn);
    m_health->record(visit(kA, false, 63), goOn);
    QCOMPARE(m_list->item(9)->toolTip(), u"12/08 14:03 接続できません（3回連続、初回 13:55）"_s);
    QCOMPARE(m_list->item(9)->foreground().color(), QColor(200, 0, 0));
    // The other target and the empty rows show nothing.
    QCOMPARE(m_list->item(7)->toolTip(), QString());
    QCOMPARE(m_list->item(0)->toolTip(), QString());

    // An answer with an error status is a failure too, though its page is examined.
    Visit notFound = visit(kB, true, 70);
    notFound.load.httpStatus = 404;
    m_health->record(notFound, goOn);
    QCOMPARE(m_list->item(7)->toolTip(), u"12/08 14:10 ページが見つかりません（HTTP 404）（1回目）"_s);
}

void TestTargetHealth::rows_editedAddress_showsItsOwnState()
{
    m_health->record(visit(kA, false, 0), [] { return true; });
    m_list->item(3)->setText(u"http://127.0.0.1/new"_s);
    QCOMPARE(m_list->item(3)->toolTip(), QString());
    QVERIFY(!m_list->item(3)->data(Qt::ForegroundRole).isValid());
    m_list->item(7)->setText(kA);
    QCOMPARE(m_list->item(7)->toolTip(), u"12/08 13:00 接続できません（1回目）"_s);
    // Nothing of it reaches the rows' text, which is what is saved.
    QCOMPARE(m_list->item(7)->text(), kA);
}

void TestTargetHealth::outcomeText_data()
{
    using F = LoadResult::Failure;
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("page") << int(F::None) << 200 << u"正常"_s;
    QTest::newRow("403") << int(F::None) << 403 << u"アクセスが拒否されました（HTTP 403）"_s;
    QTest::newRow("404") << int(F::None) << 404 << u"ページが見つかりません（HTTP 404）"_s;
    QTest::newRow("429") << int(F::None) << 429 << u"アクセスが多すぎると断られました（HTTP 429）"_s;
    QTest::newRow("500") << int(F::None) << 500 << u"サーバーの障害です（HTTP 500）"_s;
    QTest::newRow("other 4xx") << int(F::None) << 418 << u"HTTPエラー 418"_s;
    QTest::newRow("name") << int(F::NameNotResolved) << 0 << u"サーバー名が見つかりません"_s;
    QTest::newRow("refused or reset") << int(F::ConnectionFailed) << 0 << u"接続できません"_s;
    QTest::newRow("certificate") << int(F::Certificate) << 0 << u"TLS証明書が拒否されました"_s;
    QTest::newRow("no answer") << int(F::TimedOut) << 0 << u"応答がありません"_s;
    QTest::newRow("renderer") << int(F::RendererEnded) << 0 << u"ページの表示処理が終了しました"_s;
    QTest::newRow("refused address") << int(F::Refused) << 0 << u"読み込めないアドレスです"_s;
}

void TestTargetHealth::outcomeText()
{
    QFETCH(int, failure);
    QFETCH(int, status);
    QFETCH(QString, text);
    LoadResult r;
    r.failure = LoadResult::Failure(failure);
    r.httpStatus = status;
    QCOMPARE(Visit::outcomeText(r), text);
}

void TestTargetHealth::logLine_oneLineNoPassword()
{
    Visit v = visit(u"https://user:secret@127.0.0.1/a\nforged line"_s, true, 3);
    v.mail = Visit::Mail::Failed;
    v.mailFailure = u"認証に失敗しました。 535 5.7.8\r\nmore"_s;
    const QString line = v.logLine();
    QCOMPARE(line,
        u"2026-12-08T13:03:00 target https://user:****@127.0.0.1/a forged line [正常] lines=125 new=2 "
        "mail=failed(認証に失敗しました。 535 5.7.8  more)"_s);
    v.target = false;
    v.load.failure = LoadResult::Failure::TimedOut;
    v.mail = Visit::Mail::None;
    QVERIFY(v.logLine().contains(u" link https://user:****@"_s));
    QVERIFY(v.logLine().endsWith(u"[応答がありません] lines=125 new=2 mail=none"_s));
}

// What the journal files each visit under: only failures reach "journalctl -p warning".
void TestTargetHealth::logLine_priority_data()
{
    using F = LoadResult::Failure;
    using M = Visit::Mail;
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("mail");
    QTest::addColumn<QString>("pop");
    QTest::addColumn<bool>("interrupted");
    QTest::addColumn<int>("priority");
    QTest::addColumn<QString>("ending");

    QTest::newRow("working, mail sent") << int(F::None) << 200 << int(M::Sent) << QString() << false << 6
                                        << u"[正常] lines=125 new=2 mail=sent"_s;
    QTest::newRow("HTTP 404") << int(F::None) << 404 << int(M::None) << QString() << false << 4
                              << u"[ページが見つかりません（HTTP 404）] lines=125 new=2 mail=none"_s;
    QTest::newRow("no answer") << int(F::TimedOut) << 0 << int(M::None) << QString() << false << 4
                               << u"[応答がありません] lines=125 new=2 mail=none"_s;
    QTest::newRow("working, mail failed") << int(F::None) << 200 << int(M::Failed) << QString() << false << 4
                                          << u"[正常] lines=125 new=2 mail=failed(421 busy)"_s;
    QTest::newRow("working, POP login failed") << int(F::None) << 200 << int(M::Sent) << u"-ERR"_s << false << 4
                                               << u"[正常] lines=125 new=2 mail=sent pop=failed(-ERR)"_s;
    QTest::newRow("cut short, its mail taken")
        << int(F::None) << 200 << int(M::Sent) << QString() << true << 5 << u"[中断] lines=125 new=2 mail=sent"_s;
    QTest::newRow("cut short during its mail") << int(F::None) << 200 << int(M::Failed) << QString() << true << 5
                                               << u"[中断] lines=125 new=2 mail=failed(421 busy)"_s;
    QTest::newRow("cut short while loading")
        << int(F::TimedOut) << 0 << int(M::None) << QString() << true << 5 << u"[中断] lines=125 new=2 mail=none"_s;
}

void TestTargetHealth::logLine_priority()
{
    QFETCH(int, failure);
    QFETCH(int, status);
    QFETCH(int, mail);
    QFETCH(QString, pop);
    QFETCH(bool, interrupted);
    QFETCH(int, priority);
    QFETCH(QString, ending);
    Visit v = visit(kA, true, 3);
    v.load.failure = LoadResult::Failure(failure);
    v.load.httpStatus = status;
    v.mail = Visit::Mail(mail);
    v.mailFailure = v.mail == Visit::Mail::Failed ? u"421 busy"_s : QString();
    v.popFailure = pop;
    v.interrupted = interrupted;
    QCOMPARE(int(v.priority()), priority);
    QCOMPARE(v.logLine(), u"2026-12-08T13:03:00 target "_s + kA + u' ' + ending);
}

// What a visit cost comes last, and only what is known of it.
void TestTargetHealth::logLine_cost_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("resident");
    QTest::addColumn<QString>("ending");
    QTest::newRow("nothing known") << qint64(-1) << qint64(-1) << qint64(-1) << u"mail=sent"_s;
    QTest::newRow("all of it") << qint64(1234) << qint64(56789) << qint64(123) * 1048576
                               << u"mail=sent ms=1234 bytes=56789 rss=123M"_s;
    QTest::newRow("no document: no bytes")
        << qint64(16020) << qint64(-1) << qint64(300) * 1048576 << u"mail=sent ms=16020 rss=300M"_s;
    QTest::newRow("a local file: no bytes on the network")
        << qint64(3) << qint64(0) << qint64(80) * 1048576 << u"mail=sent ms=3 bytes=0 rss=80M"_s;
    QTest::newRow("memory to the nearest MiB")
        << qint64(0) << qint64(10) << qint64(1572864) << u"mail=sent ms=0 bytes=10 rss=2M"_s;
}

void TestTargetHealth::logLine_cost()
{
    QFETCH(qint64, ms);
    QFETCH(qint64, bytes);
    QFETCH(qint64, resident);
    QFETCH(QString, ending);
    Visit v = visit(kA, true, 3);
    v.mail = Visit::Mail::Sent;
    v.cost = {ms, bytes, resident};
    QCOMPARE(v.logLine(), u"2026-12-08T13:03:00 target "_s + kA + u" [正常] lines=125 new=2 "_s + ending);
}

QTEST_MAIN(TestTargetHealth)
#include "tst_targethealth.moc"
