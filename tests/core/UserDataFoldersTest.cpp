// The user's cards and calendars live outside the private folder that backups skip.
#include "core/SecureStore.h"
#include "platform/ICalendarEventStore.h"
#include "platform/VCardContactStore.h"
#include "support/SecureStoreSandbox.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Every call makes a new object, but QSettings objects with the same two names share their data
// within the process, so a value set through one is seen by the next.
QSettings userDefaults() { return QSettings(QStringLiteral("Wendlow"), QStringLiteral("Tavrune")); }

class UserDataFoldersTest : public ::testing::Test {
protected:
    // The default folders depend on these settings, so a value left behind would redirect the next
    // test.
    void SetUp() override { userDefaults().clear(); }
    void TearDown() override { userDefaults().clear(); }

    QString data(const QString &name) const { return sandbox.dataHome() + "/" + name; }

    SecureStoreSandbox sandbox;
};

}   // namespace

// A folder set by the user wins over what exists on disk. Otherwise the new folder is taken if it
// exists, then the old one, and with neither present the answer is the new name.
TEST_F(UserDataFoldersTest, DefaultFoldersAreTheVdirPlacesTheOldOnesOrTheUsersChoice)
{
    struct Case {
        const char *label;
        QStringList existing;   // folders made before the look-up
        QString contactsSetting, calendarsSetting;
        QString contacts, calendars;   // expected, relative to the data home unless absolute
    };
    const QString home = QDir::homePath();
    const Case cases[] = {
        {"nothing yet", {}, {}, {}, "contacts", "calendars"},
        {"only the old folders",
         {"Wendlow/Contacts", "Wendlow/Calendars"},
         {},
         {},
         "Wendlow/Contacts",
         "Wendlow/Calendars"},
        {"old and new",
         {"Wendlow/Contacts", "contacts", "Wendlow/Calendars", "calendars"},
         {},
         {},
         "contacts",
         "calendars"},
        {"the user's choice", {"Wendlow/Contacts"}, "~/Cards", "/srv/cal", home + "/Cards", "/srv/cal"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Which folders exist decides the answer, so those of the case before must be gone.
        QDir(sandbox.dataHome()).removeRecursively();
        for (const QString &folder : c.existing)
            ASSERT_TRUE(QDir().mkpath(data(folder)));
        userDefaults().clear();
        // A case without a choice leaves the key absent instead of storing an empty text.
        if (!c.contactsSetting.isEmpty())
            userDefaults().setValue("contactsFolder", c.contactsSetting);
        if (!c.calendarsSetting.isEmpty())
            userDefaults().setValue("calendarsFolder", c.calendarsSetting);
        auto expected = [&](const QString &path) { return path.startsWith('/') ? path : data(path); };
        EXPECT_EQ(VCardContactStore::defaultFolder(), expected(c.contacts));
        EXPECT_EQ(ICalendarEventStore::defaultFolder(), expected(c.calendars));
    }
}

TEST_F(UserDataFoldersTest, BackupsThatSkipCachesKeepTheCardsAndCalendars)
{
    if (QStandardPaths::findExecutable("tar").isEmpty())
        GTEST_SKIP() << "needs tar";
    // The user makes the contacts folder and puts a card there, as the README says.
    ASSERT_TRUE(QDir().mkpath(VCardContactStore::defaultFolder()));
    QFile card(VCardContactStore::defaultFolder() + "/ana.vcf");
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ana\r\nTEL:4155550101\r\nEND:VCARD\r\n");
    card.close();
    // Tavrune writes its sealed inbox and an agreed time.
    userDefaults().setValue(ICalendarEventStore::consentKey, "authorized");
    ASSERT_EQ(SecureStore::saveBytes("{}", "inbox.enc"), std::nullopt);
    ICalendarEventStore calendars;
    QString error;
    ASSERT_TRUE(calendars.save(
        {ICalendarEventStore::newCalendarFileName, "Meet with Ana", 800000000, 800001800, "wendlow:c:1.0"}, &error))
        << error.toStdString();

    // With --exclude-caches, tar leaves out the content of a folder that holds a valid
    // CACHEDIR.TAG. The archive goes to standard output, and -C with "." makes its names start
    // with "./", as the checks below expect.
    QProcess tar;
    tar.start("tar", {"--exclude-caches", "-cf", "-", "-C", sandbox.dataHome(), "."});
    ASSERT_TRUE(tar.waitForFinished(10000));
    ASSERT_EQ(tar.exitCode(), 0) << tar.readAllStandardError().toStdString();
    QProcess list;
    list.start("tar", {"-tf", "-"});
    list.write(tar.readAllStandardOutput());
    // Tells the second tar that its input has ended; otherwise it could go on waiting for more
    // until the time limit.
    list.closeWriteChannel();
    ASSERT_TRUE(list.waitForFinished(10000));
    const QString names = QString::fromUtf8(list.readAllStandardOutput());
    EXPECT_TRUE(names.contains("./contacts/ana.vcf")) << names.toStdString();
    EXPECT_TRUE(names.contains("./calendars/Personal.ics")) << names.toStdString();
    // The save above was asserted, so the name is missing because tar skipped the folder, not
    // because the file was never written.
    EXPECT_FALSE(names.contains("inbox.enc")) << "the private folder is skipped";

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(sandbox.folder()).constData(), &info), 0);
    // The mask drops the file type bits that st_mode also carries; 0700 leaves access to the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}
