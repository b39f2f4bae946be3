// The application model on the real secure store (sealed files in a sandbox, the
// keychain double holding the key): a keyring locked at launch, and files that fail to open.
#include "core/AppModel.h"
#include "core/SecureStore.h"
#include "core/StrictJson.h"
#include "deletion/DeletionController.h"
#include "support/FakeAppEnvironment.h"

#include <QFile>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

using Op = InMemoryKeychain::Op;

namespace {

const TimePoint now = 788918400.0;   // the virtual clock's start

Conversation person(const QString &id, TimePoint date, const QString &text = "Can you call me back?")
{
    return Conversation(id, "Person " + id, {"+1415555010" + id.right(1)},
                        {Message(id + "-m", text, date, false, false, "")});
}

bool waitFor(const std::function<bool()> &condition, int ms = 10000) { return QTest::qWaitFor(condition, ms); }

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class AppModelSealedFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        env.sealedFiles = true;
    }

    InMemoryKeychain &keychain() { return env.sandbox.keychain(); }
    QString path(const QString &name) const { return env.sandbox.filePath(name); }

    std::optional<QByteArray> opened(const QString &name)
    {
        const auto loaded = SecureStore::loadBytes(name);
        return loaded ? loaded.value() : std::nullopt;
    }

    // What an earlier run left: an inbox with a manual state, an edited draft, a finished onboarding.
    void earlierRun()
    {
        const Conversation ana = person("a", now - 3600);
        ASSERT_EQ(SecureStore::saveBytes(
                      InboxSnapshot({ana},
                                    {Disposition("a", ana.revision(), AttentionState::Handled, std::nullopt, now - 60)},
                                    now - 600)
                          .toJsonBytes(),
                      "inbox.enc"),
                  std::nullopt);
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
    const DeletionReceipt lastBatch{QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"),
                                    now - 7200,
                                    {{QStringLiteral("chat-x"), QStringLiteral("X"), DeletionItemState::deleted,
                                      QStringLiteral("Moved to Recently Deleted in Apple Messages")}}};
};

}   // namespace

TEST_F(AppModelSealedFilesTest, KeyringLockedAtLaunchLosesNothingAndLoadsOnceUnlocked)
{
    earlierRun();
    const QByteArray inboxBefore = readFile(path("inbox.enc"));
    const QByteArray draftsBefore = readFile(path("drafts.enc"));
    keychain().setLocked(true);
    const Conversation ana = person("a", now - 3600);
    const Conversation ben = person("b", now - 1800);
    const Conversation cy = person("c", now - 900);
    env.setConversations({ana, ben, cy});
    const int readsBefore = keychain().calls(Op::read);
    env.model->setAvailable(true);   // a draft batch would run if it could

    AppModel model(env.make());
    EXPECT_FALSE(model.storeReady());
    EXPECT_EQ(model.filesAwaitingKey(), QStringList({"drafts.enc", "inbox.enc", "profile.enc"}));
    ASSERT_TRUE(waitFor([&] { return model.error() == AppModel::keyringLockedError; }));
    EXPECT_FALSE(model.error()->contains("clear the cache"));
    EXPECT_FALSE(model.showOnboarding()) << "a user who finished onboarding is not sent through it again";
    EXPECT_FALSE(model.deletion()->receipt());

    // A refresh, a manual state and a draft batch while locked write nothing.
    model.start();
    ASSERT_TRUE(waitFor([&] { return env.reads() == 1 && !model.loading(); }));
    EXPECT_EQ(model.snapshot().conversations.size(), 3);
    model.setDisposition(AttentionState::Waiting, ben, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return model.assessments().size() == 3; }));
    QTest::qWait(50);
    EXPECT_FALSE(model.preparingDrafts());
    EXPECT_TRUE(env.model->requests().isEmpty());
    EXPECT_EQ(model.error(), AppModel::keyringLockedError);
    EXPECT_EQ(readFile(path("inbox.enc")), inboxBefore);
    EXPECT_EQ(readFile(path("drafts.enc")), draftsBefore);

    // Looked at again quietly, every few seconds, until the keyring is unlocked.
    env.clock.advance(AppModel::keyCheckIntervalMs);
    ASSERT_TRUE(waitFor([&] { return keychain().calls(Op::quietRead) == 1; }));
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
    EXPECT_EQ(model.snapshot().conversations.size(), 3) << "the newer read is kept";
    QHash<QString, AttentionState> states;
    for (const Disposition &d : model.snapshot().dispositions)
        states.insert(d.conversationID, d.state);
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
    EXPECT_FALSE(QFile::exists(path("inbox.enc.damaged")));
}

TEST_F(AppModelSealedFilesTest, AnUnlockPromptLeftOpenDoesNotHoldUpTheStart)
{
    earlierRun();
    const int readsBefore = keychain().calls(Op::read);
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
    EXPECT_EQ(keychain().calls(Op::read), readsBefore);

    keychain().holdReads(false);   // unlocked at the prompt
    ASSERT_TRUE(waitFor([&] { return model.storeReady(); }));
    EXPECT_EQ(model.snapshot().conversations.size(), 1);
    EXPECT_EQ(model.snapshot().dispositions.size(), 2) << "the stored state and the one set while asking";
    EXPECT_EQ(InboxSnapshot::fromJsonBytes(*opened("inbox.enc"))->dispositions.size(), 2);
    EXPECT_EQ(model.preparedDrafts().size(), 1);
    EXPECT_EQ(model.selectedTab(), "Plans") << "the profile's focus applies once it is read";
    EXPECT_FALSE(model.error());
    EXPECT_EQ(keychain().calls(Op::read), readsBefore + 1);
    EXPECT_EQ(keychain().calls(Op::quietRead), 0);
}

TEST_F(AppModelSealedFilesTest, FilesThatFailToOpenAreMovedAsideBeforeTheyAreReplaced)
{
    earlierRun();
    // A changed byte in the inbox, and drafts that open but are not a draft map.
    QByteArray inbox = readFile(path("inbox.enc"));
    inbox[30] = char(inbox[30] ^ 0x40);
    {
        QFile file(path("inbox.enc"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(inbox);
    }
    ASSERT_EQ(SecureStore::saveBytes(R"({"k":{"revision":"r","text":"t"}})", "drafts.enc"), std::nullopt);
    const QByteArray drafts = readFile(path("drafts.enc"));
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
    EXPECT_EQ(readFile(path("inbox.enc.damaged")), inbox);
    ASSERT_TRUE(opened("inbox.enc"));
    EXPECT_EQ(InboxSnapshot::fromJsonBytes(*opened("inbox.enc"))->conversations.size(), 1);

    // The draft batch's first write of "drafts.enc" keeps the old one aside too.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(path("drafts.enc.damaged")); }));
    EXPECT_EQ(readFile(path("drafts.enc.damaged")), drafts);
    ASSERT_TRUE(waitFor([&] { return !model.preparingDrafts(); }));
    EXPECT_TRUE(PreparedDraft::mapFromJsonBytes(*opened("drafts.enc")));
}

TEST_F(AppModelSealedFilesTest, FirstRunWithALockedKeyringWritesTheInboxOnceUnlocked)
{
    keychain().setLocked(true);
    env.setConversations({person("a", now - 3600)});
    AppModel model(env.make());
    EXPECT_TRUE(model.filesAwaitingKey().isEmpty());
    bool done = false;
    model.refresh([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(model.error(), AppModel::keyringLockedError);
    EXPECT_FALSE(QFile::exists(path("inbox.enc")));
    EXPECT_EQ(keychain().size(), 0) << "no key is made in a keyring that could not be read";

    keychain().setLocked(false);
    env.clock.advance(AppModel::keyCheckIntervalMs);
    ASSERT_TRUE(waitFor([&] { return model.storeReady(); }));
    ASSERT_TRUE(opened("inbox.enc"));
    EXPECT_EQ(InboxSnapshot::fromJsonBytes(*opened("inbox.enc"))->conversations.size(), 1);
    EXPECT_FALSE(model.error());
    EXPECT_EQ(keychain().calls(Op::read), 1);
}
