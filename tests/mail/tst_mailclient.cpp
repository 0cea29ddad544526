#include "MailDecode.h"
#include "mail/MailClient.h"
#include "mail/MailClientTesting.h"
#include "mail/MailServer.h"
#include "mail/Module1.h"
#include "mail/Module1Testing.h"
#include "settings/SettingKeys.h"
#include "settings/clINI.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QUuid>
#include <atomic>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

// An SMTP server scripted on the test's own event loop: 250 to every command and 354 to DATA.
// Once the message is in, its verdict "250 taken" comes after verdictMs (never when negative);
// QUIT is then answered, left unanswered, or the line is closed.
struct ScriptedSmtp
{
    enum class Goodbye { Answer, Silent, Close };
    int verdictMs = 0;
    Goodbye goodbye = Goodbye::Answer;
    bool messageIn = false;
    QElapsedTimer sinceMessage {};

    void serve(QTcpServer &server)
    {
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            QTcpSocket *s = server.nextPendingConnection();
            auto data = std::make_shared<bool>(false);
            s->write("220 ready\r\n");
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, data] {
                while (*data ? s->bytesAvailable() > 0 : s->canReadLine()) {
                    if (*data) {
                        if (!s->readAll().endsWith("\r\n.\r\n"))
                            continue;
                        *data = false;
                        messageIn = true;
                        sinceMessage.start();
                        if (verdictMs >= 0)
                            QTimer::singleShot(verdictMs, s, [this, s] {
                                s->write("250 taken\r\n");
                                if (goodbye == Goodbye::Close)
                                    s->disconnectFromHost();
                            });
                        continue;
                    }
                    const QByteArray verb = s->readLine().left(4).toUpper();
                    if (verb == "DATA") {
                        *data = true;
                        s->write("354 go\r\n");
                    } else if (verb == "QUIT") {
                        if (goodbye == Goodbye::Answer)
                            s->write("221 bye\r\n");
                    } else {
                        s->write("250 ok\r\n");
                    }
                }
            });
        });
    }
};

} // namespace

// Runs against the servers that tests/mail/servers/start brings up on 127.0.0.1.
class TestMailClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void send_storedExactly_data();
    void send_storedExactly();
    void send_twoRecipients_eachGetsRcpt();
    void smtpSend_toWithTrailingSemicolonAndSpaces();
    void send_tls_data();
    void send_tls();
    void send_fault_data();
    void send_fault();
    void send_silentServer_timesOut();
    void cancel_endsTransferAtOnce_data();
    void cancel_endsTransferAtOnce();
    void cancel_afterWholeMessage_waitsForVerdict_data();
    void cancel_afterWholeMessage_waitsForVerdict();
    void goodbye_neverWaitedFor_data();
    void goodbye_neverWaitedFor();
    void badServerSetting_passwordNeverShown_data();
    void badServerSetting_passwordNeverShown();
    void pop_data();
    void pop();

private:
    QString server(int offset) const { return u"127.0.0.1:%1"_s.arg(m_base + offset); }
    // Rows name the servers by role; the port base comes from the fixture.
    QString withPorts(QString text) const
    {
        const std::pair<const char16_t *, int> roles[] = {{u"{plain}", 25}, {u"{drop}", 26}, {u"{starttls}", 587},
            {u"{smtps}", 465}, {u"{pop}", 110}, {u"{pops}", 995}, {u"{closed}", 1}};
        for (const auto &[name, offset] : roles) {
            text.replace(QString::fromUtf16(name), QString::number(m_base + offset));
        }
        return text;
    }
    static QString unique(const QString &tag)
    {
        return tag + u'-' + QUuid::createUuid().toString(QUuid::Id128).left(12) + u"@example.jp"_s;
    }
    // The stored message whose envelope names the address, or an empty array.
    QByteArray stored(const QString &address) const;

    QString m_run;
    int m_base = 0;
};

void TestMailClient::initTestCase()
{
    m_run = qEnvironmentVariable("KORVANI_MAIL_RUN");
    m_base = qEnvironmentVariableIntValue("KORVANI_MAIL_PORT_BASE");
    QVERIFY2(!m_run.isEmpty() && m_base > 0, "run through ctest: the servers are a fixture");
    QVERIFY(QFile::exists(m_run + u"/cert.pem"_s));
}

void TestMailClient::init()
{
    mail::testing::setCaFile(m_run + u"/cert.pem"_s);
    mail::testing::setTimeouts(5000, 30000);
}

void TestMailClient::cleanup()
{
    mail::testing::reset();
    Module1::testing::reset();
}

QByteArray TestMailClient::stored(const QString &address) const
{
    const QByteArray needle = address.toUtf8();
    for (const QString &sub : {u"new"_s, u"cur"_s}) {
        QDir dir(m_run + u"/Maildir/"_s + sub);
        for (const QString &name : dir.entryList(QDir::Files)) {
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly)) {
                continue;
            }
            // The server's two envelope lines come first.
            const QByteArray head = f.readLine() + f.readLine();
            if (head.contains(needle)) {
                return head + f.readAll();
            }
        }
    }
    return {};
}

void TestMailClient::send_storedExactly_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expectedSubject");

    const QString jp = u"巡回結果：新着３件（テスト）"_s;
    QTest::newRow("japanese") << jp << u"一行目です\n二行目：ｶﾀｶﾅ ① ～\n"_s << jp;
    QTest::newRow("300 japanese subject") << QString(300, QChar(0x8a9e)) << u"本文"_s << QString(300, QChar(0x8a9e));
    QTest::newRow("subject with CR LF and Bcc")
        << u"タイトル\r\nBcc: victim@example.jp"_s << u"本文"_s << u"タイトルBcc: victim@example.jp"_s;
    QTest::newRow("line of a single dot") << u"dot"_s << u"前の行\n.\n..\n後の行"_s << u"dot"_s;
    QTest::newRow("1 MB body") << u"big"_s << QString(u"0123456789abcdef日本語の行\n"_s).repeated(40000) << u"big"_s;
    QTest::newRow("empty body") << u"empty"_s << QString() << u"empty"_s;
}

void TestMailClient::send_storedExactly()
{
    QFETCH(QString, subject);
    QFETCH(QString, body);
    const QString from = unique(u"from"_s);
    const QString to = unique(u"to"_s);

    QCOMPARE(mail::SendMail(server(25), to, from, subject, body, QString()), QString());

    const QByteArray message = stored(to);
    QVERIFY(!message.isEmpty());
    const auto parsed = maildecode::parse(message);
    QCOMPARE(parsed.header("X-Envelope-From"), from.toUtf8());
    QCOMPARE(parsed.header("X-Envelope-To"), to.toUtf8());
    QCOMPARE(parsed.header("From"), from.toUtf8());
    QCOMPARE(parsed.header("To"), to.toUtf8());
    QCOMPARE(parsed.count("Bcc"), 0);
    QCOMPARE(parsed.count("Subject"), 1);
    QTEST(maildecode::decodeWords(parsed.header("Subject")), "expectedSubject");
    QString expectedBody = body;
    expectedBody.replace(u"\n"_s, u"\r\n"_s);
    QCOMPARE(maildecode::decodeBody(parsed.body), expectedBody);
    QVERIFY(!parsed.header("Date").isEmpty());
    QVERIFY(parsed.header("Message-ID").startsWith('<'));
}

void TestMailClient::send_twoRecipients_eachGetsRcpt()
{
    const QString a = unique(u"a"_s);
    const QString b = unique(u"b"_s);
    QCOMPARE(mail::SendMail(server(25), u"  "_s + a + u"\t\t "_s + b + u" \t"_s, unique(u"from"_s), u"two"_s,
                 u"二人へ"_s, QString()),
        QString());
    const QByteArray message = stored(a);
    QCOMPARE(message, stored(b));
    const auto parsed = maildecode::parse(message);
    QCOMPARE(parsed.header("X-Envelope-To"), (a + u", "_s + b).toUtf8());
    QCOMPARE(parsed.header("To"), (a + u", "_s + b).toUtf8());
}

void TestMailClient::smtpSend_toWithTrailingSemicolonAndSpaces()
{
    QTemporaryDir dir;
    {
        clINI ini(dir.path());
        ini.SaveSetting(Keys::SmtpServer, server(25));
        ini.SaveSetting(Keys::From, unique(u"from"_s));
        ini.SaveSetting(Keys::To, unique(u"x"_s) + u"; "_s + unique(u"y"_s) + u" ;"_s);
        QVERIFY(ini.commit());
    }
    const QStringList to = clINI(dir.path()).GetSetting(Keys::To).split(u';');
    Module1::testing::setSettingsFolder(dir.path());

    QCOMPARE(Module1::SmtpSend(u"本文"_s, u"件名"_s), QString());
    const auto parsed = maildecode::parse(stored(to[0].trimmed()));
    QCOMPARE(parsed.header("X-Envelope-To"), (to[0].trimmed() + u", "_s + to[1].trimmed()).toUtf8());
    QCOMPARE(maildecode::decodeWords(parsed.header("Subject")), u"件名"_s);
}

void TestMailClient::send_tls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("withCa");
    QTest::addColumn<QString>("answerStart");

    const QString auth = u"korvani:pa%3Ass%20w%C3%B6rd@"_s;
    QTest::newRow("STARTTLS with AUTH") << u"smtp://"_s + auth + u"localhost:{starttls}"_s << true << QString();
    QTest::newRow("STARTTLS with AUTH, non-loopback name")
        << u"smtp://"_s + auth + u"mail.korvani.test:{starttls}"_s << true << QString();
    QTest::newRow("STARTTLS without AUTH") << u"127.0.0.1:{starttls}"_s << true << QString();
    QTest::newRow("wrong password") << u"smtp://korvani:wrong@localhost:{starttls}"_s << true
                                    << u"認証に失敗しました。 535"_s;
    QTest::newRow("certificate not trusted")
        << u"smtp://"_s + auth + u"localhost:{starttls}"_s << false << u"TLSの接続に失敗しました。"_s;
    QTest::newRow("implicit TLS") << u"smtps://"_s + auth + u"localhost:{smtps}"_s << true << QString();
    QTest::newRow("password to non-loopback plain server")
        << u"smtp://"_s + auth + u"mail.korvani.test:{plain}"_s << true
        << u"サーバーがTLSに対応していないため、パスワードを送りませんでした。"_s;
    QTest::newRow("password to loopback plain server")
        << u"smtp://"_s + auth + u"127.0.0.1:{plain}"_s << true << QString();
}

void TestMailClient::send_tls()
{
    QFETCH(QString, url);
    QFETCH(bool, withCa);
    QFETCH(QString, answerStart);
    url = withPorts(url);
    if (!withCa) {
        mail::testing::setCaFile(QString());
    }
    mail::testing::setResolve(
        {u"mail.korvani.test:%1:127.0.0.1"_s.arg(m_base + 587), u"mail.korvani.test:%1:127.0.0.1"_s.arg(m_base + 25)});
    const QString to = unique(u"tls"_s);

    const QString answer = mail::SendMail(url, to, unique(u"from"_s), u"暗号化"_s, u"本文"_s, QString());

    if (answerStart.isEmpty()) {
        QCOMPARE(answer, QString());
        QCOMPARE(maildecode::decodeBody(maildecode::parse(stored(to)).body), u"本文"_s);
    } else {
        QVERIFY2(answer.startsWith(answerStart), qPrintable(answer));
        QVERIFY(stored(to).isEmpty());
    }
}

void TestMailClient::send_fault_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("answer");

    const QString ok = u"{addr}"_s;
    QTest::newRow("refused port") << u"127.0.0.1:{closed}"_s << ok << ok << u"サーバーに接続できませんでした。"_s;
    QTest::newRow("unresolvable host") << u"nonexistent.invalid"_s << ok << ok
                                       << u"サーバー名が見つかりませんでした。"_s;
    QTest::newRow("sender rejected")
        << u"127.0.0.1:{plain}"_s << u"reject-{addr}"_s << ok
        << u"送信者アドレスがサーバーに拒否されました。 553 5.7.1 Sender address rejected"_s;
    QTest::newRow("one recipient rejected")
        << u"127.0.0.1:{plain}"_s << ok << u"{addr}\treject-one@example.jp"_s
        << u"宛先アドレスがサーバーに拒否されました。 550 5.1.1 <reject-one@example.jp>: Recipient address rejected"_s;
    QTest::newRow("all recipients rejected")
        << u"127.0.0.1:{plain}"_s << ok << u"reject-a@example.jp\treject-b@example.jp"_s
        << u"宛先アドレスがサーバーに拒否されました。 550 5.1.1 <reject-a@example.jp>: Recipient address rejected"_s;
    QTest::newRow("dropped in DATA") << u"127.0.0.1:{drop}"_s << ok << ok << u"本文の送信中に接続が切れました。"_s;
    QTest::newRow("empty TO") << u"127.0.0.1:{plain}"_s << ok << QString() << u"宛先アドレスが設定されていません。"_s;
    QTest::newRow("TO of separators only")
        << u"127.0.0.1:{plain}"_s << ok << u" \t \t"_s << u"宛先アドレスが設定されていません。"_s;
    QTest::newRow("recipient with inner space") << u"127.0.0.1:{plain}"_s << ok << u"{addr}\tbad address@example.jp"_s
                                                << u"宛先アドレスが正しくありません。 bad address@example.jp"_s;
    QTest::newRow("recipient with CR LF") << u"127.0.0.1:{plain}"_s << ok << u"{addr}\r\nRCPT TO:<x@example.jp>"_s
                                          << u"宛先アドレスが正しくありません。 "_s;
    QTest::newRow("sender without at") << u"127.0.0.1:{plain}"_s << u"nobody"_s << ok
                                       << u"送信者アドレスが正しくありません。 nobody"_s;
    QTest::newRow("sender with LF") << u"127.0.0.1:{plain}"_s << u"a@x.jp\nb"_s << ok
                                    << u"送信者アドレスが正しくありません。 a@x.jpb"_s;
    QTest::newRow("empty server") << QString() << ok << ok << u"SMTPサーバーが設定されていません。"_s;
    QTest::newRow("bad server") << u"smtp://host:99999"_s << ok << ok
                                << u"SMTPサーバーの指定が正しくありません。 smtp://host:99999"_s;
}

void TestMailClient::send_fault()
{
    QFETCH(QString, host);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, answer);
    const QString address = unique(u"fault"_s);
    host = withPorts(host);
    from.replace(u"{addr}"_s, address);
    to.replace(u"{addr}"_s, address);

    QElapsedTimer timer;
    timer.start();
    const QString result = mail::SendMail(host, to, from, u"件名"_s, u"本文"_s, QString());

    QVERIFY2(result.startsWith(answer), qPrintable(result));
    QVERIFY(timer.elapsed() < 10000);
    QVERIFY(stored(address).isEmpty());
}

void TestMailClient::send_silentServer_timesOut()
{
    // Listening without ever accepting: the kernel completes the handshake, nobody speaks.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    mail::testing::setTimeouts(1000, 1500);

    QElapsedTimer timer;
    timer.start();
    const QString result = mail::SendMail(
        u"127.0.0.1:%1"_s.arg(silent.serverPort()), u"a@example.jp"_s, u"b@example.jp"_s, u"s"_s, u"b"_s, QString());
    QCOMPARE(result, u"サーバーの応答が時間切れになりました。"_s);
    QVERIFY(timer.elapsed() >= 900);
    QVERIFY(timer.elapsed() < 5000);

    const QVariant pop
        = mail::RcvMail(u"127.0.0.1:%1"_s.arg(silent.serverPort()), u"u"_s, u"p"_s, u"STAT"_s, QString());
    QCOMPARE(pop.toString(), u"サーバーの応答が時間切れになりました。"_s);
}

void TestMailClient::pop_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("failure");

    QTest::newRow("STAT with STLS") << u"127.0.0.1:{pop}"_s << u"pop-secret"_s << u"STAT"_s << QString();
    QTest::newRow("pop3s") << u"pop3s://localhost:{pops}"_s << u"pop-secret"_s << u"stat"_s << QString();
    QTest::newRow("wrong password") << u"pop3://127.0.0.1:{pop}"_s << u"wrong"_s << u"STAT"_s
                                    << u"認証に失敗しました。 -ERR"_s;
    QTest::newRow("unsupported command") << u"127.0.0.1:{pop}"_s << u"pop-secret"_s << u"LIST"_s
                                         << u"このPOPコマンドには対応していません。 LIST"_s;
    QTest::newRow("refused port") << u"127.0.0.1:{closed}"_s << u"pop-secret"_s << u"STAT"_s
                                  << u"サーバーに接続できませんでした。"_s;
}

void TestMailClient::pop()
{
    QFETCH(QString, url);
    QFETCH(QString, password);
    QFETCH(QString, command);
    QFETCH(QString, failure);
    url = withPorts(url);
    const QVariant result = mail::RcvMail(url, u"korvani"_s, password, command, QDir::tempPath());
    if (failure.isEmpty()) {
        QCOMPARE(result.metaType().id(), QMetaType::QStringList);
        const QStringList values = result.toStringList();
        QCOMPARE(values.size(), 2);
        bool countOk = false, sizeOk = false;
        values[0].toInt(&countOk);
        values[1].toLongLong(&sizeOk);
        QVERIFY(countOk && sizeOk);
    } else {
        QCOMPARE(result.metaType().id(), QMetaType::QString);
        QVERIFY2(result.toString().startsWith(failure), qPrintable(result.toString()));
    }
}

void TestMailClient::cancel_endsTransferAtOnce_data()
{
    QTest::addColumn<bool>("pop");
    QTest::addColumn<bool>("secure");
    QTest::newRow("smtp") << false << false;
    QTest::newRow("smtps") << false << true;
    QTest::newRow("pop3") << true << false;
}

// A server that takes the connection and never speaks: a cancel from another thread ends the
// transfer long before any time-out, and the answer says why.
void TestMailClient::cancel_endsTransferAtOnce()
{
    QFETCH(bool, pop);
    QFETCH(bool, secure);
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    mail::testing::setTimeouts(20000, 60000);
    const QString host = u"127.0.0.1:%1"_s.arg(silent.serverPort());
    mail::TransferControl control;
    std::atomic<bool> done {false};
    QString answer;
    std::thread worker([&] {
        if (pop)
            answer = mail::RcvMail(host, u"u"_s, u"p"_s, u"STAT"_s, QString(), &control).toString();
        else
            answer = mail::SendMail((secure ? u"smtps://"_s : QString()) + host, u"a@example.jp"_s, u"b@example.jp"_s,
                u"s"_s, u"b"_s, QString(), &control);
        done = true;
    });
    QTest::qWait(300);
    QVERIFY(!done);
    control.cancel();
    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    worker.join();
    QCOMPARE(answer, mail::cancelledText());

    // Cancelled before it starts: it never connects.
    mail::TransferControl early;
    early.cancel();
    QCOMPARE(mail::SendMail(host, u"a@example.jp"_s, u"b@example.jp"_s, u"s"_s, u"b"_s, QString(), &early),
        mail::cancelledText());
}

void TestMailClient::cancel_afterWholeMessage_waitsForVerdict_data()
{
    QTest::addColumn<int>("verdictMs");
    QTest::addColumn<QString>("answer");
    QTest::newRow("taken in time") << 300 << QString();
    QTest::newRow("no verdict") << -1 << mail::cancelledText();
}

// Cancelled once the whole message is out: the server may take it any moment, and a mail taken
// but counted as failed would be sent again. A verdict that comes soon counts; silence does not.
void TestMailClient::cancel_afterWholeMessage_waitsForVerdict()
{
    QFETCH(int, verdictMs);
    QFETCH(QString, answer);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    ScriptedSmtp script {.verdictMs = verdictMs};
    script.serve(server);
    bool &messageIn = script.messageIn;
    mail::testing::setTimeouts(20000, 60000);
    mail::TransferControl control;
    std::atomic<bool> done {false};
    QString result = u"unset"_s;
    std::thread worker([&] {
        result = mail::SendMail(u"127.0.0.1:%1"_s.arg(server.serverPort()), u"a@example.jp"_s, u"b@example.jp"_s,
            u"s"_s, u"b"_s, QString(), &control);
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(messageIn, 5000);
    control.cancel();
    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    worker.join();
    QCOMPARE(result, answer);
}

void TestMailClient::goodbye_neverWaitedFor_data()
{
    QTest::addColumn<int>("goodbye");
    QTest::newRow("QUIT never answered") << int(ScriptedSmtp::Goodbye::Silent);
    QTest::newRow("line closed after the verdict") << int(ScriptedSmtp::Goodbye::Close);
    QTest::newRow("QUIT answered") << int(ScriptedSmtp::Goodbye::Answer);
}

// The message counts as sent at the server's verdict, which the control hears at once; the
// goodbye after it gets at most a couple of seconds, not curl's two minutes.
void TestMailClient::goodbye_neverWaitedFor()
{
    QFETCH(int, goodbye);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    ScriptedSmtp script {.verdictMs = 0, .goodbye = ScriptedSmtp::Goodbye(goodbye)};
    script.serve(server);
    mail::testing::setTimeouts(20000, 60000);
    mail::TransferControl control;
    std::atomic<qint64> verdictAfterMs {-1};
    control.onVerdict([&] { verdictAfterMs = script.sinceMessage.elapsed(); });
    std::atomic<bool> done {false};
    QString result = u"unset"_s;
    QElapsedTimer took;
    took.start();
    std::thread worker([&] {
        result = mail::SendMail(u"127.0.0.1:%1"_s.arg(server.serverPort()), u"a@example.jp"_s, u"b@example.jp"_s,
            u"s"_s, u"b"_s, QString(), &control);
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    worker.join();
    QCOMPARE(result, QString());
    QCOMPARE(control.verdict(), std::optional<QVariant>(QString()));
    QVERIFY2(verdictAfterMs >= 0 && verdictAfterMs < 500, qPrintable(QString::number(verdictAfterMs)));
    QVERIFY2(took.elapsed() < mail::kGoodbyeMs + 1500, qPrintable(QString::number(took.elapsed())));
}

// A setting that does not parse is named in the failure text, and only its masked form shows.
void TestMailClient::badServerSetting_passwordNeverShown_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("pop");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("masked");

    QTest::newRow("bad port") << u"smtps://user:secret@host:587x"_s << false << u"secret"_s
                              << u"smtps://user:****@host:587x"_s;
    QTest::newRow("POP, slash and at sign")
        << u"pop3s://u:a/b@c@pop.example.jp:99999"_s << true << u"a/b@c"_s << u"pop3s://u:****@pop.example.jp:99999"_s;
}

void TestMailClient::badServerSetting_passwordNeverShown()
{
    QFETCH(QString, setting);
    QFETCH(bool, pop);
    QFETCH(QString, password);
    QFETCH(QString, masked);
    QVERIFY(!mail::parseMailServer(setting, pop ? mail::Protocol::Pop3 : mail::Protocol::Smtp));
    const QString text = pop ? mail::RcvMail(setting, u"a"_s, u"b"_s, u"STAT"_s, QString()).toString()
                             : mail::SendMail(setting, u"a@example.jp"_s, u"b@example.jp"_s, u"s"_s, u"b"_s, QString());
    const QString sentence
        = pop ? u"POPサーバーの指定が正しくありません。 "_s : u"SMTPサーバーの指定が正しくありません。 "_s;
    QCOMPARE(text, sentence + masked);
    QVERIFY(password.isEmpty() || !text.contains(password));
}

QTEST_GUILESS_MAIN(TestMailClient)
#include "tst_mailclient.moc"
