#include "MailDecode.h"
#include "mail/MailMessage.h"
#include "mail/MailServer.h"
#include "mail/Redact.h"
#include "settings/ServerSetting.h"

#include <QTest>
#include <QTimeZone>

using namespace Qt::Literals::StringLiterals;
using namespace mail;

class TestMailMessage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseServer_data();
    void parseServer();
    void loopback_data();
    void loopback();
    void splitRecipients_data();
    void splitRecipients();
    void usableAddress_data();
    void usableAddress();
    void subject_data();
    void subject();
    void loneSurrogates_replaced_data();
    void loneSurrogates_replaced();
    void body_data();
    void body();
    void compose_headerInjection_staysInSubject();
    void compose_manyRecipients_foldedTo();
    void password_foundMaskedAndNeverHandedOut_data();
    void password_foundMaskedAndNeverHandedOut();
};

void TestMailMessage::parseServer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("pop");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    QTest::newRow("bare host") << u"mail.example.jp"_s << false << true << false << u"mail.example.jp"_s << 25
                               << QString() << QString();
    QTest::newRow("host:port") << u" mail.example.jp:587 "_s << false << true << false << u"mail.example.jp"_s << 587
                               << QString() << QString();
    QTest::newRow("smtps default") << u"SMTPS://mx"_s << false << true << true << u"mx"_s << 465 << QString()
                                   << QString();
    QTest::newRow("user and escaped password") << u"smtp://me%40isp.jp:p%3Aw%20d@mx:2525/"_s << false << true << false
                                               << u"mx"_s << 2525 << u"me@isp.jp"_s << u"p:w d"_s;
    QTest::newRow("slash and at signs in the password")
        << u"smtp://kvn:pa/ss@p@ss@mail.example.jp:587"_s << false << true << false << u"mail.example.jp"_s << 587
        << u"kvn"_s << u"pa/ss@p@ss"_s;
    QTest::newRow("percent-encoded letter and a space in the password")
        << u"smtp://kvn:p%41ss w@mx"_s << false << true << false << u"mx"_s << 25 << u"kvn"_s << u"pAss w"_s;
    QTest::newRow("slash in a POP password, no scheme")
        << u"u:pa/ss@pop.example.jp"_s << true << true << false << u"pop.example.jp"_s << 110 << u"u"_s << u"pa/ss"_s;
    QTest::newRow("a path before any colon")
        << u"smtp://mx/a:b@c"_s << false << true << false << u"mx"_s << 25 << QString() << QString();
    QTest::newRow("ipv6") << u"smtp://[::1]:26"_s << false << true << false << u"::1"_s << 26 << QString() << QString();
    QTest::newRow("pop3 default") << u"pop.example.jp"_s << true << true << false << u"pop.example.jp"_s << 110
                                  << QString() << QString();
    QTest::newRow("pop3s default") << u"pop3s://u@pop"_s << true << true << true << u"pop"_s << 995 << u"u"_s
                                   << QString();
    QTest::newRow("pop scheme for smtp") << u"pop3://mx"_s << false << false << false << QString() << 0 << QString()
                                         << QString();
    QTest::newRow("unknown scheme") << u"http://mx"_s << false << false << false << QString() << 0 << QString()
                                    << QString();
    QTest::newRow("port zero") << u"mx:0"_s << false << false << false << QString() << 0 << QString() << QString();
    QTest::newRow("port too big") << u"mx:65536"_s << false << false << false << QString() << 0 << QString()
                                  << QString();
    QTest::newRow("port not a number") << u"mx:smtp"_s << false << false << false << QString() << 0 << QString()
                                       << QString();
    QTest::newRow("empty port") << u"mx:"_s << false << false << false << QString() << 0 << QString() << QString();
    QTest::newRow("space in host") << u"mail example"_s << false << false << false << QString() << 0 << QString()
                                   << QString();
    QTest::newRow("empty") << u"  "_s << false << false << false << QString() << 0 << QString() << QString();
    QTest::newRow("unclosed bracket") << u"[::1"_s << false << false << false << QString() << 0 << QString()
                                      << QString();
}

void TestMailMessage::parseServer()
{
    QFETCH(QString, text);
    QFETCH(bool, pop);
    QFETCH(bool, valid);
    const auto server = parseMailServer(text, pop ? Protocol::Pop3 : Protocol::Smtp);
    QCOMPARE(server.has_value(), valid);
    if (!valid) {
        return;
    }
    QTEST(server->implicitTls, "tls");
    QTEST(server->host, "host");
    QTEST(server->port, "port");
    QTEST(server->user, "user");
    QTEST(server->password, "password");
}

void TestMailMessage::loopback_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("loopback");
    QTest::newRow("localhost") << u"LocalHost"_s << true;
    QTest::newRow("127.0.0.1") << u"127.0.0.1"_s << true;
    QTest::newRow("127.255.3.4") << u"127.255.3.4"_s << true;
    QTest::newRow("::1") << u"::1"_s << true;
    QTest::newRow("128.0.0.1") << u"128.0.0.1"_s << false;
    QTest::newRow("127 as a name prefix") << u"127.0.0.1.example.com"_s << false;
    QTest::newRow("localhost lookalike") << u"localhost.example.com"_s << false;
    QTest::newRow("octet out of range") << u"127.0.0.256"_s << false;
    QTest::newRow("ordinary") << u"smtp.example.jp"_s << false;
    // Texts a resolver would look up as names or read in another base.
    QTest::newRow("minus zero") << u"127.0.0.-0"_s << false;
    QTest::newRow("plus sign") << u"127.0.0.+1"_s << false;
    QTest::newRow("leading zero") << u"127.0.0.08"_s << false;
    QTest::newRow("final dot") << u"127.0.0.1."_s << false;
    QTest::newRow("three parts") << u"127.0.1"_s << false;
    QTest::newRow("one number") << u"2130706433"_s << false;
    QTest::newRow("empty part") << u"127..0.1"_s << false;
    QTest::newRow("full-width digits") << u"127.0.0.\uFF11"_s << false;
    QTest::newRow("subdomain of localhost") << u"x.localhost"_s << false;
    QTest::newRow("localhost with a final dot") << u"localhost."_s << false;
    QTest::newRow("localhost with a long s") << u"localho\u017Ft"_s << false;
    QTest::newRow("::1 spelled out") << u"0:0:0:0:0:0:0:1"_s << true;
    QTest::newRow("::1 with zeros") << u"0000::0001"_s << true;
    QTest::newRow("::") << u"::"_s << false;
    QTest::newRow("::2") << u"::2"_s << false;
    QTest::newRow("::1 with a zone") << u"::1%lo"_s << false;
    QTest::newRow("two gaps") << u"::0::1"_s << false;
    QTest::newRow("nine groups") << u"0:0:0:0:0:0:0:0:1"_s << false;
    QTest::newRow("mapped IPv4") << u"::ffff:127.0.0.1"_s << false;
    QTest::newRow("blank inside a group") << u"::\f1"_s << false;
    QTest::newRow("sign inside a group") << u"::+1"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestMailMessage::loopback()
{
    QFETCH(QString, host);
    QTEST(isLoopbackHost(host), "loopback");
}

void TestMailMessage::splitRecipients_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("one") << u"a@x.jp"_s << QStringList {u"a@x.jp"_s};
    QTest::newRow("tab with spaces") << u"a@x.jp\t b@y.jp "_s << QStringList {u"a@x.jp"_s, u"b@y.jp"_s};
    QTest::newRow("trailing tab") << u"a@x.jp\t"_s << QStringList {u"a@x.jp"_s};
    QTest::newRow("empty entries") << u"\t\ta@x.jp\t \tb@y.jp"_s << QStringList {u"a@x.jp"_s, u"b@y.jp"_s};
    QTest::newRow("semicolon is not a separator") << u"a@x.jp;b@y.jp"_s << QStringList {u"a@x.jp;b@y.jp"_s};
    QTest::newRow("empty") << QString() << QStringList {};
    QTest::newRow("only tabs and spaces") << u" \t \t"_s << QStringList {};
}

void TestMailMessage::splitRecipients()
{
    QFETCH(QString, list);
    QTEST(mail::splitRecipients(list), "expected");
}

void TestMailMessage::usableAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("usable");
    QTest::newRow("plain") << u"user@example.jp"_s << true;
    QTest::newRow("plus and dots") << u"first.last+tag@mail.example.jp"_s << true;
    QTest::newRow("no at") << u"user.example.jp"_s << false;
    QTest::newRow("nothing before at") << u"@example.jp"_s << false;
    QTest::newRow("nothing after at") << u"user@"_s << false;
    QTest::newRow("inner space") << u"us er@example.jp"_s << false;
    QTest::newRow("ideographic space") << u"user\u3000@example.jp"_s << false;
    QTest::newRow("CR LF injection") << u"a@x.jp\r\nRCPT TO:<b@y.jp>"_s << false;
    QTest::newRow("LF only") << u"a@x.jp\nb"_s << false;
    QTest::newRow("angle bracket") << u"a@x.jp>"_s << false;
    QTest::newRow("tab") << u"a@x.jp\tb@y.jp"_s << false;
}

void TestMailMessage::usableAddress()
{
    QFETCH(QString, address);
    QTEST(isUsableAddress(address), "usable");
}

void TestMailMessage::subject_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("plain");
    QTest::newRow("short ascii") << u"New hits"_s << true;
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("japanese") << u"巡回結果：新しい行があります"_s << false;
    QTest::newRow("300 japanese") << QString(300, QChar(0x65e5)) << false;
    QTest::newRow("mixed with surrogates") << u"絵文字😀が入った件名😀😀😀😀😀😀😀😀😀😀😀😀😀😀"_s << false;
    QTest::newRow("long ascii") << QString(200, u'a') << false;
    QTest::newRow("looks like encoded word") << u"=?UTF-8?B?QUJD?="_s << false;
    QTest::newRow("CR LF and Bcc") << u"Title\r\nBcc: victim@example.jp"_s << true;
    QTest::newRow("japanese with LF") << u"日本語\nBcc: v@x.jp"_s << false;
    QTest::newRow("blank in front") << u" New hits"_s << false;
    QTest::newRow("blank at the end") << u"New hits "_s << false;
    QTest::newRow("lone high surrogate before an emoji") << u"a\xD800\xD83D\xDE00"_s + u'b' << false;
    QTest::newRow("lone low surrogate") << u"\xDC00"_s << false;
    QTest::newRow("high surrogate at the end") << u"x\xDBFF"_s << false;
    QTest::newRow("byte order mark") << u"\uFEFF"_s << false;
}

void TestMailMessage::subject()
{
    QFETCH(QString, subject);
    QFETCH(bool, plain);
    const QByteArray header = subjectHeader(subject);
    QVERIFY(header.startsWith("Subject: "));

    const QByteArrayList lines = header.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (i + 1 < lines.size()) {
            QVERIFY2(line.endsWith('\r'), "bare LF in the header");
            line.chop(1);
        }
        QVERIFY2(!line.contains('\r'), "bare CR in the header");
        QVERIFY2(line.size() <= 78, line.constData());
        if (i > 0) {
            QVERIFY2(line.startsWith(' '), "a continuation line must start with white space");
        }
        for (char c : line) {
            QVERIFY(uchar(c) >= 0x20 && uchar(c) < 0x7f);
        }
    }

    QCOMPARE(!header.contains("=?UTF-8?B?"), plain);
    const auto parsed = maildecode::parse(header + "\r\n\r\n");
    QCOMPARE(parsed.headers.size(), 1);
    QCOMPARE(maildecode::decodeWords(parsed.header("Subject")), withoutLineBreaks(mail::wellFormed(subject)));
}

void TestMailMessage::loneSurrogates_replaced_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("valid") << u"日本\xD83D\xDE00"_s << u"日本\xD83D\xDE00"_s;
    QTest::newRow("lone high keeps the pair after it") << u"\xD800\xD83D\xDE00"_s << u"\uFFFD\xD83D\xDE00"_s;
    QTest::newRow("lone low") << u"a\xDC00"_s + u'b' << u"a\uFFFDb"_s;
    QTest::newRow("two highs at the end") << u"\xD800\xD800"_s << u"\uFFFD\uFFFD"_s;
}

void TestMailMessage::loneSurrogates_replaced()
{
    QFETCH(QString, text);
    QTEST(mail::wellFormed(text), "expected");
}

void TestMailMessage::body_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");
    QTest::newRow("LF lines") << u"一行目\n二行目\n"_s << u"一行目\r\n二行目\r\n"_s;
    QTest::newRow("CR lines") << u"a\rb"_s << u"a\r\nb"_s;
    QTest::newRow("CRLF kept") << u"a\r\nb"_s << u"a\r\nb"_s;
    QTest::newRow("empty line between CR LF") << u"a\r\n\r\nb\n\nc"_s << u"a\r\n\r\nb\r\n\r\nc"_s;
    QTest::newRow("single dot line") << u"前\n.\n後"_s << u"前\r\n.\r\n後"_s;
    QTest::newRow("empty") << QString() << QString();
    const QString big = QString(u"日本語の本文です。\n"_s).repeated(40000);
    QString bigCrLf = big;
    bigCrLf.replace(u"\n"_s, u"\r\n"_s);
    QTest::newRow("over 1 MB") << big << bigCrLf;
}

void TestMailMessage::body()
{
    QFETCH(QString, body);
    QFETCH(QString, expected);
    const QByteArray encoded = encodedBody(body);
    for (const QByteArray &line : encoded.split('\n')) {
        QVERIFY(line.size() <= 77);
        QVERIFY(!line.startsWith('.'));
    }
    if (!encoded.isEmpty()) {
        QVERIFY(encoded.endsWith("\r\n"));
    }
    QCOMPARE(maildecode::decodeBody(encoded), expected);
}

void TestMailMessage::compose_headerInjection_staysInSubject()
{
    Message m;
    m.from = u"from@example.jp"_s;
    m.to = {u"to@example.jp"_s};
    m.subject = u"ページ\r\nBcc: victim@example.jp\r\n\r\nforged body"_s;
    m.body = u"本文"_s;
    m.date = QDateTime(QDate(2024, 3, 5), QTime(12, 34, 56), QTimeZone(9 * 3600));
    m.messageId = u"id\r\nX-Evil: 1@example.jp"_s;
    const auto parsed = maildecode::parse(composeMessage(m));

    QStringList names;
    for (const auto &h : parsed.headers) {
        names.append(QString::fromLatin1(h.first));
    }
    QCOMPARE(names,
        (QStringList {u"Date"_s, u"From"_s, u"To"_s, u"Subject"_s, u"Message-ID"_s, u"MIME-Version"_s,
            u"Content-Type"_s, u"Content-Transfer-Encoding"_s}));
    QCOMPARE(parsed.header("Date"), "05 Mar 2024 12:34:56 +0900");
    QCOMPARE(parsed.header("Content-Type"), "text/plain; charset=UTF-8");
    QCOMPARE(parsed.header("Content-Transfer-Encoding"), "base64");
    QCOMPARE(parsed.header("Message-ID"), "<idX-Evil: 1@example.jp>");
    QCOMPARE(maildecode::decodeWords(parsed.header("Subject")), u"ページBcc: victim@example.jpforged body"_s);
    QCOMPARE(maildecode::decodeBody(parsed.body), u"本文"_s);
}

void TestMailMessage::compose_manyRecipients_foldedTo()
{
    Message m;
    m.from = u"from@example.jp"_s;
    for (int i = 0; i < 12; ++i) {
        m.to.append(u"recipient%1@example.jp"_s.arg(i));
    }
    m.date = QDateTime::currentDateTime();
    m.messageId = newMessageId(m.from);
    const auto parsed = maildecode::parse(composeMessage(m));
    for (const QByteArray &line : parsed.rawHeaderLines) {
        QVERIFY(line.size() <= 78);
    }
    QByteArray to = parsed.header("To");
    to.replace(' ', "");
    QCOMPARE(QString::fromLatin1(to).split(u','), m.to);
    QVERIFY(parsed.header("Message-ID").endsWith("@example.jp>"));
}

QTEST_GUILESS_MAIN(TestMailMessage)
// One table for where a password stands in a server setting or a page's address: the settings
// file knows that it holds one (and keeps itself to the user); a message, box or log line shows it
// masked, a notification's untitled page too; 開く hands the address to another program without
// it, or not at all.
void TestMailMessage::password_foundMaskedAndNeverHandedOut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("password");
    QTest::addColumn<QString>("masked");
    QTest::addColumn<QString>("opened"); // empty: not handed out

    QTest::newRow("colon, unclosed bracket")
        << u"pop3://u:pa:ss@[::1"_s << true << u"pop3://u:****@[::1"_s << QString();
    QTest::newRow("slash, bad port") << u"smtp://kvn:pa/ss@mail.example.jp:58x"_s << true
                                     << u"smtp://kvn:****@mail.example.jp:58x"_s << QString();
    QTest::newRow("nothing at all") << u"smtp://kvn:@mail.example.jp:0"_s << true
                                    << u"smtp://kvn:****@mail.example.jp:0"_s << u"smtp://mail.example.jp:0"_s;
    QTest::newRow("user is a mail address")
        << u"smtp://kvn@example.jp:secret@mx:x"_s << true << u"smtp://kvn@example.jp:****@mx:x"_s << QString();
    QTest::newRow("no scheme, at sign and slash")
        << u"me:p@ss/x@pop.example.jp"_s << true << u"me:****@pop.example.jp"_s << QString();
    QTest::newRow("no scheme, a scheme in the password")
        << u"kvn:a://b@mail.example.jp"_s << true << u"kvn:****@mail.example.jp"_s << QString();
    QTest::newRow("host and port") << u"smtp.example.jp:587"_s << false << u"smtp.example.jp:587"_s << QString();
    // No password for the mail client, but the mask hides whatever may be one.
    QTest::newRow("colon and at sign after the path")
        << u"smtp://smtp.example.jp/a:b@c"_s << false << u"smtp://smtp.example.jp/a:****@c"_s << QString();
    QTest::newRow("percent-encoded") << u"https://user:pass%20word@host.jp/p"_s << true
                                     << u"https://user:****@host.jp/p"_s << u"https://host.jp/p"_s;
    QTest::newRow("raw space") << u"https://user:pass word@host.jp/p"_s << true << u"https://user:****@host.jp/p"_s
                               << u"https://host.jp/p"_s;
    QTest::newRow("japanese") << u"http://利用者:秘密@host.jp/"_s << true << u"http://利用者:****@host.jp/"_s
                              << u"http://host.jp/"_s;
    QTest::newRow("slash in the password")
        << u"https://user:pa/ss@host.jp/"_s << true << u"https://user:****@host.jp/"_s << QString();
    QTest::newRow("hash in the password")
        << u"https://user:pa#ss@host.jp/"_s << true << u"https://user:****@host.jp/"_s << QString();
    QTest::newRow("user alone") << u"https://token@host.jp/a"_s << false << u"https://token@host.jp/a"_s
                                << u"https://host.jp/a"_s;
    QTest::newRow("at in the path") << u"https://host.jp/@alice"_s << false << u"https://host.jp/@alice"_s
                                    << u"https://host.jp/@alice"_s;
    QTest::newRow("a title, not an address")
        << u"連絡先: info:sales@example.jp"_s << true << u"連絡先:****@example.jp"_s << QString();
}

void TestMailMessage::password_foundMaskedAndNeverHandedOut()
{
    QFETCH(QString, text);
    QFETCH(QString, masked);
    QFETCH(QString, opened);
    QTEST(serverHoldsPassword(text), "password");
    QCOMPARE(withoutPassword(text), masked);
    // A text that may be a page's title is masked only where it is an address.
    QCOMPARE(withoutPasswordIfAddress(text), afterScheme(text) > 0 ? masked : text);
    QCOMPARE(withoutUserPart(text), opened);
}

#include "tst_mailmessage.moc"
