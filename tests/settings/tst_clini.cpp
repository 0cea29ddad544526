#include "platform/CodePage932.h"
#include "settings/clINI.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>
#include <thread>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

class TestClIni : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void missingFile_givesDefaultsAndFirstSaveCreatesIt();
    void windowsFile_readsAsWritten();
    void windowsFile_saveChangesOnlyTheKey();
    void emptyValue_isNotTheDefault();
    void longValue_cutAt1023Bytes();
    void blanksAndQuotes_droppedOnRead();
    void defaultTrailingBlanks_cut();
    void writes_visibleTogetherWhenDropped_data();
    void writes_visibleTogetherWhenDropped();
    void otherObjectsWrite_seenByLaterRead();
    void lineBreaksInValue_cannotAddKeys();
    void unmappableCharacters_becomeQuestionMarks();
    void newFileMode0600_existingKeepsMode();
    void passwordInFile_readableByOthers_becomes0600_data();
    void passwordInFile_readableByOthers_becomes0600();
    void replacedFile_modeWhateverTheUmask_data();
    void replacedFile_modeWhateverTheUmask();
    void leftovers_onlyTemporaryFilesGo_data();
    void leftovers_onlyTemporaryFilesGo();
    void unwritableFolder_remembered();
    void badFiles_neverCrash_data();
    void badFiles_neverCrash();
    void utf16File_keepsBrokenUnitsAndOddEnd();
    void tenMegabyteValue();
    void killedWriter_neverTearsTheFile();

private:
    static void put(const QString &folder, const QByteArray &bytes)
    {
        QFile f(folder + u"/KVN.ini"_s);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray fileOf(const QString &folder)
    {
        QFile f(folder + u"/KVN.ini"_s);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

void TestClIni::missingFile_givesDefaultsAndFirstSaveCreatesIt()
{
    QTemporaryDir dir;
    {
        clINI ini(dir.path());
        QCOMPARE(ini.path(), dir.path() + u"/KVN.ini"_s);
        QCOMPARE(ini.GetSetting(Keys::TimerTime), u"60"_s);
        QCOMPARE(ini.GetSetting(Keys::RirekiSuu), u"500"_s);
        QCOMPARE(ini.GetSetting(Keys::Keyword.section, Keys::Keyword.key(0), QString()), QString());
        QVERIFY(!QFile::exists(ini.path()));
        ini.SaveSetting(Keys::To, u"a@example.jp"_s);
        QCOMPARE(ini.GetSetting(Keys::To), u"a@example.jp"_s); // its own pending write
        QVERIFY(!QFile::exists(ini.path()));
    }
    QCOMPARE(fileOf(dir.path()), QByteArray("[MAIL]\r\nTO=a@example.jp\r\n"));
    QCOMPARE(clINI(dir.path()).GetSetting(Keys::To), u"a@example.jp"_s);
}

void TestClIni::windowsFile_readsAsWritten()
{
    QTemporaryDir dir;
    QVERIFY(QFile::copy(QStringLiteral(KORVANI_TEST_DATA "/windows_kvn.ini"), dir.filePath(u"KVN.ini"_s)));
    clINI ini(dir.path());
    QCOMPARE(ini.GetSetting(Keys::TimerTime), u"120"_s);
    QCOMPARE(ini.GetSetting(Keys::To), u"a@example.jp;b@example.jp"_s);
    QCOMPARE(ini.GetSetting(Keys::Keyword.section, Keys::Keyword.key(0), QString()), u"大阪 -東京"_s);
    QCOMPARE(ini.GetSetting(Keys::Keyword.section, Keys::Keyword.key(1), QString()), u"@ 兵庫|奈良"_s);
    QCOMPARE(ini.GetSetting(Keys::Url.section, Keys::Url.key(0), QString()), u"http://example.jp/?a=1&b=2"_s);
    QCOMPARE(ini.GetSetting(Keys::Rireki.section, Keys::Rireki.key(0), QString()), u"ソフト表示"_s);
    QCOMPARE(ini.GetSetting(Keys::Rireki.section, Keys::Rireki.key(1), QString()), u"  quoted with blanks  "_s);
    QCOMPARE(ini.GetSetting(u"mail"_s, u"smtp_server"_s, QString()), u"smtp.example.jp"_s);
    QCOMPARE(ini.GetSetting(Keys::Check1), u"1"_s); // absent: the default
}

void TestClIni::windowsFile_saveChangesOnlyTheKey()
{
    QTemporaryDir dir;
    QVERIFY(QFile::copy(QStringLiteral(KORVANI_TEST_DATA "/windows_kvn.ini"), dir.filePath(u"KVN.ini"_s)));
    QFile::setPermissions(dir.filePath(u"KVN.ini"_s), QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray before = fileOf(dir.path());
    {
        clINI ini(dir.path());
        ini.SaveSetting(Keys::Rireki.section, Keys::Rireki.key(0), u"新しい行"_s);
    }
    QByteArray expected = before;
    expected.replace(cp932::encode(u"TEXT0=ソフト表示"_s), cp932::encode(u"TEXT0=新しい行"_s));
    QCOMPARE(fileOf(dir.path()), expected);
}

void TestClIni::emptyValue_isNotTheDefault()
{
    QTemporaryDir dir;
    put(dir.path(), "[MAIL]\r\nTIMERTIME=\r\n");
    QCOMPARE(clINI(dir.path()).GetSetting(Keys::TimerTime), QString());
}

void TestClIni::longValue_cutAt1023Bytes()
{
    QTemporaryDir dir;
    const QString ja(600, QChar(u'あ'));
    const QString ascii(2000, QChar(u'x'));
    {
        clINI ini(dir.path());
        ini.SaveSetting(u"S"_s, u"ja"_s, ja);
        ini.SaveSetting(u"S"_s, u"odd"_s, u"x"_s + ja);
        ini.SaveSetting(u"S"_s, u"ascii"_s, ascii);
        // The cap holds for a pending write too.
        QCOMPARE(ini.GetSetting(u"S"_s, u"ja"_s, QString()), ja.left(511));
    }
    clINI ini(dir.path());
    QCOMPARE(ini.GetSetting(u"S"_s, u"ja"_s, QString()), ja.left(511));
    QCOMPARE(ini.GetSetting(u"S"_s, u"odd"_s, QString()), u"x"_s + ja.left(511));
    QCOMPARE(ini.GetSetting(u"S"_s, u"ascii"_s, QString()), ascii.left(1023));
    QCOMPARE(ini.GetSetting(u"S"_s, u"none"_s, ascii), ascii.left(1023));
}

void TestClIni::blanksAndQuotes_droppedOnRead()
{
    QTemporaryDir dir;
    {
        clINI ini(dir.path());
        ini.SaveSetting(u"S"_s, u"blank"_s, u"  padded\t "_s);
        ini.SaveSetting(u"S"_s, u"quoted"_s, u"\"x y\""_s);
        ini.SaveSetting(u"S"_s, u"ideographic"_s, u"\u3000z\u3000"_s);
    }
    clINI ini(dir.path());
    QCOMPARE(ini.GetSetting(u"S"_s, u"blank"_s, QString()), u"padded"_s);
    QCOMPARE(ini.GetSetting(u"S"_s, u"quoted"_s, QString()), u"x y"_s);
    QCOMPARE(ini.GetSetting(u"S"_s, u"ideographic"_s, QString()), u"\u3000z\u3000"_s);
}

void TestClIni::defaultTrailingBlanks_cut()
{
    QTemporaryDir dir;
    QCOMPARE(clINI(dir.path()).GetSetting(u"S"_s, u"k"_s, u" d  "_s), u" d"_s);
}

enum Drop { Plainly, Unwinding, WhileAnotherWrites, WriterOnItsWay };

void TestClIni::writes_visibleTogetherWhenDropped_data()
{
    QTest::addColumn<int>("drop");
    QTest::addColumn<QByteArray>("timerTime");
    QTest::addColumn<QByteArray>("rirekiSuu");
    QTest::newRow("dropped") << int(Plainly) << QByteArray("30") << QByteArray("100");
    QTest::newRow("dropped by an exception: nothing") << int(Unwinding) << QByteArray("60") << QByteArray();
    QTest::newRow("dropped while a save writes: kept")
        << int(WhileAnotherWrites) << QByteArray("30") << QByteArray("100");
    QTest::newRow("dropped while a writer is on its way: left to it")
        << int(WriterOnItsWay) << QByteArray("30") << QByteArray("100");
}

void TestClIni::writes_visibleTogetherWhenDropped()
{
    QFETCH(int, drop);
    QFETCH(QByteArray, timerTime);
    QFETCH(QByteArray, rirekiSuu);
    QTemporaryDir dir;
    put(dir.path(), "[MAIL]\r\nTIMERTIME=60\r\n");
    const QByteArray before = fileOf(dir.path());
    QString seen; // by another object, then by the writer itself, before the drop
    const auto writeAndDrop = [&] {
        clINI writer(dir.path());
        writer.SaveSetting(Keys::TimerTime, u"30"_s);
        writer.SaveSetting(Keys::RirekiSuu, u"100"_s);
        seen = clINI(dir.path()).GetSetting(Keys::TimerTime) + u'/' + writer.GetSetting(Keys::TimerTime);
        if (drop == Unwinding)
            throw std::runtime_error("cut short");
    };
    if (drop == WhileAnotherWrites) {
        clINI save(dir.path());
        save.SaveSetting(u"RIREKI"_s, u"TEXT0"_s, u"saved"_s);
        QString readMeanwhile;
        QByteArray fileMeanwhile;
        bool once = false;
        // A drop that waited for the save would never return here.
        clINI::setWritingHook([&] {
            if (std::exchange(once, true))
                return;
            std::thread(writeAndDrop).join();
            readMeanwhile = clINI(dir.path()).GetSetting(Keys::TimerTime);
            fileMeanwhile = fileOf(dir.path());
        });
        QVERIFY(save.commit());
        clINI::setWritingHook({});
        QCOMPARE(readMeanwhile, u"30"_s);
        QCOMPARE(fileMeanwhile, before);
        QCOMPARE(PrivateProfile::parse(fileOf(dir.path())).value("RIREKI", "TEXT0").value_or(QByteArray()),
            QByteArray("saved"));
    } else if (drop == WriterOnItsWay) {
        clINI::writerOnItsWay(true);
        writeAndDrop();
        clINI::writerOnItsWay(false);
        QCOMPARE(fileOf(dir.path()), before);
        QCOMPARE(clINI(dir.path()).GetSetting(Keys::TimerTime), u"30"_s);
        QVERIFY(clINI::handedOver(dir.path()));
        QVERIFY(clINI(dir.path(), clINI::Holding {}).commit());
        QVERIFY(!clINI::handedOver(dir.path()));
    } else {
        try {
            writeAndDrop();
        } catch (const std::runtime_error &) { }
    }
    QCOMPARE(seen, u"60/30"_s);
    // The file itself, not what this program keeps of it.
    const PrivateProfile file = PrivateProfile::parse(fileOf(dir.path()));
    QCOMPARE(file.value("MAIL", "TIMERTIME").value_or(QByteArray()), timerTime);
    QCOMPARE(file.value("MAIL", "RIREKISUU").value_or(QByteArray()), rirekiSuu);
    QCOMPARE(clINI(dir.path()).GetSetting(Keys::TimerTime), QString::fromLatin1(timerTime));
    if (drop == Unwinding)
        QCOMPARE(fileOf(dir.path()), before);
}

// A long-lived object (a page check) must see what the settings dialog saved meanwhile, and
// must not undo it when it writes something of its own.
void TestClIni::otherObjectsWrite_seenByLaterRead()
{
    QTemporaryDir dir;
    clINI longLived(dir.path());
    QCOMPARE(longLived.GetSetting(Keys::TopLine), u"0"_s);
    for (int i = 1; i <= 3; ++i) {
        clINI dialog(dir.path());
        dialog.SaveSetting(Keys::TopLine, QString::number(i));
        QVERIFY(dialog.commit());
        QCOMPARE(longLived.GetSetting(Keys::TopLine), QString::number(i));
    }
    longLived.SaveSetting(Keys::Check2, u"1"_s);
    {
        clINI dialog(dir.path());
        dialog.SaveSetting(Keys::Subject, u"1"_s);
    }
    QVERIFY(longLived.commit());
    clINI after(dir.path());
    QCOMPARE(after.GetSetting(Keys::TopLine), u"3"_s);
    QCOMPARE(after.GetSetting(Keys::Subject), u"1"_s);
    QCOMPARE(after.GetSetting(Keys::Check2), u"1"_s);
}

void TestClIni::lineBreaksInValue_cannotAddKeys()
{
    QTemporaryDir dir;
    {
        clINI ini(dir.path());
        ini.SaveSetting(Keys::Rireki.section, u"TEXT0"_s, u"line\r\n[MAIL]\r\nTO=evil@example.com\nx\rNUL\0end"_s);
    }
    clINI ini(dir.path());
    QCOMPARE(ini.GetSetting(Keys::To), QString());
    QCOMPARE(
        ini.GetSetting(Keys::Rireki.section, u"TEXT0"_s, QString()), u"line  [MAIL]  TO=evil@example.com x NUL end"_s);
    QCOMPARE(fileOf(dir.path()).count("\r\n"), 2);
}

void TestClIni::unmappableCharacters_becomeQuestionMarks()
{
    QTemporaryDir dir;
    {
        clINI ini(dir.path());
        ini.SaveSetting(u"S"_s, u"k"_s, u"絵文字😀と한글"_s);
    }
    QCOMPARE(clINI(dir.path()).GetSetting(u"S"_s, u"k"_s, QString()), u"絵文字?と??"_s);
}

static const auto kModeBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
    | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

void TestClIni::newFileMode0600_existingKeepsMode()
{
    QTemporaryDir dir;
    clINI(dir.path()).SaveSetting(Keys::TimerTime, u"30"_s);
    const QString path = dir.filePath(u"KVN.ini"_s);
    QCOMPARE(QFile::permissions(path) & kModeBits, QFile::ReadOwner | QFile::WriteOwner);

    const auto shared = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    QVERIFY(QFile::setPermissions(path, shared));
    clINI(dir.path()).SaveSetting(Keys::TimerTime, u"40"_s);
    QCOMPARE(QFile::permissions(path) & kModeBits, shared);
}

void TestClIni::passwordInFile_readableByOthers_becomes0600_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("secret");

    const QString timer = u"TIMERTIME"_s;
    QTest::newRow("POP_PASSWORD in the file")
        << QByteArray("[MAIL]\r\nPOP_PASSWORD=pw\r\n") << timer << u"5"_s << 0644 << true;
    QTest::newRow("POP_PASSWORD saved now") << QByteArray("[MAIL]\r\n") << u"POP_PASSWORD"_s << u"pw"_s << 0644 << true;
    QTest::newRow("group may read") << QByteArray("[MAIL]\r\nPOP_PASSWORD=pw\r\n") << timer << u"5"_s << 0640 << true;
    QTest::newRow("only others may read")
        << QByteArray("[MAIL]\r\nPOP_PASSWORD=pw\r\n") << timer << u"5"_s << 0604 << true;
    QTest::newRow("SMTP_SERVER with user and password")
        << QByteArray("[MAIL]\r\nSMTP_SERVER=smtps://me:secret@smtp.example.jp:465\r\n") << timer << u"5"_s << 0644
        << true;
    QTest::newRow("POP_SERVER with user and password, no scheme")
        << QByteArray("[MAIL]\r\nPOP_SERVER=me:secret@pop.example.jp\r\n") << timer << u"5"_s << 0644 << true;
    QTest::newRow("SMTP_SERVER with a password saved now")
        << QByteArray() << u"SMTP_SERVER"_s << u"smtp://me:pw@127.0.0.1"_s << 0644 << true;
    QTest::newRow("UTF-16 file with POP_PASSWORD")
        << (QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(u"[MAIL]\r\nPOP_PASSWORD=pw\r\n"), 52))
        << timer << u"5"_s << 0644 << true;
    QTest::newRow("empty POP_PASSWORD") << QByteArray("[MAIL]\r\nPOP_PASSWORD=\r\n") << timer << u"5"_s << 0644
                                        << false;
    QTest::newRow("POP_PASSWORD outside MAIL")
        << QByteArray("[RIREKI]\r\nPOP_PASSWORD=pw\r\n") << timer << u"5"_s << 0644 << false;
}

void TestClIni::passwordInFile_readableByOthers_becomes0600()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(int, mode);
    QFETCH(bool, secret);

    QTemporaryDir dir;
    put(dir.path(), file);
    const QString path = dir.filePath(u"KVN.ini"_s);
    // QFile's permission bits hold the octal digits of the mode four bits apart, the owner's at 12.
    const auto given = QFile::Permissions::fromInt(((mode >> 6 & 7) << 12) | ((mode >> 3 & 7) << 4) | (mode & 7));
    QVERIFY(QFile::setPermissions(path, given));
    QCOMPARE(QFile::permissions(path) & kModeBits, given);
    {
        clINI ini(dir.path());
        ini.SaveSetting(u"MAIL"_s, key, value);
    }
    QCOMPARE(clINI(dir.path()).GetSetting(u"MAIL"_s, key, QString()), value);
    QCOMPARE(QFile::permissions(path) & kModeBits, secret ? QFile::ReadOwner | QFile::WriteOwner : given);
}

void TestClIni::replacedFile_modeWhateverTheUmask_data()
{
    QTest::addColumn<int>("existing"); // -1: no file yet
    QTest::addColumn<bool>("secret");
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("expected");

    QTest::newRow("new file, umask 000") << -1 << false << 0 << 0600;
    QTest::newRow("new file, umask 077") << -1 << true << 077 << 0600;
    QTest::newRow("0664 kept under umask 077") << 0664 << false << 077 << 0664;
    QTest::newRow("0644 with a password, umask 000") << 0644 << true << 0 << 0600;
    QTest::newRow("0640 with a password, umask 022") << 0640 << true << 022 << 0600;
    QTest::newRow("0620 with a password: nobody else may read") << 0620 << true << 0 << 0620;
}

void TestClIni::replacedFile_modeWhateverTheUmask()
{
#ifdef Q_OS_UNIX
    QFETCH(int, existing);
    QFETCH(bool, secret);
    QFETCH(int, umask);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"KVN.ini"_s);
    const QByteArray name = QFile::encodeName(path);
    if (existing >= 0) {
        put(dir.path(), "[MAIL]\r\n");
        QCOMPARE(::chmod(name.constData(), mode_t(existing)), 0);
    }
    const mode_t before = ::umask(mode_t(umask));
    const bool written = filestore::writeAtomically(
        path, "[MAIL]\r\nPOP_PASSWORD=pw\r\n", secret ? filestore::Privacy::Secret : filestore::Privacy::Keep);
    ::umask(before);
    QVERIFY(written);
    struct stat st
    { };
    QCOMPARE(::stat(name.constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), expected);
    QCOMPARE(fileOf(dir.path()), QByteArray("[MAIL]\r\nPOP_PASSWORD=pw\r\n"));
#else
    QSKIP("modes and umask are POSIX");
#endif
}

void TestClIni::leftovers_onlyTemporaryFilesGo_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // file, link, folder, other (another user's file)
    QTest::addColumn<bool>("removed");

    QTest::newRow("left by a crash") << u".KVN.ini.tmp-Ab3xYz"_s << u"file"_s << true;
    QTest::newRow("the lock file") << u"KVN.ini.lock"_s << u"file"_s << false;
    QTest::newRow("suffix too short") << u".KVN.ini.tmp-abc"_s << u"file"_s << false;
    QTest::newRow("suffix too long") << u".KVN.ini.tmp-abcdefg"_s << u"file"_s << false;
    QTest::newRow("suffix of other characters") << u".KVN.ini.tmp-ab_d.f"_s << u"file"_s << false;
    QTest::newRow("another file's") << u".other.ini.tmp-abcdef"_s << u"file"_s << false;
    QTest::newRow("not hidden") << u"KVN.ini.tmp-abcdef"_s << u"file"_s << false;
    QTest::newRow("a link by that name") << u".KVN.ini.tmp-LINKed"_s << u"link"_s << false;
    QTest::newRow("a folder by that name") << u".KVN.ini.tmp-folder"_s << u"folder"_s << false;
    QTest::newRow("another user's file by that name") << u".KVN.ini.tmp-theirs"_s << u"other"_s << false;
}

void TestClIni::leftovers_onlyTemporaryFilesGo()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    put(dir.path(), "[MAIL]\r\nTIMERTIME=5\r\n");
    const QString path = dir.filePath(name);
    const QString elsewhere = dir.filePath(u"elsewhere"_s);
    if (kind == u"folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == u"link") {
        QFile f(elsewhere);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(QFile::link(elsewhere, path));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        if (kind == u"other") {
            if (::geteuid() != 0)
                QSKIP("giving a file to another user takes root");
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        }
    }
    QVERIFY(filestore::removeLeftovers(dir.filePath(u"KVN.ini"_s)));
    QCOMPARE(QFileInfo(path).exists() || QFileInfo(path).isSymLink(), !removed);
    QCOMPARE(fileOf(dir.path()), QByteArray("[MAIL]\r\nTIMERTIME=5\r\n"));
    if (kind == u"link")
        QVERIFY(QFileInfo::exists(elsewhere));
#else
    QSKIP("owners are POSIX");
#endif
}

void TestClIni::unwritableFolder_remembered()
{
    QTemporaryDir dir;
    // A folder path that runs through a plain file can never be written, even by root.
    put(dir.path(), "[MAIL]\r\n");
    const QString folder = dir.filePath(u"KVN.ini/sub"_s);
    clINI ini(folder);
    QCOMPARE(ini.GetSetting(Keys::TimerTime), u"60"_s);
    ini.SaveSetting(Keys::TimerTime, u"5"_s);
    QVERIFY(!ini.writeFailed());
    QVERIFY(!ini.commit());
    QVERIFY(ini.writeFailed());
    QCOMPARE(ini.GetSetting(Keys::TimerTime), u"60"_s); // the lost write is not seen later
    ini.SaveSetting(Keys::TimerTime, u"6"_s);
    QVERIFY(!ini.commit());
    QVERIFY(ini.writeFailed());
}

void TestClIni::badFiles_neverCrash_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QRandomGenerator rng(7);
    for (int i = 0; i < 5; ++i) {
        QByteArray b(rng.bounded(1, 20000), Qt::Uninitialized);
        for (char &c : b)
            c = static_cast<char>(rng.bounded(256));
        QTest::newRow(qPrintable(u"random %1"_s.arg(i))) << b;
    }
    QTest::newRow("UTF-16 mark then odd length") << QByteArray("\xFF\xFE[\0S\0]", 7);
    QTest::newRow("only brackets") << QByteArray("[[[[]]]]]\r\n[\r\n]\r\n=\r\n==\r\n");
    QTest::newRow("NUL bytes") << QByteArray("[MAIL]\r\nTO=a\0b\r\n", 16);
}

void TestClIni::badFiles_neverCrash()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    put(dir.path(), bytes);
    {
        clINI ini(dir.path());
        ini.GetSetting(Keys::TimerTime);
        ini.SaveSetting(Keys::TimerTime, u"15"_s);
        QCOMPARE(ini.GetSetting(Keys::TimerTime), u"15"_s);
    }
    QCOMPARE(clINI(dir.path()).GetSetting(Keys::TimerTime), u"15"_s);
}

// A hand-edited UTF-16LE file with a broken unit and a stray last byte: a save changes the one
// line, and reads see the rest as code page 932 text.
void TestClIni::utf16File_keepsBrokenUnitsAndOddEnd()
{
    auto le = [](const QString &text) {
        QByteArray out;
        for (QChar c : text) {
            out.append(static_cast<char>(c.unicode() & 0xFF));
            out.append(static_cast<char>(c.unicode() >> 8));
        }
        return out;
    };
    const QByteArray head = QByteArray("\xFF\xFE", 2) + le(u"; \xD800\xD83D\xDE00\r\n[MAIL]\r\nTO=a\xDC00\r\n"_s);
    const QByteArray tail = le(u"FROM=\u5024\r\n"_s) + QByteArray("\x7A", 1);
    QTemporaryDir dir;
    put(dir.path(), head + le(u"TIMERTIME=5\r\n"_s) + tail);
    {
        clINI ini(dir.path());
        QCOMPARE(ini.GetSetting(Keys::To), u"a?"_s);
        QCOMPARE(ini.GetSetting(Keys::From), u"\u5024"_s);
        ini.SaveSetting(Keys::TimerTime, u"90"_s);
    }
    QCOMPARE(fileOf(dir.path()), head + le(u"TIMERTIME=90\r\n"_s) + tail);
}

void TestClIni::tenMegabyteValue()
{
    QTemporaryDir dir;
    const QString huge(10 * 1024 * 1024, QChar(u'z'));
    {
        clINI ini(dir.path());
        ini.SaveSetting(u"S"_s, u"big"_s, huge);
        ini.SaveSetting(u"S"_s, u"after"_s, u"ok"_s);
    }
    clINI ini(dir.path());
    QCOMPARE(ini.GetSetting(u"S"_s, u"big"_s, QString()).size(), 1023);
    QCOMPARE(ini.GetSetting(u"S"_s, u"after"_s, QString()), u"ok"_s);
}

// Kill a writer at random moments: the file is always one whole round, never a mixture or a
// half-written file.
void TestClIni::killedWriter_neverTearsTheFile()
{
    QTemporaryDir dir;
    const QString writer = QCoreApplication::applicationDirPath() + u"/settings_writer"_s;
    QRandomGenerator rng(42);
    int roundsSeen = 0;
    for (int attempt = 0; attempt < 12; ++attempt) {
        QProcess p;
        p.start(writer, {dir.path()});
        QVERIFY(p.waitForStarted());
        QTest::qWait(static_cast<int>(rng.bounded(30, 250)));
        p.kill();
        QVERIFY(p.waitForFinished());

        const QByteArray bytes = fileOf(dir.path());
        if (bytes.isEmpty())
            continue; // killed before its first round was done
        clINI ini(dir.path());
        const QString first = ini.GetSetting(u"RIREKI"_s, u"TEXT0"_s, QString()).section(u' ', 0, 0);
        QVERIFY(!first.isEmpty());
        for (int k = 1; k < 300; ++k)
            QCOMPARE(ini.GetSetting(u"RIREKI"_s, u"TEXT%1"_s.arg(k), QString()).section(u' ', 0, 0), first);
        QVERIFY(bytes.endsWith("\r\n"));
        ++roundsSeen;
    }
    QVERIFY2(roundsSeen >= 6, qPrintable(QString::number(roundsSeen)));
    // No temporary file is left behind as a second settings file, and what a kill left of one
    // goes at the next start.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files);
    QVERIFY(left.contains(u"KVN.ini"_s));
    QVERIFY(filestore::removeLeftovers(dir.filePath(u"KVN.ini"_s)));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {u"KVN.ini"_s});
}

QTEST_GUILESS_MAIN(TestClIni)
#include "tst_clini.moc"
