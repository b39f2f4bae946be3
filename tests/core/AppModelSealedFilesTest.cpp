// The application model on the real secure store (sealed files in a sandbox, the
// keychain double holding the key): a keyring locked at launch, and files that fail to open.
#include "core/AppModel.h"
#include "core/SecureStore.h"
#include "core/StrictJson.h"
#include "deletion/DeletionController.h"
#include "replying/BatchReplyDraft.h"
#include "support/FakeAppEnvironment.h"
#include "support/UnwritableFile.h"

#include <QFile>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

using Op = InMemoryKeychain::Op;

namespace {

const TimePoint now = 788918400.0;   // the virtual clock's start

// The message id is "<id>-m" and the number ends in the id's last character. Equal arguments give
// an equal conversation, which lets a test rebuild the one earlierRun() stored and match its
// revision and draft key.
Conversation person(const QString &id, TimePoint date, const QString &text = "Can you call me back?")
{
    return Conversation(id, "Person " + id, {"+1415555010" + id.right(1)},
                        {Message(id + "-m", text, date, false, false, "")});
}

bool waitFor(const std::function<bool()> &condition, int ms = 10000) { return QTest::qWaitFor(condition, ms); }

// Gives the sealed bytes as they lie on disk, for checking that a file was not rewritten. An
// unreadable file gives an empty array.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test plays one launch or more against sealed files: it prepares the sandbox, makes a model,
// and changes the keychain double or the file permissions while the model runs. What the model
// holds in memory is then compared with what the files hold.
class AppModelSealedFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        // Switches the environment from its in-memory files to the real secure store; it must be
        // set before make().
        env.sealedFiles = true;
    }

    InMemoryKeychain &keychain() { return env.sandbox.keychain(); }
    QString path(const QString &name) const { return env.sandbox.filePath(name); }

    // Goes through the store and so needs the key, unlike readFile(). A failed load and an absent
    // file both come back as nullopt.
    std::optional<QByteArray> opened(const QString &name)
    {
        const auto loaded = SecureStore::loadBytes(name);
        return loaded ? loaded.value() : std::nullopt;
    }

    // What an earlier run left: an inbox with a manual state, an edited draft, a finished onboarding.
    void earlierRun()
    {
        // Tests rebuild Ana with the same id and date. Another date here would change what they
        // compare against, and the stored state and draft might no longer apply to her.
        const Conversation ana = person("a", now - 3600);
        ASSERT_EQ(SecureStore::saveBytes(
                      InboxSnapshot({ana},
                                    {Disposition("a", ana.revision(), AttentionState::Handled, std::nullopt, now - 60)},
                                    now - 600)
                          .toJsonBytes(),
                      "inbox.enc"),
                  std::nullopt);
        // Filled in completely, with the matching revision, target text and recipients, so that it
        // is served after loading and a missing draft can be blamed on the store.
        PreparedDraft edited;
        edited.revision = ana.revision();
        edited.text = "My own words for Ana";
        edited.personalized = true;
        edited.contextVersion = PreparedDraft::currentContextVersion;
        edited.conversationID = ana.id;
        edited.messageID = ana.messages[0].id;
        edited.targetText = ana.messages[0].text;
        edited.recipients = ana.participants;
        edited.manuallyEdited = true;
        ASSERT_EQ(SecureStore::saveBytes(
                      PreparedDraft::mapToJsonBytes({{AppModel::draftKey(ana.id, ana.messages[0].id), edited}}),
                      "drafts.enc"),
                  std::nullopt);
        OnboardingProfile profile;
        profile.completed = true;
        profile.focus = OnboardingProfile::Focus::Plans;
        ASSERT_EQ(SecureStore::saveBytes(profile.toJsonBytes(), "profile.enc"), std::nullopt);
        ASSERT_EQ(SecureStore::saveBytes(StrictJson::compact(lastBatch.toJson()), DeletionController::fileName),
                  std::nullopt);
        // This run starts afresh: the key is read from the keychain again.
        SecureStore::forgetStorageKey();
    }

    FakeAppEnvironment env;
    // Kept as a member so the receipt the model loads can be compared with exactly what was
    // written.
    const DeletionReceipt lastBatch{QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"),
                                    now - 7200,
                                    {{QStringLiteral("chat-x"), QStringLiteral("X"), DeletionItemState::deleted,
                                      QStringLiteral("Moved to Recently Deleted in Apple Messages")}}};
};

}   // namespace

// Follows one model from a locked launch to the unlock. While locked, it works in memory and
// leaves the files alone; once the key can be read, the stored data and the changes made meanwhile
// are merged and written.
TEST_F(AppModelSealedFilesTest, KeyringLockedAtLaunchLosesNothingAndLoadsOnceUnlocked)
{
    // Has to come before the lock: sealing these files needs the key.
    earlierRun();
    const QByteArray inboxBefore = readFile(path("inbox.enc"));
    const QByteArray draftsBefore = readFile(path("drafts.enc"));
    keychain().setLocked(true);
    const Conversation ana = person("a", now - 3600);
    const Conversation ben = person("b", now - 1800);
    const Conversation cy = person("c", now - 900);
    env.setConversations({ana, ben, cy});
    // earlierRun() uses the keychain too, so reads are counted from here.
    const int readsBefore = keychain().calls(Op::read);
    env.model->setAvailable(true);   // a draft batch would run if it could

    AppModel model(env.make());
    EXPECT_FALSE(model.storeReady());
    // Files that exist but cannot be opened yet. The deletion receipt also waits for the key but
    // is not listed here; its absence is checked below.
    EXPECT_EQ(model.filesAwaitingKey(), QStringList({"drafts.enc", "inbox.enc", "profile.enc"}));
    // The constructor does not wait for the keychain's answer, so the error arrives later through
    // the event loop.
    ASSERT_TRUE(waitFor([&] { return model.error() == AppModel::keyringLockedError; }));
    EXPECT_FALSE(model.error()->contains("clear the cache"));
    EXPECT_FALSE(model.showOnboarding()) << "a user who finished onboarding is not sent through it again";
    EXPECT_FALSE(model.deletion()->receipt());

    // A refresh, a manual state and a draft batch while locked write nothing.
    model.start();
    // Reading Messages does not need the key, so the inbox fills in memory even while nothing can
    // be saved.
    ASSERT_TRUE(waitFor([&] { return env.reads() == 1 && !model.loading(); }));
    EXPECT_EQ(model.snapshot().conversations.size(), 3);
    model.setDisposition(AttentionState::Waiting, ben, std::nullopt);
    // Drafting works from the assessments, so once all three are there a batch has had its chance
    // to start.
    ASSERT_TRUE(waitFor([&] { return model.assessments().size() == 3; }));
    QTest::qWait(50);
    EXPECT_FALSE(model.preparingDrafts());
    EXPECT_TRUE(env.model->requests().isEmpty());
    EXPECT_EQ(model.error(), AppModel::keyringLockedError);
    // Comparing the sealed bytes catches even a rewrite with the same content.
    EXPECT_EQ(readFile(path("inbox.enc")), inboxBefore);
    EXPECT_EQ(readFile(path("drafts.enc")), draftsBefore);

    // Looked at again quietly, every few seconds, until the keyring is unlocked.
    env.clock.advance(AppModel::keyCheckIntervalMs);
    // The repeated look is a quietRead, counted apart from read, because a plain read may put up
    // an unlock prompt.
    ASSERT_TRUE(waitFor([&] { return keychain().calls(Op::quietRead) == 1; }));
    // Lets the result of the quiet read reach the model before its state is checked.
    QTest::qWait(20);
    EXPECT_FALSE(model.storeReady());
    EXPECT_EQ(keychain().calls(Op::read), readsBefore + 1) << "one unlock prompt for the whole locked time";
    keychain().setLocked(false);
    env.clock.advance(AppModel::keyCheckIntervalMs);
    ASSERT_TRUE(waitFor([&] { return model.storeReady(); }));

    EXPECT_TRUE(model.filesAwaitingKey().isEmpty());
    EXPECT_FALSE(model.error());
    EXPECT_FALSE(model.showOnboarding());
    EXPECT_TRUE(model.profile().completed);
    EXPECT_EQ(model.deletion()->receipt(), lastBatch) << "the last batch is shown once its file opens";
    // The stored inbox holds Ana alone, so three conversations mean the load did not replace the
    // later refresh.
    EXPECT_EQ(model.snapshot().conversations.size(), 3) << "the newer read is kept";
    QHash<QString, AttentionState> states;
    for (const Disposition &d : model.snapshot().dispositions)
        states.insert(d.conversationID, d.state);
    // The states are joined from both sides: Ana's from the file and Ben's from the time the
    // keyring was locked. Cy has none.
    EXPECT_EQ(states, (QHash<QString, AttentionState>{{"a", AttentionState::Handled}, {"b", AttentionState::Waiting}}));
    ASSERT_TRUE(model.preparedDraft(ana, std::nullopt));
    EXPECT_EQ(model.preparedDraft(ana, std::nullopt)->text, "My own words for Ana");

    // The files now hold both: the stored states and drafts and what happened meanwhile.
    const auto inbox = InboxSnapshot::fromJsonBytes(*opened("inbox.enc"));
    ASSERT_TRUE(inbox);
    EXPECT_EQ(inbox->dispositions.size(), 2);
    EXPECT_EQ(inbox->conversations.size(), 3);
    // Drafting resumes for the conversation without one, next to the stored draft.
    ASSERT_TRUE(waitFor([&] { return !model.preparingDrafts() && model.preparedDrafts().size() == 2; }));
    const auto drafts = PreparedDraft::mapFromJsonBytes(*opened("drafts.enc"));
    ASSERT_TRUE(drafts);
    EXPECT_EQ(drafts->size(), 2);
    EXPECT_EQ(drafts->value(AppModel::draftKey(ana.id, ana.messages[0].id)).text, "My own words for Ana");
    EXPECT_TRUE(drafts->contains(AppModel::draftKey(cy.id, cy.messages[0].id)));
    // A file that merely waited for its key does not count as damaged and must not be moved aside.
    EXPECT_FALSE(QFile::exists(path("inbox.enc.damaged")));
}

// A keychain read that has not answered is a third condition beside unlocked and locked: the model
// starts without its files, holds back writes and shows no error.
TEST_F(AppModelSealedFilesTest, AnUnlockPromptLeftOpenDoesNotHoldUpTheStart)
{
    earlierRun();
    const int readsBefore = keychain().calls(Op::read);
    // Set before the model is made, so that its very first read of the key hangs.
    keychain().holdReads(true);   // the prompt is open; the user answers later
    AppModel model(env.make());
    EXPECT_FALSE(model.storeReady());
    EXPECT_EQ(model.filesAwaitingKey(), QStringList({"drafts.enc", "inbox.enc", "profile.enc"}));
    EXPECT_TRUE(model.snapshot().conversations.isEmpty());
    EXPECT_FALSE(model.showOnboarding());
    // Still asking is not yet locked: nothing to tell the user, and no write meanwhile.
    model.setDisposition(AttentionState::Waiting, person("b", now), std::nullopt);
    QTest::qWait(30);
    EXPECT_FALSE(model.error());
    // The double has not counted the read yet, because it is still held.
    EXPECT_EQ(keychain().calls(Op::read), readsBefore);

    keychain().holdReads(false);   // unlocked at the prompt
    ASSERT_TRUE(waitFor([&] { return model.storeReady(); }));
    // No refresh has run here, so the one conversation can come only from the file.
    EXPECT_EQ(model.snapshot().conversations.size(), 1);
    EXPECT_EQ(model.snapshot().dispositions.size(), 2) << "the stored state and the one set while asking";
    EXPECT_EQ(InboxSnapshot::fromJsonBytes(*opened("inbox.enc"))->dispositions.size(), 2);
    EXPECT_EQ(model.preparedDrafts().size(), 1);
    EXPECT_EQ(model.selectedTab(), "Plans") << "the profile's focus applies once it is read";
    EXPECT_FALSE(model.error());
    // The held read itself brings the key, so the prompt is not put up a second time.
    EXPECT_EQ(keychain().calls(Op::read), readsBefore + 1);
    // The virtual clock was not advanced, and an answered prompt leaves nothing to look at again.
    EXPECT_EQ(keychain().calls(Op::quietRead), 0);
}

// Two ways for a file to fail: the inbox can no longer be unsealed, while the drafts unseal but do
// not parse. In both cases the old bytes are kept under ".damaged" when the first new write comes.
TEST_F(AppModelSealedFilesTest, FilesThatFailToOpenAreMovedAsideBeforeTheyAreReplaced)
{
    earlierRun();
    // A changed byte in the inbox, and drafts that open but are not a draft map.
    QByteArray inbox = readFile(path("inbox.enc"));
    // A single flipped bit is enough to make the sealed file fail to open.
    inbox[30] = char(inbox[30] ^ 0x40);
    {
        QFile file(path("inbox.enc"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(inbox);
    }
    // Sealed properly but without the "personalized" field, so the failure comes from the parser
    // and not from the seal.
    ASSERT_EQ(SecureStore::saveBytes(R"({"k":{"revision":"r","text":"t"}})", "drafts.enc"), std::nullopt);
    const QByteArray drafts = readFile(path("drafts.enc"));
    // The save above loaded the key; the model should begin without it, as at a real launch.
    SecureStore::forgetStorageKey();
    env.setConversations({person("a", now - 3600)});
    env.model->setAvailable(true);

    AppModel model(env.make());
    EXPECT_EQ(model.error(), AppModel::savedInboxError);
    EXPECT_TRUE(model.preparedDrafts().isEmpty());

    // As before, a successful refresh replaces the inbox; the damaged file is kept aside.
    bool done = false;
    model.refresh([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    // The copy must equal the altered bytes, which shows the file was moved as it was and not
    // rewritten.
    EXPECT_EQ(readFile(path("inbox.enc.damaged")), inbox);
    ASSERT_TRUE(opened("inbox.enc"));
    EXPECT_EQ(InboxSnapshot::fromJsonBytes(*opened("inbox.enc"))->conversations.size(), 1);

    // The draft batch's first write of "drafts.enc" keeps the old one aside too.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(path("drafts.enc.damaged")); }));
    EXPECT_EQ(readFile(path("drafts.enc.damaged")), drafts);
    ASSERT_TRUE(waitFor([&] { return !model.preparingDrafts(); }));
    EXPECT_TRUE(PreparedDraft::mapFromJsonBytes(*opened("drafts.enc")));
}

// With no files there is nothing to wait for, yet the first save still needs a key. The refresh
// finishes in memory and the write stays owed until the keyring opens.
TEST_F(AppModelSealedFilesTest, FirstRunWithALockedKeyringWritesTheInboxOnceUnlocked)
{
    keychain().setLocked(true);
    env.setConversations({person("a", now - 3600)});
    AppModel model(env.make());
    // The list names existing files that cannot be opened, so it is empty on a first run even
    // though the keyring is locked.
    EXPECT_TRUE(model.filesAwaitingKey().isEmpty());
    bool done = false;
    model.refresh([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(model.error(), AppModel::keyringLockedError);
    EXPECT_FALSE(QFile::exists(path("inbox.enc")));
    // A key made now could clash with one already in the locked keyring, under which existing
    // files may be sealed.
    EXPECT_EQ(keychain().size(), 0) << "no key is made in a keyring that could not be read";

    keychain().setLocked(false);
    env.clock.advance(AppModel::keyCheckIntervalMs);
    // No second refresh is made: what gets written is the inbox read while the keyring was locked.
    ASSERT_TRUE(waitFor([&] { return model.storeReady(); }));
    ASSERT_TRUE(opened("inbox.enc"));
    EXPECT_EQ(InboxSnapshot::fromJsonBytes(*opened("inbox.enc"))->conversations.size(), 1);
    EXPECT_FALSE(model.error());
    // The later look was a quiet one, so the user is prompted once in all.
    EXPECT_EQ(keychain().calls(Op::read), 1);
}

// Writes that really fail --------------------------------------------------------------------

namespace {

// Saves as the user's own edit, aimed at the conversation's first message, which is also the
// message the two helpers around the draft key look for.
void editDraft(AppModel &model, const Conversation &c, const QString &text)
{
    const auto draft = BatchReplyDraft::from(c, text, c.messages[0].id);
    ASSERT_TRUE(draft);
    model.saveDraft(*draft, true, std::nullopt);
}

// Takes unsealed bytes, as opened() gives them. Bytes that do not parse and a map without this
// conversation both give nullopt.
std::optional<QString> storedDraftText(const QByteArray &plaintext, const Conversation &c)
{
    const auto map = PreparedDraft::mapFromJsonBytes(plaintext);
    if (!map || !map->contains(AppModel::draftKey(c.id, c.messages[0].id)))
        return std::nullopt;
    return map->value(AppModel::draftKey(c.id, c.messages[0].id)).text;
}

// Demands exactly one disposition, so a second entry left beside the first fails the comparison
// instead of hiding behind it.
std::optional<AttentionState> storedState(const QByteArray &plaintext)
{
    const auto inbox = InboxSnapshot::fromJsonBytes(plaintext);
    if (!inbox || inbox->dispositions.size() != 1)
        return std::nullopt;
    return inbox->dispositions[0].state;
}

}   // namespace

TEST_F(AppModelSealedFilesTest, AnEditMadeWhileTheFolderIsUnwritableReachesItsFileOnceItIsWritable)
{
    const Conversation ana = person("a", now - 3600);
    // Each case names a file, makes two edits that belong to it and checks the second one twice:
    // in the file's bytes and in a relaunched model.
    struct Case {
        const char *file;
        std::function<void(AppModel &, VirtualClock &, int)> change;   // the user's edit, round 1 and 2
        std::function<bool(const QByteArray &)> holdsSecond;
        std::function<bool(AppModel &)> relaunchedHasSecond;
    };
    const Case cases[] = {
        {"drafts.enc",
         [&](AppModel &m, VirtualClock &, int round) { editDraft(m, ana, QString("Edit %1").arg(round)); },
         [&](const QByteArray &bytes) { return storedDraftText(bytes, ana) == QString("Edit 2"); },
         [&](AppModel &m) {
             const auto d = m.preparedDraft(ana, std::nullopt);
             return d && d->text == "Edit 2";
         }},
        {"inbox.enc",
         [&](AppModel &m, VirtualClock &clock, int round) {
             clock.setNow(now + round);   // the second state is the newer
             m.setDisposition(round == 1 ? AttentionState::Waiting : AttentionState::Handled, ana, std::nullopt);
         },
         [&](const QByteArray &bytes) { return storedState(bytes) == AttentionState::Handled; },
         [&](AppModel &m) {
             return m.snapshot().dispositions.size() == 1
                 && m.snapshot().dispositions[0].state == AttentionState::Handled;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // Each case has its own environment, so the timers, the clock and the files of one do not
        // count in the next.
        FakeAppEnvironment e;
        e.sealedFiles = true;
        const QString file = QString::fromLatin1(c.file);
        auto model = std::make_unique<AppModel>(e.make());
        model->setSnapshot(InboxSnapshot({ana}, {}, now));
        // Timers already waiting for other reasons are taken off, so the later counts concern the
        // save retry alone.
        const int timersBefore = e.clock.pendingTimers();

        UnwritableFile unwritable(e.sandbox.folder(), file);
        ASSERT_TRUE(unwritable.block());
        c.change(*model, e.clock, 1);
        // The edits are saved synchronously, so the error is there without running the event loop.
        ASSERT_TRUE(model->error());
        EXPECT_TRUE(model->error()->startsWith("Could not write " + e.sandbox.filePath(file) + ": "))
            << qPrintable(*model->error());
        EXPECT_EQ(model->unsavedFiles(), QStringList({file}));
        c.change(*model, e.clock, 2);   // tried at once, and failed again
        // With a first pause of 2000 ms, this retry fails and the next is due 4000 ms later.
        e.clock.advance(AppModel::saveRetryFirstMs);   // the first retry, still failing
        EXPECT_EQ(model->unsavedFiles(), QStringList({file}));
        // Two failed edits and a failed retry share one timer; a timer for each would add up.
        EXPECT_EQ(e.clock.pendingTimers(), timersBefore + 1) << "one retry waits";

        // Writable again: the next retry, after a longer pause, writes the latest state.
        unwritable.release();
        // Stops one millisecond short of the doubled pause, at 3999 of 4000 ms. The file is
        // writable by now, so a retry that came too early would show as an empty list.
        e.clock.advance(2 * AppModel::saveRetryFirstMs - 1);
        EXPECT_EQ(model->unsavedFiles(), QStringList({file})) << "the pause grows after a failed retry";
        e.clock.advance(1);
        EXPECT_TRUE(model->unsavedFiles().isEmpty());
        EXPECT_FALSE(model->error()) << "the failure leaves the banner once the file is written";
        const auto stored = opened(file);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(c.holdsSecond(*stored));
        EXPECT_EQ(e.clock.pendingTimers(), timersBefore) << "nothing is retried any more";

        // And the next start has it.
        model.reset();
        SecureStore::forgetStorageKey();
        AppModel relaunched(e.make());
        EXPECT_TRUE(c.relaunchedHasSecond(relaunched));
    }
}

// An owed write is tried again on the next save of any file, and its success removes the banner
// just when the banner still shows that failure.
TEST_F(AppModelSealedFilesTest, TheNextChangeWritesWhatFailedAndOnlyTheFailureLeavesTheBanner)
{
    const Conversation ana = person("a", now - 3600);
    AppModel model(env.make());
    model.setSnapshot(InboxSnapshot({ana}, {}, now));
    UnwritableFile drafts(env.sandbox.folder(), "drafts.enc");
    ASSERT_TRUE(drafts.block());
    editDraft(model, ana, "Kept for later");
    ASSERT_EQ(model.unsavedFiles(), QStringList({"drafts.enc"}));

    // A change to another file retries it at once, without waiting for the pause.
    drafts.release();
    // The clock has not moved since the failure, so it is this save and not the timer that brings
    // the drafts along.
    model.setDisposition(AttentionState::Handled, ana, std::nullopt);
    EXPECT_TRUE(model.unsavedFiles().isEmpty());
    EXPECT_EQ(storedDraftText(*opened("drafts.enc"), ana), QString("Kept for later"));
    EXPECT_EQ(storedState(*opened("inbox.enc")), AttentionState::Handled);
    EXPECT_FALSE(model.error());

    // Another error shown meanwhile stays when the owed write succeeds.
    ASSERT_TRUE(drafts.block());
    editDraft(model, ana, "Second thoughts");
    const QString readError = QStringLiteral("Tavrune can’t read Messages yet.");
    // The failed read puts its own message in the banner, over the write failure, and changes
    // nothing that would need saving.
    env.setReadError(readError);
    bool done = false;
    model.refresh([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_EQ(model.error(), readError);
    drafts.release();
    env.clock.advance(AppModel::saveRetryFirstMs);
    EXPECT_TRUE(model.unsavedFiles().isEmpty());
    EXPECT_EQ(storedDraftText(*opened("drafts.enc"), ana), QString("Second thoughts"));
    // Clearing the banner outright after the owed write would hide a read problem that still
    // stands.
    EXPECT_EQ(model.error(), readError);
}

TEST_F(AppModelSealedFilesTest, RetriesOfAFileThatStaysUnwritableBackOffToAMinute)
{
    const Conversation ana = person("a", now - 3600);
    AppModelEnvironment environment = env.make();
    QList<qint64> tries;   // the monotonic time of every write of drafts.enc
    const auto save = environment.saveSealed;
    // The original function is captured by value: the variable "environment" is moved into the
    // model below, and its saveSealed now names this wrapper.
    environment.saveSealed = [&, save](const QString &name, const QByteArray &bytes) {
        if (name == "drafts.enc")
            tries << env.clock.monotonicMs();
        return save(name, bytes);
    };
    AppModel model(std::move(environment));
    model.setSnapshot(InboxSnapshot({ana}, {}, now));
    UnwritableFile drafts(env.sandbox.folder(), "drafts.enc");
    ASSERT_TRUE(drafts.block());
    editDraft(model, ana, "Hold on to this");
    // The edit itself is the first try; the pauses are measured from it.
    ASSERT_EQ(tries.size(), 1);
    QTest::qWait(100);   // no real time passes on the virtual clock: nothing may spin meanwhile
    EXPECT_EQ(tries.size(), 1);

    // Steps of one second let each retry set its successor and be stamped with its own time. The
    // tries fall at 0, 2, 6, 14, 30, 62, 122, 182 and 242 seconds, and the next would come at 302.
    for (int second = 0; second < 300; ++second)
        env.clock.advance(1000);
    QList<qint64> pauses;
    for (qsizetype i = 1; i < tries.size(); ++i)
        pauses << tries[i] - tries[i - 1];
    // The pause doubles from two seconds; after 32 seconds it would be 64, which the limit cuts to
    // 60.
    EXPECT_EQ(pauses.mid(0, 7), (QList<qint64>{2000, 4000, 8000, 16000, 32000, 60000, 60000}));
    EXPECT_TRUE(std::all_of(pauses.begin() + 5, pauses.end(), [](qint64 p) { return p == 60000; }));
    EXPECT_EQ(model.unsavedFiles(), QStringList({"drafts.enc"}));

    // Written at last; a later failure starts again from the short pause.
    drafts.release();
    // The longest pause is enough to reach the next retry, wherever in the cycle the loop stopped.
    env.clock.advance(AppModel::saveRetryMaxMs);
    ASSERT_TRUE(model.unsavedFiles().isEmpty());
    ASSERT_TRUE(drafts.block());
    editDraft(model, ana, "Again");
    tries.clear();
    env.clock.advance(AppModel::saveRetryFirstMs);
    // Exactly one try after the short pause: had the back-off kept its old length, the list would
    // be empty.
    EXPECT_EQ(tries, QList<qint64>{env.clock.monotonicMs()});
}

// The inbox that still has to be written lives beside the sample one. Entering and leaving the
// sample inbox must neither lose it nor let the sample conversations into the file.
TEST_F(AppModelSealedFilesTest, AnInboxStillOwedIsWrittenAndKeptWhileTheSampleInboxShows)
{
    const Conversation ana = person("a", now - 3600);
    AppModel model(env.make());
    model.setSnapshot(InboxSnapshot({ana}, {}, now));
    UnwritableFile inbox(env.sandbox.folder(), "inbox.enc");
    ASSERT_TRUE(inbox.block());
    model.setDisposition(AttentionState::Handled, ana, std::nullopt);
    model.enterDemo();
    // Loading the file here would bring back an inbox without Ana's state.
    model.exitDemo();   // the file is still old: the inbox comes back from memory
    ASSERT_EQ(model.snapshot().dispositions.size(), 1);
    model.enterDemo();
    EXPECT_FALSE(model.unsavedFiles().isEmpty());

    inbox.release();
    // The retry fires while the sample inbox is on screen, so what it writes cannot be taken from
    // the visible snapshot.
    env.clock.advance(AppModel::saveRetryFirstMs);
    EXPECT_TRUE(model.unsavedFiles().isEmpty());
    const auto stored = InboxSnapshot::fromJsonBytes(*opened("inbox.enc"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->conversations.size(), 1) << "the user's inbox, never the sample one";
    EXPECT_EQ(storedState(*opened("inbox.enc")), AttentionState::Handled);
    model.exitDemo();
    ASSERT_EQ(model.snapshot().dispositions.size(), 1);
    EXPECT_EQ(model.snapshot().dispositions[0].state, AttentionState::Handled);
}
