// The capture and the journal in a folder that others can write, as two real local
// accounts meet there: a user, whose program runs with the simulated library, and
// another user, who was there first. What the other user left (a link to one of the
// user's own files, a file of their own) must never be written through or replaced;
// the user's own link, in a folder only they can write, keeps working. The accounts
// are made here (useradd, as root, as CI runs) and removed at the end; a run cut
// short leaves them to the cleanup test beside this one (tests/simulator/CMakeLists.txt).
#include "device/Bremmel.h"
#include "simulator/Simulator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sim = bremmel::sim;

namespace {

// An account of its own for this run: the process's id in its name, so that a
// cleanup can tell the accounts of a run that has ended.
struct Account {
    QString Name;
    uid_t Uid = 0;
    gid_t Gid = 0;
};

QString MakeAccount(const QString &Role, Account &Made)
{
    Made.Name = QStringLiteral("vnk-%1-%2").arg(Role).arg(getpid());
    QProcess Add;
    Add.start(QStringLiteral("useradd"),
              {QStringLiteral("--system"), QStringLiteral("--user-group"), QStringLiteral("--no-create-home"),
               QStringLiteral("--home-dir"), QStringLiteral("/nonexistent"), QStringLiteral("--shell"),
               QStringLiteral("/usr/sbin/nologin"), Made.Name});
    if (!Add.waitForFinished(30'000) || Add.exitStatus() != QProcess::NormalExit || Add.exitCode() != 0)
        return QStringLiteral("useradd %1: %2").arg(Made.Name, QString::fromLocal8Bit(Add.readAllStandardError()));
    const passwd *Entry = getpwnam(Made.Name.toLocal8Bit().constData());
    if (!Entry) return QStringLiteral("no passwd entry for %1").arg(Made.Name);
    Made.Uid = Entry->pw_uid;
    Made.Gid = Entry->pw_gid;
    return {};
}

// Removed even while a process still runs under its id (userdel refuses that
// without --force): an id freed by another account may be taken by this one.
bool RemoveAccount(Account &Made)
{
    if (Made.Name.isEmpty()) return true;
    const bool Removed = QProcess::execute(QStringLiteral("userdel"), {QStringLiteral("--force"), Made.Name}) == 0;
    Made.Name.clear();
    return Removed;
}

QByteArray Contents(const QString &Path)
{
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray("<unreadable>");
}

bool MakeFile(const QString &Path, const QByteArray &Text, mode_t Mode, const Account &Owner)
{
    QFile File(Path);
    if (!File.open(QIODevice::WriteOnly) || File.write(Text) != Text.size()) return false;
    File.close();
    const QByteArray Name = Path.toLocal8Bit();
    return chown(Name.constData(), Owner.Uid, Owner.Gid) == 0 && chmod(Name.constData(), Mode) == 0;
}

bool MakeLink(const QString &Target, const QString &Path, const Account &Owner)
{
    const QByteArray Name = Path.toLocal8Bit();
    return symlink(Target.toLocal8Bit().constData(), Name.constData()) == 0 &&
           lchown(Name.constData(), Owner.Uid, Owner.Gid) == 0;
}

}  // namespace

class SharedFoldersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void whatTheOtherUserLeft_data();
    void whatTheOtherUserLeft();

private:
    // Runs one programming call as the user, with the capture or the journal at Path,
    // in a process of its own; returns what the library said, or why it did not run.
    QString CallAsUser(const QString &Tool, const QString &Path);

    Account User, Other;
    std::unique_ptr<QTemporaryDir> Root;
    QString Home, Shared;
};

void SharedFoldersTest::initTestCase()
{
    QVERIFY2(geteuid() == 0, "making the two accounts needs root, as CI runs");
    QString Fault = MakeAccount(QStringLiteral("user"), User);
    QVERIFY2(Fault.isEmpty(), qPrintable(Fault));
    Fault = MakeAccount(QStringLiteral("other"), Other);
    QVERIFY2(Fault.isEmpty(), qPrintable(Fault));
}

void SharedFoldersTest::cleanupTestCase()
{
    const bool Removed = RemoveAccount(User);
    QVERIFY(RemoveAccount(Other) && Removed);
}

// The user's home (0700, theirs) with a file they keep, and beside it a folder that
// both may write.
void SharedFoldersTest::init()
{
    Root = std::make_unique<QTemporaryDir>();
    QVERIFY(Root->isValid());
    QCOMPARE(chmod(Root->path().toLocal8Bit().constData(), 0711), 0);
    Home = Root->filePath(QStringLiteral("home"));
    Shared = Root->filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(Home));
    QCOMPARE(chown(Home.toLocal8Bit().constData(), User.Uid, User.Gid), 0);
    QCOMPARE(chmod(Home.toLocal8Bit().constData(), 0700), 0);
    QVERIFY(MakeFile(Home + QStringLiteral("/notes.txt"), "the user's notes\n", 0600, User));
    QVERIFY(QDir().mkdir(Shared));
}

void SharedFoldersTest::cleanup()
{
    Root.reset();
}

QString SharedFoldersTest::CallAsUser(const QString &Tool, const QString &Path)
{
    const QString Said = Root->filePath(QStringLiteral("said.txt"));
    const QByteArray SaidName = Said.toLocal8Bit(), Target = Path.toLocal8Bit();
    const pid_t Child = fork();
    if (Child == 0) {
        const int Out = open(SaidName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (Out < 0 || dup2(Out, 2) < 0) _exit(3);
        if (setgroups(0, nullptr) != 0 || setgid(User.Gid) != 0 || setuid(User.Uid) != 0) _exit(4);
        sim::SetBoardList(std::nullopt);
        sim::UseManualClock(true);
        if (Tool == u"capture") {
            sim::SetCapture(Target.toStdString());
        } else {
            sim::SetJournal(Target.toStdString());
        }
        const std::uint32_t Status = CTR_8254ModeLoad(DefaultDeviceIndex, 0, 3, 1, 150);
        sim::SetCapture(std::nullopt);
        sim::SetJournal(std::nullopt);
        _exit(Status == 0 ? 0 : 5);
    }
    int Status = 0;
    if (Child < 0 || waitpid(Child, &Status, 0) != Child) return QStringLiteral("<fork failed>");
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        return QStringLiteral("<the user's process ended with %1>").arg(Status);
    return QString::fromLocal8Bit(Contents(Said));
}

// Each row: what is at the name the user set, who made it, and in what folder; what
// the library must say, and whether the user's capture or journal gets written.
void SharedFoldersTest::whatTheOtherUserLeft_data()
{
    QTest::addColumn<QString>("tool");    // capture or journal
    QTest::addColumn<int>("folderMode");  // the shared folder's mode
    QTest::addColumn<QString>("left");    // what is at the name
    QTest::addColumn<QString>("said");    // the line's end, after the name; empty: nothing said

    const QString Link = QStringLiteral(" is a link in a folder others can write; ");
    const QString Theirs = QStringLiteral(" is another user's file; ");
    for (const char *Tool : {"capture", "journal"}) {
        const QString Then = QString::fromLatin1(Tool) == u"capture" ? QStringLiteral("left as it is")
                                                                     : QStringLiteral("the journal is not written");
        for (const int Mode : {01777, 0777}) {
            const QString Folder = Mode == 01777 ? QStringLiteral("sticky") : QStringLiteral("open");
            QTest::addRow("%s, %s folder: the other's link to the user's file", Tool, qPrintable(Folder))
                << Tool << Mode << "other's link" << Link + Then;
            QTest::addRow("%s, %s folder: the other's file", Tool, qPrintable(Folder))
                << Tool << Mode << "other's file" << Theirs + Then;
        }
        // The user's own link at home, to the shared folder, where the other's link waits.
        QTest::addRow("%s: the user's link through the other's", Tool)
            << Tool << 01777 << "user's link to the other's link"
            << QStringLiteral(" (by its link to \"%2\")") + Link + Then;
        QTest::addRow("%s: the user's link, at home", Tool) << Tool << 01777 << "user's link at home" << QString();
        QTest::addRow("%s, sticky folder: the user's own file", Tool) << Tool << 01777 << "user's file" << QString();
    }
}

void SharedFoldersTest::whatTheOtherUserLeft()
{
    QFETCH(QString, tool);
    QFETCH(int, folderMode);
    QFETCH(QString, left);
    QFETCH(QString, said);
    QCOMPARE(chmod(Shared.toLocal8Bit().constData(), mode_t(folderMode)), 0);
    const QString Notes = Home + QStringLiteral("/notes.txt");
    const QString Name =
        QStringLiteral("/board.") + (tool == u"capture" ? QStringLiteral("vcd") : QStringLiteral("log"));
    QString Path = Shared + Name;  // what the user sets
    QString Written;               // the file that must get the user's capture or journal
    QString Through;               // where the user's link leads
    const QByteArray OthersText = "the other user's file\n";
    if (left == u"other's link") {
        QVERIFY(MakeLink(Notes, Path, Other));
    } else if (left == u"other's file") {
        QVERIFY(MakeFile(Path, OthersText, 0666, Other));
    } else if (left == u"user's link to the other's link") {
        Through = Path;
        QVERIFY(MakeLink(Notes, Through, Other));
        Path = Home + Name;
        QVERIFY(MakeLink(Through, Path, User));
    } else if (left == u"user's link at home") {
        Written = Home + QStringLiteral("/kept") + Name.mid(1);
        QVERIFY(MakeFile(Written, "", 0600, User));
        Path = Home + Name;
        QVERIFY(MakeLink(Written, Path, User));
    } else {
        Written = Path;
        QVERIFY(MakeFile(Written, "", 0640, User));
    }

    const QString Said = CallAsUser(tool, Path);
    const QString Tool = tool == u"capture" ? QStringLiteral("BREMMEL_CAPTURE") : QStringLiteral("BREMMEL_JOURNAL");
    // The user's own file is never touched through what the other user left.
    QCOMPARE(Contents(Notes), QByteArray("the user's notes\n"));
    if (left == u"other's file") QCOMPARE(Contents(Path), OthersText);
    const QString Line = said.contains(u'%') ? said.arg(Through) : said;
    QCOMPARE(Said, said.isEmpty() ? QString() : QStringLiteral("bremmel: %1: \"%2\"").arg(Tool, Path) + Line + u'\n');
    if (!Written.isEmpty()) {
        const QByteArray Text = Contents(Written);
        QVERIFY2(tool == u"capture" ? Text.startsWith("$comment")
                                    : Text.startsWith("CTR_8254ModeLoad 4294967293 0 3 1 150 -> 0\n"),
                 Text.constData());
        // A replaced capture keeps the mode the user gave the file.
        struct stat Status;
        QCOMPARE(stat(Written.toLocal8Bit().constData(), &Status), 0);
        QCOMPARE(Status.st_mode & 0777, left == u"user's file" ? 0640u : 0600u);
        QCOMPARE(Status.st_uid, User.Uid);
    }
    // Nothing of the user's is left in the shared folder but what they asked for.
    const QStringList Entries = QDir(Shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    QVERIFY2(Entries.size() <= 1, qPrintable(Entries.join(u' ')));
}

QTEST_GUILESS_MAIN(SharedFoldersTest)
#include "tst_shared_folders.moc"
