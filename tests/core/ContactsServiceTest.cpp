/*
 * Checks how ContactsService turns the contacts of a FakeContactStore into names and photos keyed
 * by handle, and how it reports progress in a status line. A test sets the fake's access status
 * and contacts, calls reload() or connect() or sends a change notice, then runs the event loop,
 * because results come back from a worker thread. Holding an enumeration or an access answer in
 * the fake freezes the service halfway, so overlapping calls, withdrawn access and early
 * destruction happen in a fixed order. The hold has to be set before the call it should catch.
 * Conversations then go through applyNames() and photo() to check the matching against the loaded
 * maps.
 */
#include "core/ContactsService.h"
#include "support/FakeContactStore.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <thread>

namespace {

using Contact = ContactStore::Contact;
using Authorization = ContactStore::Authorization;
using Kind = ContactStore::AccessAnswer::Kind;

// Encodes a one-colour image in memory. PNG is lossless, so a test can compare a decoded pixel
// with the exact colour given here. The fill is needed because a new QImage has uninitialised
// pixels.
QByteArray png(QColor colour, int width = 4, int height = 4)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The id comes from the name, so two chats with the same name share an id. The message list starts
// empty; a test that needs messages sets them afterwards.
Conversation chat(QString name, QStringList participants)
{
    return Conversation(QStringLiteral("chat-") + name, name, std::move(participants), {});
}

// Uses the handle as both name and sole participant: oneToOne("4155550101") is named "4155550101",
// the form applyNames() takes as not yet named.
Conversation oneToOne(const QString &handle) { return chat(handle, {handle}); }

// Delivers what is already queued; the second pass gives a turn to events the first one caused. It
// does not wait for a worker thread, so use readsFinish() when a read is still running.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Runs the event loop until the service has shown what its reads brought.
[[nodiscard]] bool readsFinish(const ContactsService &service)
{
    // Gives up after 5 seconds so that a stuck read fails the test instead of hanging it. The 20
    // ms limit on each wait lets the deadline be checked even when no event arrives.
    const QDeadlineTimer deadline(5000);
    while (service.reading() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return !service.reading();
}

// A failed ASSERT leaves only this helper, not the test that called it, so the caller still runs
// its own checks. When the reload starts no read, the wait ends at once.
void reloadAndWait(ContactsService &service)
{
    service.reload();
    ASSERT_TRUE(readsFinish(service));
}

class ContactsServiceTest : public ::testing::Test {
protected:
    // Belongs to the fixture, so it outlives a service created in a test body. Tests that skip
    // authorizeWith() keep the fake's default status, from which connect() asks for access.
    FakeContactStore store;

    void authorizeWith(QList<Contact> contacts)
    {
        store.status = Authorization::Authorized;
        store.contacts = std::move(contacts);
    }
};

TEST_F(ContactsServiceTest, LoadKeysNamesAndPhotosByHandleAndDropsSharedOnes)
{
    const QByteArray red = png(Qt::red);
    authorizeWith({
        // The same number in two written forms, and an e-mail in capitals.
        {"ann", "Ann Archer", {"(415) 555-0101", "+1 415 555 0101"}, {"Ann@Example.COM"}, red},
        // Bob and an unnamed contact without photo share a number: it goes to neither.
        {"bob", "Bob Baker", {"415-555-0202", "415-555-0303"}, {}, red},
        {"shares-bob", "", {"+14155550202"}, {}, {}},
        // No name: still counted, still gives its photo.
        {"nameless", "", {"415 555 0404"}, {}, png(Qt::blue)},
        // Photo but no handles: counts in both numbers, adds nothing.
        {"no-handles", "Dee", {}, {}, red},
        // Bytes that are no image: no photo, not counted.
        {"broken-photo", "Eve", {"415 555 0505"}, {}, QByteArray("\x89PNG\r\n\x1a\n garbage")},
    });
    ContactsService service(store);
    QSignalSpy photosSpy(&service, &ContactsService::photosChanged);

    reloadAndWait(service);

    // Contacts are counted per card, not per handle: all six count, and the four photos are those
    // of ann, bob, nameless and no-handles. The map below also has four photo keys, but by another
    // sum: two for ann, one for bob's unshared number and one for nameless.
    EXPECT_EQ(service.status(), "6 contacts \u00B7 4 with photos on this device");
    // One signal covers the whole load, however many photos it brought.
    EXPECT_EQ(photosSpy.count(), 1);
    // Ten-digit numbers gain a leading 1, so both written forms of Ann's number become
    // 14155550101, and e-mail addresses are lower-cased. 14155550202 is absent because two
    // contacts claim it, even though one of them has no name. Eve keeps her name although her
    // photo bytes are unreadable.
    const ContactsService::NameMap expectedNames{{"14155550101", "Ann Archer"},
                                                 {"ann@example.com", "Ann Archer"},
                                                 {"14155550303", "Bob Baker"},
                                                 {"14155550505", "Eve"}};
    EXPECT_EQ(service.names(), expectedNames);
    // Sorted so that the comparison does not depend on the order in which the map hands out its
    // keys.
    QStringList photoKeys = service.photos().keys();
    photoKeys.sort();
    EXPECT_EQ(photoKeys, QStringList({"14155550101", "14155550303", "14155550404", "ann@example.com"}));
    EXPECT_EQ(service.photos().value("14155550404").pixelColor(0, 0), QColor(Qt::blue));
}

// Counts appear without digit grouping, as in 1234. An empty store that was read reports zeros,
// which sets it apart from a service that has not loaded yet and still shows its initial text.
TEST_F(ContactsServiceTest, SuccessLineWritesThePlainCounts)
{
    EXPECT_EQ(ContactsService::loadedStatus(120, 37), "120 contacts \u00B7 37 with photos on this device");
    EXPECT_EQ(ContactsService::loadedStatus(1234, 0), "1234 contacts \u00B7 0 with photos on this device");

    authorizeWith({});
    ContactsService service(store);
    EXPECT_EQ(service.status(), "Phone numbers and email addresses");
    reloadAndWait(service);
    EXPECT_EQ(service.status(), "0 contacts \u00B7 0 with photos on this device");
}

TEST_F(ContactsServiceTest, ReadsOffTheMainThreadThenShowsNamesThenPhotosThenTheLine)
{
    authorizeWith({{"ann", "Ann", {"4155550101"}, {}, png(Qt::red)}, {"bob", "Bob", {"4155550202"}, {}, {}}});
    ContactsService service(store);
    QStringList shown;
    // Both handlers read the maps at the moment of the signal, so the recorded strings show the
    // order of the signals and also what a listener would find in the service at that point.
    QObject::connect(&service, &ContactsService::photosChanged, [&] {
        shown
            << QString("photos, with %1 names and %2 photos").arg(service.names().size()).arg(service.photos().size());
    });
    QObject::connect(&service, &ContactsService::statusChanged, [&](const QString &status) {
        shown << QString("%1, with %2 photos").arg(status).arg(service.photos().size());
    });

    store.holdEnumerations = true;
    service.reload();
    EXPECT_TRUE(service.reading());
    ASSERT_TRUE(store.waitForHeldEnumeration());
    // The fake notes the thread it is enumerated on; it must differ from the one running the test,
    // or a slow store would block the event loop.
    EXPECT_NE(store.enumerationThread.load(), QThread::currentThread());
    settle();
    EXPECT_TRUE(shown.isEmpty()) << "nothing changes before the read is done";
    EXPECT_EQ(service.status(), ContactsService::initialStatus);

    store.releaseEnumeration();
    ASSERT_TRUE(readsFinish(service));
    // Names are already in place when photosChanged arrives, and the photos are there before the
    // status line announces them.
    EXPECT_EQ(shown,
              QStringList({"photos, with 2 names and 1 photos",
                           "2 contacts \u00B7 1 with photos on this device, with 1 photos"}));
}

// Requests that come in while a read runs are merged: three notices and one reload lead to a
// single follow-up read, for a total of two enumerations.
TEST_F(ContactsServiceTest, ChangesDuringAReadMakeExactlyOneMoreRead)
{
    authorizeWith({{"ann", "Ann", {"4155550101"}, {}, {}}});
    ContactsService service(store);
    store.holdEnumerations = true;
    service.reload();
    ASSERT_TRUE(store.waitForHeldEnumeration());

    // A sync tool rewrites the folder three times and the window comes back to the front.
    for (int i = 0; i < 3; ++i) {
        store.notifyChanged();
        // Delivers each notice on its own while the read is still held, so the service really sees
        // three separate ones.
        settle();
    }
    service.reload();

    store.releaseEnumeration();
    // The first read ends with the one contact it had. Enumerations are still being held, so the
    // follow-up read stops at the hold and can be caught on the next line.
    QTRY_COMPARE_WITH_TIMEOUT(service.status(), QString("1 contacts \u00B7 0 with photos on this device"), 5000);
    ASSERT_TRUE(store.waitForHeldEnumeration()) << "one more read follows";
    // Added after the first result was shown, so a line with two contacts can only come from the
    // second read. The hold is lifted before the release, so a surplus third read would run
    // through and show up in the count.
    store.contacts.append({"bob", "Bob", {"4155550202"}, {}, {}});
    store.holdEnumerations = false;
    store.releaseEnumeration();
    ASSERT_TRUE(readsFinish(service));
    settle();
    EXPECT_FALSE(service.reading());
    EXPECT_EQ(store.enumerations.load(), 2);
    EXPECT_EQ(service.status(), "2 contacts \u00B7 0 with photos on this device");
}

// Losing access counts at once, even with a read under way: the line changes inside reload(). The
// result of the old read must then neither replace that line nor fill the maps, and no follow-up
// read is started.
TEST_F(ContactsServiceTest, AccessTurnedOffDuringAReadDropsWhatItRead)
{
    authorizeWith({{"ann", "Ann", {"4155550101"}, {}, png(Qt::red)}});
    ContactsService service(store);
    store.holdEnumerations = true;
    service.reload();
    ASSERT_TRUE(store.waitForHeldEnumeration());

    store.status = Authorization::Denied;
    service.reload();
    EXPECT_EQ(service.status(), "Contacts access is off.");
    store.holdEnumerations = false;
    store.releaseEnumeration();
    ASSERT_TRUE(readsFinish(service));
    settle();
    EXPECT_EQ(service.status(), "Contacts access is off.");
    EXPECT_TRUE(service.names().isEmpty());
    EXPECT_TRUE(service.photos().isEmpty());
    EXPECT_EQ(store.enumerations.load(), 1);
}

TEST_F(ContactsServiceTest, ResultArrivingAfterTheServiceIsGoneIsDropped)
{
    authorizeWith({{"ann", "Ann", {"4155550101"}, {}, png(Qt::red)}});
    auto service = std::make_unique<ContactsService>(store);
    service->reload();
    // The read is done and its result waits in the event queue.
    ASSERT_TRUE(store.waitForEnumerationDone(1));
    // Destroys the service before the event loop runs again. The settle() that follows delivers
    // what is queued, which must not reach the destroyed object.
    service.reset();
    settle();
    EXPECT_EQ(store.enumerations.load(), 1);
}

TEST_F(ContactsServiceTest, ServiceGoneDuringAReadStopsItAndWaitsForIt)
{
    // This test has a store of its own because it destroys the store before the test ends, which
    // the fixture's member would not allow.
    auto fake = std::make_unique<FakeContactStore>();
    fake->status = Authorization::Authorized;
    // Three contacts make an early stop visible: a read that ran to its end would make three
    // visits instead of one.
    for (const char *id : {"ann", "bob", "cy"})
        fake->contacts.append({id, id, {}, {}, {}});
    fake->holdEnumerations = true;
    auto service = std::make_unique<ContactsService>(*fake);
    service->reload();
    ASSERT_TRUE(fake->waitForHeldEnumeration());

    // The main thread is blocked in the destructor below, so the release has to come from another
    // thread. The 50 ms delay lets the destructor begin first; released earlier, the read could
    // pass more contacts before being told to stop.
    std::thread user([&] {
        QThread::msleep(50);
        fake->releaseEnumeration();
    });
    service.reset();
    // The store may go now: nothing reads it any more.
    EXPECT_EQ(fake->enumerationsDone.load(), 1);
    // The checks before join() are EXPECTs on purpose: an ASSERT would return while the thread is
    // still joinable, and destroying such a std::thread ends the program.
    EXPECT_EQ(fake->visits.load(), 1) << "the read stopped at the first contact";
    // Must come before the store is destroyed, as the thread still uses it.
    user.join();
    fake.reset();
    settle();
}

// Only full authorization lets a reload read; Limited is treated like Denied here. A failed
// enumeration also empties the maps rather than keeping the earlier contacts, and its error text
// is appended to the status line.
TEST_F(ContactsServiceTest, ReloadWithoutAccessOrWithAFailureClearsTheMaps)
{
    struct Case {
        const char *label;
        Authorization status;
        std::optional<QString> error;
        QString expected;
    };
    const Case cases[] = {
        {"not determined", Authorization::NotDetermined, {}, "Contacts access is off."},
        {"restricted", Authorization::Restricted, {}, "Contacts access is off."},
        {"denied", Authorization::Denied, {}, "Contacts access is off."},
        {"limited", Authorization::Limited, {}, "Contacts access is off."},
        {"enumeration fails", Authorization::Authorized, QStringLiteral("Store is busy."),
         "Contacts could not be loaded: Store is busy."},
    };
    for (const Case &c : cases) {
        // A new store and service per case, loaded successfully first, so that empty maps
        // afterwards prove clearing and not merely that nothing was ever loaded.
        FakeContactStore fake;
        fake.status = Authorization::Authorized;
        fake.contacts = {{"ann", "Ann", {"4155550101"}, {}, png(Qt::red)}};
        ContactsService service(fake);
        reloadAndWait(service);
        ASSERT_EQ(service.names().size(), 1) << c.label;

        fake.status = c.status;
        fake.enumerationError = c.error;
        reloadAndWait(service);
        EXPECT_EQ(service.status(), c.expected) << c.label;
        EXPECT_TRUE(service.names().isEmpty()) << c.label;
        EXPECT_TRUE(service.photos().isEmpty()) << c.label;
        EXPECT_EQ(fake.accessRequests, 0) << c.label << ": a reload never asks";
    }
}

// Connecting asks for access only when the status is NotDetermined or Limited. Restricted and
// Denied are settled without a request, and the outcomes without access or with a failure leave
// the maps empty. The store's advice is appended to the denied and refused lines, but not to the
// restricted one.
TEST_F(ContactsServiceTest, ConnectShowsTheLineOfEveryOutcome)
{
    struct Case {
        const char *label;
        Authorization status;
        Kind answer;
        std::optional<QString> loadError;
        int expectedRequests;
        QString expected;
    };
    // The first two rows hold a Granted answer on purpose: if the service asked after all, the
    // request count would give it away.
    const Case cases[] = {
        {"restricted",
         Authorization::Restricted,
         Kind::Granted,
         {},
         0,
         "Contacts access is restricted by this device\u2019s settings or administrator."},
        {"denied", Authorization::Denied, Kind::Granted, {}, 0, "Contacts access is off. Cards live in ~/cards."},
        {"answered no",
         Authorization::NotDetermined,
         Kind::Refused,
         {},
         1,
         "Contacts access was not granted. Cards live in ~/cards."},
        {"request fails",
         Authorization::NotDetermined,
         Kind::Failed,
         {},
         1,
         "Contacts could not be loaded: Prompt unavailable."},
        {"granted but load fails", Authorization::NotDetermined, Kind::Granted, QStringLiteral("Store is busy."), 1,
         "Contacts could not be loaded: Store is busy."},
        {"granted",
         Authorization::NotDetermined,
         Kind::Granted,
         {},
         1,
         "2 contacts \u00B7 1 with photos on this device"},
        {"limited asks too",
         Authorization::Limited,
         Kind::Granted,
         {},
         1,
         "2 contacts \u00B7 1 with photos on this device"},
    };
    for (const Case &c : cases) {
        FakeContactStore fake;
        fake.status = Authorization::Authorized;
        fake.contacts = {{"ann", "Ann", {"4155550101"}, {}, png(Qt::red)}, {"bob", "Bob", {}, {"b@x.org"}, {}}};
        fake.advice = "Cards live in ~/cards.";
        ContactsService service(fake);
        reloadAndWait(service);   // something loaded before, so clearing shows

        fake.status = c.status;
        fake.answer = {c.answer, c.answer == Kind::Failed ? QStringLiteral("Prompt unavailable.") : QString()};
        fake.enumerationError = c.loadError;
        // Created after the first load and just before connect(), so it records the changes of
        // this one call.
        QSignalSpy connectingSpy(&service, &ContactsService::connectingChanged);
        service.connect();
        // connecting() stays true until the load after a grant has finished, which is why the
        // final line and maps can be checked right after this wait.
        QTRY_VERIFY_WITH_TIMEOUT(!service.connecting(), 2000);

        EXPECT_EQ(service.status(), c.expected) << c.label;
        EXPECT_EQ(fake.accessRequests, c.expectedRequests) << c.label;
        // A Granted answer alone is not enough, since it must also have been asked for and the
        // load must succeed. Then both contacts give a name, Bob through his e-mail address, and
        // only Ann gives a photo.
        const bool loaded = c.answer == Kind::Granted && c.expectedRequests == 1 && !c.loadError;
        EXPECT_EQ(service.names().size(), loaded ? 2 : 0) << c.label;
        EXPECT_EQ(service.photos().size(), loaded ? 1 : 0) << c.label;
        // Exactly one true and one false are expected, also when no request is made. This is an
        // ASSERT because the next lines index both entries.
        ASSERT_EQ(connectingSpy.count(), 2) << c.label;
        EXPECT_TRUE(connectingSpy.at(0).at(0).toBool()) << c.label;
        EXPECT_FALSE(connectingSpy.at(1).at(0).toBool()) << c.label;
    }
}

TEST_F(ContactsServiceTest, SecondConnectWhileOneWaitsReturnsAtOnce)
{
    store.holdAnswers = true;
    store.contacts = {{"ann", "Ann", {"4155550101"}, {}, {}}};
    ContactsService service(store);

    service.connect();
    ASSERT_TRUE(service.connecting());
    // The spies start after the first connect(), so a count of zero means that the second call
    // emitted nothing.
    QSignalSpy statusSpy(&service, &ContactsService::statusChanged);
    QSignalSpy connectingSpy(&service, &ContactsService::connectingChanged);
    service.connect();
    settle();
    EXPECT_EQ(store.accessRequests, 1);
    EXPECT_TRUE(service.connecting());
    EXPECT_EQ(statusSpy.count(), 0);
    EXPECT_EQ(connectingSpy.count(), 0);
    EXPECT_EQ(service.status(), "Phone numbers and email addresses");

    store.answerHeld();
    QTRY_VERIFY_WITH_TIMEOUT(!service.connecting(), 2000);
    EXPECT_EQ(service.status(), "1 contacts \u00B7 0 with photos on this device");

    // Once finished, connecting may run again.
    service.connect();
    // Read without a turn of the event loop, so the request must be made inside connect() itself.
    EXPECT_EQ(store.accessRequests, 2);
}

// The pending answer is delivered to a service that no longer exists. There is no value to
// compare; the test passes if that delivery does no harm.
TEST_F(ContactsServiceTest, AnswerArrivingAfterTheServiceIsGoneIsDropped)
{
    store.holdAnswers = true;
    auto service = std::make_unique<ContactsService>(store);
    service->connect();
    service.reset();
    store.answerHeld();
    settle();
    SUCCEED();
}

// A conversation counts as unnamed when its name equals its participants joined with ", ". In the
// group case two handles are replaced and 555-9999, which has no contact, stays as it is. "Book
// club" is kept although both of its numbers are known, and a name already replaced no longer
// matches, so applying names twice changes nothing more.
TEST_F(ContactsServiceTest, ApplyNamesRenamesOnlyConversationsStillNamedByTheirParticipants)
{
    authorizeWith({
        {"ann", "Ann Archer", {"+1 (415) 555-0101"}, {"ann@example.com"}, {}},
        {"bob", "Bob Baker", {"415 555 0202"}, {}, {}},
    });
    ContactsService service(store);
    reloadAndWait(service);

    struct Case {
        const char *label;
        Conversation conversation;
        QString expected;
    };
    const Case cases[] = {
        {"one-to-one by number", oneToOne("4155550101"), "Ann Archer"},
        {"e-mail in another case", oneToOne("ANN@Example.com"), "Ann Archer"},
        {"group, unknown handle kept as stored",
         chat("+14155550202, 555-9999, ann@example.com", {"+14155550202", "555-9999", "ann@example.com"}),
         "Bob Baker, 555-9999, Ann Archer"},
        {"display name kept", chat("Book club", {"4155550101", "4155550202"}), "Book club"},
        {"unknown conversation kept", chat("Unknown conversation", {}), "Unknown conversation"},
        {"already renamed kept", chat("Ann Archer", {"4155550101"}), "Ann Archer"},
    };
    QList<Conversation> input;
    for (const Case &c : cases)
        input.append(c.conversation);
    // The first case is one that gets renamed, so giving it a message shows that renaming keeps
    // the messages.
    input.first().messages = {Message{}};

    const QList<Conversation> output = service.applyNames(input);
    ASSERT_EQ(output.size(), input.size());
    for (qsizetype i = 0; i < output.size(); ++i) {
        EXPECT_EQ(output[i].name, cases[i].expected) << cases[i].label;
        EXPECT_EQ(output[i].id, input[i].id) << cases[i].label;
        EXPECT_EQ(output[i].participants, input[i].participants) << cases[i].label;
        EXPECT_EQ(output[i].messages, input[i].messages) << cases[i].label;
    }
}

TEST_F(ContactsServiceTest, PhotoOnlyForOneToOneConversations)
{
    authorizeWith({
        {"ann", "Ann", {"4155550101"}, {"ann@example.com"}, png(Qt::red)},
        {"bob", "Bob", {"4155550202"}, {}, png(Qt::green)},
        {"cy", "Cy", {"4155550303"}, {}, {}},
    });
    ContactsService service(store);
    reloadAndWait(service);

    // The handle is written differently from the stored number, so the lookup has to bring both to
    // the same form.
    const auto annPhoto = service.photo(oneToOne("(415) 555-0101"));
    ASSERT_TRUE(annPhoto);
    EXPECT_EQ(annPhoto->pixelColor(0, 0), QColor(Qt::red));
    EXPECT_TRUE(service.photo(oneToOne("Ann@EXAMPLE.com")));

    // Both members have a photo of their own, so the empty result comes from this being a group
    // and not from a missing picture.
    EXPECT_FALSE(service.photo(chat("g", {"4155550101", "4155550202"}))) << "a group gets no photo";
    EXPECT_FALSE(service.photo(chat("Unknown conversation", {})));
    EXPECT_FALSE(service.photo(oneToOne("4155550303"))) << "contact without photo";
    EXPECT_FALSE(service.photo(oneToOne("4155559999"))) << "no contact";
}

// One pixel too wide but only one pixel high: the limit applies to a side, not to the area. The
// contact still counts, just without a photo.
TEST_F(ContactsServiceTest, OversizedPhotoIsNotDecoded)
{
    authorizeWith({{"big", "Big", {"4155550101"}, {}, png(Qt::red, ContactsService::maxPhotoSide + 1, 1)}});
    ContactsService service(store);
    reloadAndWait(service);
    EXPECT_EQ(service.status(), "1 contacts \u00B7 0 with photos on this device");
    EXPECT_FALSE(service.photo(oneToOne("4155550101")));
}

// A notice from the store is enough to start a read, with no call to reload() and no request for
// access. The notice is handled in the event loop, so the signal cannot fire before wait() begins
// to listen.
TEST_F(ContactsServiceTest, StoreChangeNoticeReloads)
{
    authorizeWith({{"ann", "Ann", {"4155550101"}, {}, {}}});
    ContactsService service(store);
    QSignalSpy statusSpy(&service, &ContactsService::statusChanged);

    store.notifyChanged();
    ASSERT_TRUE(statusSpy.wait(2000));
    EXPECT_EQ(service.status(), "1 contacts \u00B7 0 with photos on this device");

    store.contacts.append({"bob", "Bob", {"4155550202"}, {}, {}});
    store.notifyChanged();
    ASSERT_TRUE(statusSpy.wait(2000));
    EXPECT_EQ(service.status(), "2 contacts \u00B7 0 with photos on this device");
    EXPECT_EQ(store.accessRequests, 0);
}

// The notice is still queued when the service goes out of scope. Delivering it afterwards must not
// start a read, hence zero enumerations.
TEST_F(ContactsServiceTest, ChangeNoticeAfterTheServiceIsGoneIsIgnored)
{
    authorizeWith({});
    {
        ContactsService service(store);
        store.notifyChanged();
    }
    settle();
    EXPECT_EQ(store.enumerations.load(), 0);
}

}   // namespace
