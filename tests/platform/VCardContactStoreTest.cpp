/*
 * Tests a vCard contact store on three levels: the static parser fed with byte strings, the store
 * reading a temporary folder, and a service that reloads as that folder changes. Helpers build
 * card bytes and write them to disk, and a stored consent word decides whether the store reads at
 * all. That word lives in settings shared by the tests, so the fixture removes it before and after
 * each one. Notices of folder changes come asynchronously, so the watching tests run the event
 * loop with a timeout.
 */
#include "core/ContactsService.h"
#include "platform/VCardContactStore.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Contact = ContactStore::Contact;
using Authorization = ContactStore::Authorization;
using Kind = ContactStore::AccessAnswer::Kind;

// Encodes a real 2 by 2 image, so the photo checks can compare the parsed bytes with exactly what
// went in.
QByteArray pngBytes()
{
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Folds a content line at 30 characters the way writers do: CRLF, then one space.
QByteArray folded(const QByteArray &line)
{
    QByteArray out;
    // Steps through the line by bytes: 65 bytes give pieces of 30, 30 and 5, with a break before
    // the second and the third. mid() clips the last piece by itself.
    for (qsizetype i = 0; i < line.size(); i += 30) {
        if (i > 0)
            out += "\r\n ";
        out += line.mid(i, 30);
    }
    // The closing CRLF lets the result be joined with further lines directly.
    return out + "\r\n";
}

// A minimal card with CRLF endings. An empty uid still writes a UID line, only without a value,
// which one test uses to reach the fallback identifier; version lets a test ask for a format the
// parser drops.
QByteArray card(const QByteArray &uid, const QByteArray &name, const QByteArray &version = "3.0")
{
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\nUID:" + uid + "\r\nFN:" + name + "\r\nEND:VCARD\r\n";
}

// Keeps order and repeats, so comparing the result checks both the sequence and the number of
// contacts.
QStringList identifiers(const QList<Contact> &contacts)
{
    QStringList out;
    for (const Contact &c : contacts)
        out.append(c.identifier);
    return out;
}

// Replaces the whole file; the data is flushed when the QFile is destroyed on return. A failed
// open ends this helper only, so the calling test goes on, marked as failed.
void write(const QString &path, const QByteArray &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// An empty value removes the key, which stands for a user who was never asked. sync() writes the
// change out at once instead of leaving it to the event loop.
void setConsent(const QString &value)
{
    QSettings settings(QStringLiteral("Wendlow"), QStringLiteral("Tavrune"));
    if (value.isEmpty())
        settings.remove(VCardContactStore::consentKey);
    else
        settings.setValue(VCardContactStore::consentKey, value);
    settings.sync();
}

// Gives an empty string when no answer is stored.
QString storedConsent()
{
    return QSettings(QStringLiteral("Wendlow"), QStringLiteral("Tavrune"))
        .value(VCardContactStore::consentKey)
        .toString();
}

// Starts each test with an existing, empty folder and no stored consent. A test that wants to read
// contacts has to store consent first.
class VCardContactStoreTest : public ::testing::Test {
protected:
    // Deletes its directory with everything in it when the fixture goes, so tests need not clean
    // up their files.
    QTemporaryDir temp;
    QString folder;

    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        folder = temp.path() + "/Contacts";
        ASSERT_TRUE(QDir().mkpath(folder));
        setConsent({});
    }
    // gtest runs this after a fatal failure too, so a broken test leaves no consent behind for the
    // next one.
    void TearDown() override { setConsent({}); }

    // Collects the contacts in the order the store hands them out. An empty list alone does not
    // tell a refused read from an empty folder; for that a caller passes ok, which receives the
    // result of the enumeration.
    QList<Contact> readAll(VCardContactStore &store, bool *ok = nullptr)
    {
        QList<Contact> out;
        QString error;
        const bool result = store.enumerateContacts(
            [&](const Contact &c) {
                out.append(c);
                return true;
            },
            &error);
        if (ok)
            *ok = result;
        return out;
    }
};

// Three cards in one buffer cover the spellings the parser has to accept: a byte order mark in
// front, folded lines, a grouped property such as item1.EMAIL, lower-case begin and version, CRLF
// and bare LF endings, and both ways to embed a photo.
TEST(VCardParsing, ReadsVersion3And4Cards)
{
    const QByteArray photo = pngBytes();
    const QByteArray data = "\xEF\xBB\xBF"
                            "BEGIN:VCARD\r\n"
                            "VERSION:3.0\r\n"
        + folded("FN:Ann Marie Archer-Longname-Who-Needs-Folding")
        + "N:Archer;Ann;;;\r\n"
          "TEL;TYPE=CELL,VOICE:(415) 555-0101\r\n"
          "item1.EMAIL;TYPE=INTERNET:ann@example.com\r\n"
          "item1.X-ABLabel:home\r\n"
        + folded("PHOTO;ENCODING=b;TYPE=PNG:" + photo.toBase64())
        + "UID:ann-1\r\n"
          "END:VCARD\r\n"
          // vCard 4: a name only in N, a tel: URI with an extension, a data URI photo, LF endings.
          "begin:vcard\n"
          "version:4.0\n"
          "N:Baker;Bob;J.,K.;Dr.;Jr.\n"
          "TEL;VALUE=uri;TYPE=\"voice,cell\":tel:+1-415-555-0202;ext=77\n"
          "EMAIL:bob@example.org\n"
          "EMAIL:bob.work@example.org\n"
          "PHOTO;MEDIATYPE=image/png:data:image/png;base64,"
        + photo.toBase64()
        + "\n"
          "END:VCARD\n"
          // Escapes in text, a quoted parameter holding ":" and ";".
          "BEGIN:VCARD\r\n"
          "VERSION:4.0\r\n"
          "FN:Doe\\, Jane\\; \\\\ Co\r\n"
          "EMAIL;X-NOTE=\"a:b;c\":jane@example.net\r\n"
          "END:VCARD\r\n";

    const QList<Contact> cards = VCardContactStore::parseCards(data, "people.vcf");
    ASSERT_EQ(cards.size(), 3);

    EXPECT_EQ(cards[0].identifier, "ann-1");
    EXPECT_EQ(cards[0].fullName, "Ann Marie Archer-Longname-Who-Needs-Folding");
    EXPECT_EQ(cards[0].phoneNumbers, QStringList{"(415) 555-0101"});
    EXPECT_EQ(cards[0].emailAddresses, QStringList{"ann@example.com"});
    // The thumbnail is the decoded image file byte for byte, not a re-encoded picture.
    EXPECT_EQ(cards[0].thumbnailData, photo);

    // Without a UID the identifier is built from the file name and the card's position counted
    // from 1, so the second card becomes people.vcf#2.
    EXPECT_EQ(cards[1].identifier, "people.vcf#2");
    // N lists family, given, additional, prefix and suffix. Without FN the parts are put in
    // reading order, prefix first and family before suffix, and the comma between the additional
    // names J. and K. becomes a space.
    EXPECT_EQ(cards[1].fullName, "Dr. Bob J. K. Baker Jr.");
    // Both the tel: scheme and the ;ext=77 part are cut off, leaving the bare number.
    EXPECT_EQ(cards[1].phoneNumbers, QStringList{"+1-415-555-0202"});
    EXPECT_EQ(cards[1].emailAddresses, QStringList({"bob@example.org", "bob.work@example.org"}));
    EXPECT_EQ(cards[1].thumbnailData, photo);

    // The string literal doubles each backslash, so the card holds an escaped comma, an escaped
    // semicolon and an escaped backslash; one backslash is left after unescaping.
    EXPECT_EQ(cards[2].fullName, "Doe, Jane; \\ Co");
    // The colon and the semicolon inside the quotes must not end the parameter; the value starts
    // at the colon after the closing quote.
    EXPECT_EQ(cards[2].emailAddresses, QStringList{"jane@example.net"});
    EXPECT_TRUE(cards[2].thumbnailData.isEmpty());
}

// Each bad fragment stands between two good cards and may cost nothing but itself: both neighbours
// have to come out, in order.
TEST(VCardParsing, MalformedCardsAreSkippedAndTheRestRead)
{
    struct Case {
        const char *label;
        QByteArray bad;
    };
    // The noise row passes its length of 11 because its first byte is NUL; a length taken from the
    // terminator would be 0 and the row would test nothing.
    const Case cases[] = {
        {"no END before the next card", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Lost\r\n"},
        {"no VERSION", "BEGIN:VCARD\r\nFN:Lost\r\nEND:VCARD\r\n"},
        {"unsupported version", card("lost", "Lost", "2.1")},
        {"line without a colon", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Lost\r\nTEL 4155550101\r\nEND:VCARD\r\n"},
        {"unclosed quote", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN;X=\"oops:Lost\r\nEND:VCARD\r\n"},
        {"empty property name", "BEGIN:VCARD\r\nVERSION:3.0\r\n:Lost\r\nEND:VCARD\r\n"},
        {"binary noise with NUL bytes", QByteArray("\x00\xff\xfe:\x01\r\n\x80\x81\r\n", 11)},
        {"stray END", "END:VCARD\r\n"},
    };
    for (const Case &c : cases) {
        // In the row without END, the BEGIN of the second card arrives while the first fragment is
        // still open, so the parser has to drop the open card and start afresh there.
        const QByteArray data = card("first", "First") + c.bad + card("second", "Second");
        EXPECT_EQ(identifiers(VCardContactStore::parseCards(data, "f.vcf")), QStringList({"first", "second"}))
            << c.label;
    }
    // A card cut off by the end of the file.
    EXPECT_EQ(identifiers(
                  VCardContactStore::parseCards(card("first", "First") + "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cut", "f")),
              QStringList{"first"});
}

// An unusable photo costs only the photo. The card itself and its phone number have to survive in
// each row.
TEST(VCardParsing, BrokenOrOversizedPhotoLeavesTheCardWithoutOne)
{
    // One byte over the limit once decoded; the base64 text itself is about a third longer.
    const QByteArray oversized = QByteArray(VCardContactStore::maxPhotoBytes + 1, 'x').toBase64();
    struct Case {
        const char *label;
        QByteArray photoLine;
    };
    const Case cases[] = {
        {"not base64", "PHOTO;ENCODING=b;TYPE=JPEG:@@@not*base64@@@"},
        {"stray character inside", "PHOTO;ENCODING=BASE64:iVBORw0K!GgoAAAANSUhEUg=="},
        {"data URI without base64", "PHOTO:data:image/png,%89PNG"},
        {"remote address never fetched", "PHOTO;VALUE=uri:https://example.com/a.png"},
        {"over the size bound", "PHOTO;ENCODING=b:" + oversized},
        {"over the size bound as data URI", "PHOTO:data:image/jpeg;base64," + oversized},
    };
    for (const Case &c : cases) {
        const QByteArray data =
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nTEL:4155550101\r\n" + c.photoLine + "\r\nEND:VCARD\r\n";
        const QList<Contact> cards = VCardContactStore::parseCards(data, "f");
        ASSERT_EQ(cards.size(), 1) << c.label;
        EXPECT_TRUE(cards[0].thumbnailData.isEmpty()) << c.label;
        EXPECT_EQ(cards[0].phoneNumbers, QStringList{"4155550101"}) << c.label;
    }
}

// Mixes good card files with entries to pass over: noise, another extension, a directory and a
// dangling link that both end in .vcf, and a file over the size limit. None of them may turn the
// read into a failure, so ok still has to be true.
TEST_F(VCardContactStoreTest, ReadsEveryCardFileAndSkipsBadFiles)
{
    setConsent("authorized");
    write(folder + "/a.vcf", card("ann", "Ann") + card("bob", "Bob"));
    // The upper-case extension has to be accepted as well.
    write(folder + "/b.VCF", card("ann", "Ann again"));   // a repeated UID is still another contact
    write(folder + "/junk.vcf", QByteArray(4096, '\x07'));
    write(folder + "/notes.txt", card("txt", "Not a card file"));
    ASSERT_TRUE(QDir().mkpath(folder + "/folder.vcf"));
    // The target is never created, so the link is an entry in the folder that cannot be opened.
    ASSERT_TRUE(QFile::link(folder + "/missing-target", folder + "/dangling.vcf"));
    {
        QFile big(folder + "/big.vcf");
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        big.write(card("big", "Too big"));
        // Growing the file reaches one byte over the limit without writing that much data. It
        // begins with a valid card, so "big" among the results would mean the size limit was not
        // applied.
        ASSERT_TRUE(big.resize(VCardContactStore::maxFileBytes + 1));
    }
    write(folder + "/z.vcf", card("zed", "Zed", "4.0"));

    VCardContactStore store(folder);
    bool ok = false;
    const QList<Contact> contacts = readAll(store, &ok);
    EXPECT_TRUE(ok);
    // Files are read in name order: a, b, z. The second "ann" becomes ann#2, which keeps
    // identifiers unique within one read.
    EXPECT_EQ(identifiers(contacts), QStringList({"ann", "bob", "ann#2", "zed"}));
}

TEST_F(VCardContactStoreTest, ReadsTheAddressBooksOfAVdirOneLevelDown)
{
    // vdirsyncer and khard keep one folder per address book, one card per file.
    setConsent("authorized");
    write(folder + "/top.vcf", card("top", "Top"));
    ASSERT_TRUE(QDir().mkpath(folder + "/work/deeper"));
    ASSERT_TRUE(QDir().mkpath(folder + "/home"));
    write(folder + "/work/1.vcf", card("wen", "Wen"));
    write(folder + "/work/deeper/2.vcf", card("deep", "Too deep"));
    write(folder + "/home/1.vcf", card("", "No UID"));
    VCardContactStore store(folder);
    bool ok = false;
    // The card in the folder itself comes first, then the books by name, so home precedes work
    // although work was made first. The empty UID falls back to the path below the folder plus the
    // position, home/1.vcf#1. work/deeper lies two levels down and is left out.
    EXPECT_EQ(identifiers(readAll(store, &ok)), QStringList({"top", "home/1.vcf#1", "wen"}));
    EXPECT_TRUE(ok);

    // A card synced into a book is noticed.
    QSignalSpy changed(&store, &ContactStore::changed);
    // The spy is connected before this write, so the notice cannot slip past it.
    write(folder + "/home/2.vcf", card("new", "New"));
    QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 5000);
    EXPECT_EQ(readAll(store, &ok).size(), 4);
}

// A folder that does not exist is a successful read of nothing and leaves access Authorized. A
// path that exists but is no folder is treated differently: AuthorizationFollowsTheStoredConsent
// expects Denied for it.
TEST_F(VCardContactStoreTest, MissingFolderHoldsNoContacts)
{
    setConsent("authorized");
    VCardContactStore store(temp.path() + "/nowhere");
    bool ok = false;
    EXPECT_TRUE(readAll(store, &ok).isEmpty());
    EXPECT_TRUE(ok);
    EXPECT_EQ(store.authorizationStatus(), Authorization::Authorized);
}

// Authorized needs both the stored word and a path that can be read as a folder. An unknown word
// counts as never asked, not as a refusal.
TEST_F(VCardContactStoreTest, AuthorizationFollowsTheStoredConsent)
{
    // A plain file fails as a folder for every user, whereas removed permission bits would not
    // stop a test run as root.
    QString notAFolder = temp.path() + "/plain-file";
    write(notAFolder, "x");
    struct Case {
        const char *label;
        QString consent;
        QString path;
        Authorization expected;
    };
    const Case cases[] = {
        {"never asked", "", folder, Authorization::NotDetermined},
        {"garbage value", "maybe", folder, Authorization::NotDetermined},
        {"authorized", "authorized", folder, Authorization::Authorized},
        {"denied", "denied", folder, Authorization::Denied},
        {"authorized but unreadable", "authorized", notAFolder, Authorization::Denied},
    };
    for (const Case &c : cases) {
        setConsent(c.consent);
        VCardContactStore store(c.path);
        EXPECT_EQ(store.authorizationStatus(), c.expected) << c.label;
        bool ok = true;
        readAll(store, &ok);
        EXPECT_EQ(ok, c.expected == Authorization::Authorized) << c.label << ": only authorized access reads";
    }
}

// The advice depends on the cause. After a refusal it names the folder, the setting to change and
// the settings file; with consent given but an unusable path it speaks of read permission.
TEST_F(VCardContactStoreTest, AdviceNamesTheFolderAndWhatToChange)
{
    setConsent("denied");
    const QString said = VCardContactStore(folder).accessAdvice();
    EXPECT_TRUE(said.contains(folder)) << said.toStdString();
    EXPECT_TRUE(said.contains("contactsAccess=authorized")) << said.toStdString();
    EXPECT_TRUE(said.contains(QSettings(QStringLiteral("Wendlow"), QStringLiteral("Tavrune")).fileName()));

    const QString notAFolder = temp.path() + "/plain-file";
    write(notAFolder, "x");
    setConsent("authorized");
    const QString unreadable = VCardContactStore(notAFolder).accessAdvice();
    EXPECT_TRUE(unreadable.contains(notAFolder));
    EXPECT_TRUE(unreadable.contains("read permission")) << unreadable.toStdString();
    EXPECT_FALSE(unreadable.contains("System Settings"));
}

// With no prompt set, a request is granted: the store makes the folder, including its missing
// parent, and stores the answer.
TEST_F(VCardContactStoreTest, RequestWithoutPromptGrantsAndRemembers)
{
    const QString fresh = temp.path() + "/Wendlow/Contacts";
    VCardContactStore store(fresh);
    // Empty until the callback runs, so "no answer yet" differs from every kind of answer.
    std::optional<ContactStore::AccessAnswer> answer;
    store.requestAccess([&](const ContactStore::AccessAnswer &a) { answer = a; });
    EXPECT_FALSE(answer) << "the answer comes later, never inside the call";
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 2000);
    EXPECT_EQ(answer->kind, Kind::Granted);
    EXPECT_EQ(storedConsent(), "authorized");
    // A second store on the same path sees the grant, so it outlives the object that asked.
    EXPECT_EQ(VCardContactStore(fresh).authorizationStatus(), Authorization::Authorized);
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_TRUE(QFileInfo(fresh).isDir());
    // The mask drops the owner's bits; not one of the six group and other bits may be left.
    EXPECT_EQ(QFile::permissions(fresh) & others, QFile::Permissions()) << "the folder is the user's alone";
}

// The second request has to be answered from the stored refusal, so answers reaches 2 while
// prompts stays at 1.
TEST_F(VCardContactStoreTest, RefusedPromptIsRememberedAndNeverAskedAgain)
{
    VCardContactStore store(folder);
    int prompts = 0;
    store.setConsentPrompt([&](std::function<void(bool)> reply) {
        ++prompts;
        reply(false);
        reply(true);   // a second answer from the prompt is ignored
    });
    int answers = 0;
    // Starts as the opposite of the expected answer, so a callback that leaves it alone cannot
    // pass.
    Kind kind = Kind::Granted;
    store.requestAccess([&](const ContactStore::AccessAnswer &a) {
        ++answers;
        kind = a.kind;
    });
    QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 2000);
    EXPECT_EQ(kind, Kind::Refused);
    EXPECT_EQ(storedConsent(), "denied");
    EXPECT_EQ(store.authorizationStatus(), Authorization::Denied);

    store.requestAccess([&](const ContactStore::AccessAnswer &a) {
        ++answers;
        kind = a.kind;
    });
    QTRY_COMPARE_WITH_TIMEOUT(answers, 2, 2000);
    EXPECT_EQ(kind, Kind::Refused);
    EXPECT_EQ(prompts, 1);
}

// A service over one card in a watched folder, loaded; the tests change the folder under it.
class VCardWatchTest : public VCardContactStoreTest {
protected:
    // Consent and the first card have to be in place before the store is built, and the store
    // before the service that takes a reference to it. The final wait keeps the first load from
    // being mistaken for the reaction to a later change.
    void SetUp() override
    {
        VCardContactStoreTest::SetUp();
        setConsent("authorized");
        write(folder + "/a.vcf", card("ann", "Ann"));
        store = std::make_unique<VCardContactStore>(folder);
        service = std::make_unique<ContactsService>(*store);
        service->reload();
        ASSERT_TRUE(shows(1)) << service->status().toStdString();
    }
    void TearDown() override
    {
        // The service was built on a reference to the store, so it has to go first.
        service.reset();
        store.reset();
        VCardContactStoreTest::TearDown();
    }

    // Whether the service comes to show `count` cards without photos.
    bool shows(int count)
    {
        // The whole status line is compared, so a new wording in the service makes each wait here
        // run out. The number is simply substituted, so one card reads "1 contacts".
        const QString status = QStringLiteral("%1 contacts \u00B7 0 with photos on this device").arg(count);
        // qWaitFor runs the event loop while it waits and returns as soon as the text matches, or
        // after five seconds.
        return QTest::qWaitFor([&] { return service->status() == status; }, 5000);
    }

    // Declared before service, so the service is destroyed first even without TearDown.
    std::unique_ptr<VCardContactStore> store;
    std::unique_ptr<ContactsService> service;
};

// Waiting for each count before the next change keeps the reloads apart. The counts run 2, 1, 3,
// 4, 0; neighbours differ, so a missed notice shows as a timeout.
TEST_F(VCardWatchTest, ChangingACardFileBringsAReload)
{

    // Edited in place.
    write(folder + "/a.vcf", card("ann", "Ann") + card("bob", "Bob"));
    EXPECT_TRUE(shows(2)) << service->status().toStdString();

    // Replaced by a rename, as editors and sync tools save; then edited again.
    {
        // commit() renames a temporary file over a.vcf. The name then belongs to a new file, which
        // a watch on the old one does not follow, so the edit after it checks that the new file is
        // watched.
        QSaveFile save(folder + "/a.vcf");
        ASSERT_TRUE(save.open(QIODevice::WriteOnly));
        save.write(card("ann", "Ann"));
        ASSERT_TRUE(save.commit());
    }
    EXPECT_TRUE(shows(1)) << service->status().toStdString();
    write(folder + "/a.vcf", card("ann", "Ann") + card("cy", "Cy") + card("dee", "Dee"));
    EXPECT_TRUE(shows(3)) << service->status().toStdString();

    // A new file, then removal of all.
    write(folder + "/b.vcf", card("eve", "Eve"));
    EXPECT_TRUE(shows(4)) << service->status().toStdString();
    ASSERT_TRUE(QFile::remove(folder + "/a.vcf"));
    ASSERT_TRUE(QFile::remove(folder + "/b.vcf"));
    EXPECT_TRUE(shows(0)) << service->status().toStdString();
}

// The book is made and filled without a pause, so its card may already be there when the store
// first hears of the directory. It has to be counted either way.
TEST_F(VCardWatchTest, AddressBookMadeLaterIsWatched)
{

    // A sync tool adds an address book and fills it.
    ASSERT_TRUE(QDir().mkpath(folder + "/work"));
    write(folder + "/work/1.vcf", card("bob", "Bob"));
    EXPECT_TRUE(shows(2)) << service->status().toStdString();
    // A card of the new book edited in place.
    write(folder + "/work/1.vcf", card("bob", "Bob") + card("cy", "Cy"));
    EXPECT_TRUE(shows(3)) << service->status().toStdString();
    // The book goes.
    ASSERT_TRUE(QDir(folder + "/work").removeRecursively());
    // Only the card in the top folder is left.
    EXPECT_TRUE(shows(1)) << service->status().toStdString();
}

// Removing the folder ends a watch on it, so the store has to notice its return and watch it anew.
// The last write checks that files in the new folder are followed too.
TEST_F(VCardWatchTest, FolderRemovedAndMadeAgainIsStillWatched)
{

    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_TRUE(shows(0)) << service->status().toStdString();
    ASSERT_TRUE(QDir().mkpath(folder));
    write(folder + "/b.vcf", card("bob", "Bob") + card("cy", "Cy"));
    EXPECT_TRUE(shows(2)) << service->status().toStdString();
    write(folder + "/b.vcf", card("bob", "Bob"));
    EXPECT_TRUE(shows(1)) << service->status().toStdString();
}

// The store starts on a path that does not exist yet and has to report its creation.
TEST_F(VCardContactStoreTest, FolderCreatedLaterIsWatched)
{
    setConsent("authorized");
    const QString later = temp.path() + "/Later";
    VCardContactStore store(later);
    QSignalSpy changed(&store, &ContactStore::changed);
    ASSERT_TRUE(QDir().mkpath(later));
    // This notice belongs to the new folder. Waiting for it before the write keeps it from being
    // taken for the notice about the card.
    ASSERT_TRUE(changed.wait(5000));
    write(later + "/a.vcf", card("ann", "Ann"));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(identifiers(readAll(store)), QStringList{"ann"});
}

}   // namespace
