// Quitting with writes still owed to the sealed files (real files in a sandbox, made
// unwritable for real): the user's quit asks, the session's end never does.
#include "core/QuitGuard.h"
#include "core/SecureStore.h"
#include "core/TavruneMacApp.h"
#include "replying/BatchReplyDraft.h"
#include "support/FakeAppEnvironment.h"
#include "support/UnwritableFile.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const TimePoint now = 788918400.0;

const Conversation ana("chat-a", "Ana", {"+14155550101"},
                       {Message("a-1", "Can you call me back?", now - 3600, false, false, "")});

// Runs a QuitGuard on a real AppModel and window, with the final quit replaced by a counter so the
// test process survives it.
class QuitGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QSettings persist between tests, so they are cleared before the model is made.
        // sealedFiles likewise has to be set before env.make(), which builds the environment from
        // it.
        QSettings().clear();
        env.sealedFiles = true;
        model = std::make_unique<AppModel>(env.make());
        model->setSnapshot(InboxSnapshot({ana}, {}, now));
        window.resize(600, 700);
        guard = std::make_unique<QuitGuard>(
            *model, &window, [this] { window.show(); }, [this] { ++quits; });
        // This flag belongs to the whole application and decides whether closing the window counts
        // as quitting. One test turns it off, so it is set both here and in TearDown.
        QApplication::setQuitOnLastWindowClosed(true);
    }

    void TearDown() override
    {
        guard.reset();
        QApplication::setQuitOnLastWindowClosed(true);
    }

    // A draft edited while its file cannot be written.
    void owedDraft()
    {
        // The file must be blocked before the save, or the draft would be written and nothing
        // would be owed. An ASSERT that fails here leaves only this helper, not the calling test.
        ASSERT_TRUE(drafts.block());
        const auto draft = BatchReplyDraft::from(ana, "Call you at six", ana.messages[0].id);
        ASSERT_TRUE(draft);
        model->saveDraft(*draft, true, std::nullopt);
        ASSERT_EQ(model->unsavedFiles(), QStringList({"drafts.enc"}));
    }

    // Needs an open question, as its buttons are read without a null check. A text that matches no
    // button gives null.
    QPushButton *button(const QString &text) const
    {
        for (QAbstractButton *b : guard->question()->buttons())
            if (b->text() == text)
                return qobject_cast<QPushButton *>(b);
        return nullptr;
    }

    // Reads the file back through SecureStore instead of asking the model, so it is true only if
    // the draft really reached the disk.
    bool draftStored()
    {
        const auto loaded = SecureStore::loadBytes("drafts.enc");
        return loaded && loaded.value() && PreparedDraft::mapFromJsonBytes(*loaded.value())->size() == 1;
    }

    FakeAppEnvironment env;
    std::unique_ptr<AppModel> model;
    QWidget window;
    std::unique_ptr<QuitGuard> guard;
    // Declared after env because its initializer needs the sandbox folder, and members are
    // initialized in order of declaration.
    UnwritableFile drafts{env.sandbox.folder(), "drafts.enc"};
    int quits = 0;
};

}   // namespace

TEST_F(QuitGuardTest, NothingOwedQuitsAtOnce)
{
    guard->requestQuit();
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(guard->question());
}

// requestQuit tries the owed writes once more before it decides whether to ask. The draft on disk
// shows that it quit because the write worked, not because it overlooked the draft.
TEST_F(QuitGuardTest, ASuccessfulLastTryQuitsWithoutAsking)
{
    owedDraft();
    drafts.release();   // writable again, before the next retry came
    guard->requestQuit();
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(guard->question());
    EXPECT_TRUE(draftStored());
}

// unsavedFiles lists each file still to be written, unsavedWork only those holding something the
// user would lose. The same inbox.enc moves into the second list once a status is set, since a new
// read of Messages cannot bring that back.
TEST_F(QuitGuardTest, AnInboxThatIsOnlyAReadOfMessagesIsNoReasonToAsk)
{
    UnwritableFile inbox(env.sandbox.folder(), "inbox.enc");
    ASSERT_TRUE(inbox.block());
    model->persistInbox();   // as after a refresh: the next start reads Messages again
    ASSERT_EQ(model->unsavedFiles(), QStringList({"inbox.enc"}));
    EXPECT_TRUE(model->unsavedWork().isEmpty());
    guard->requestQuit();
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(guard->question());

    model->setDisposition(AttentionState::Handled, ana, std::nullopt);
    EXPECT_EQ(model->unsavedWork(), QStringList({"inbox.enc"}));
    guard->requestQuit();
    ASSERT_TRUE(guard->question());
    EXPECT_EQ(guard->question()->text(), "The statuses you set on conversations are not saved yet.");
    // Still 1 from the first request: the second one is waiting for an answer.
    EXPECT_EQ(quits, 1);
}

TEST_F(QuitGuardTest, TheUsersQuitAsksNamingWhatIsLostAndWhere)
{
    owedDraft();
    guard->requestQuit();
    EXPECT_EQ(quits, 0);
    QMessageBox *question = guard->question();
    ASSERT_TRUE(question);
    EXPECT_TRUE(window.isVisible()) << "the window comes forward for the question";
    EXPECT_EQ(question->parentWidget(), &window);
    EXPECT_EQ(question->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(question->isVisible());
    EXPECT_EQ(question->windowTitle(), "Quit Tavrune?");
    EXPECT_EQ(question->text(), "Your reply drafts are not saved yet.");
    EXPECT_TRUE(question->informativeText().startsWith("If you quit now, they are lost."));
    // The text after the colon is the system's reason, which varies, so only the part up to it is
    // compared.
    EXPECT_TRUE(question->informativeText().contains("Could not write " + env.sandbox.filePath("drafts.enc") + ": "))
        << qPrintable(question->informativeText());
    ASSERT_TRUE(button("Quit anyway"));
    ASSERT_TRUE(button("Cancel"));
    EXPECT_EQ(question->defaultButton(), button("Cancel"));
    question->grab().save(QStringLiteral(TAVRUNE_BUILD_DIR "/screenshots/quit-question.png"));

    // From the keyboard: Escape and Enter both keep Tavrune running, and what is owed stays owed.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(key);
        // The first key meets the question opened above. That key closes it, so the second round
        // has to ask again.
        if (!guard->question())
            guard->requestQuit();
        ASSERT_TRUE(guard->question());
        QTest::keyClick(guard->question(), key);
        // Lets pending events run before the check, which accepts a question that is gone as well
        // as one that is merely hidden.
        QTest::qWait(0);
        EXPECT_FALSE(guard->question() && guard->question()->isVisible());
        EXPECT_EQ(quits, 0);
        EXPECT_EQ(model->unsavedFiles(), QStringList({"drafts.enc"}));
    }

    // Asked again, "Quit anyway" quits.
    guard->requestQuit();
    ASSERT_TRUE(guard->question());
    guard->requestQuit();   // a second request raises the same question
    EXPECT_EQ(quits, 0);
    button("Quit anyway")->click();
    EXPECT_EQ(quits, 1);
}

// Covers the close button of the window, which reaches the guard without requestQuit being called
// by the test. It may hold the close back only if closing the last window would end the
// application.
TEST_F(QuitGuardTest, ClosingTheWindowAsksOnlyWhenThatEndsTheApplication)
{
    owedDraft();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // With a tray item, closing the window is no quit: Tavrune keeps running and retrying.
    QApplication::setQuitOnLastWindowClosed(false);
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(guard->question());
    window.show();

    QApplication::setQuitOnLastWindowClosed(true);
    EXPECT_FALSE(window.close()) << "the close waits for the answer";
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(guard->question());
    button("Cancel")->click();
    QTest::qWait(0);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(quits, 0);

    EXPECT_FALSE(window.close());
    ASSERT_TRUE(guard->question());
    button("Quit anyway")->click();
    EXPECT_EQ(quits, 1);
    // The draft is still unwritten at this point, so the close passes only because the guard
    // remembers the answer. Otherwise quitting would ask a second time.
    EXPECT_TRUE(window.close()) << "the quit's own close of the window goes through";
}

// A session that is ending cannot wait for an answer, so a failed write goes to the log instead of
// a dialog. The draft stays owed in memory, which is why the second call can still store it.
TEST_F(QuitGuardTest, TheEndOfTheSessionTriesOnceAndNeverAsks)
{
    owedDraft();
    testing::internal::CaptureStderr();
    guard->sessionEnding();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(guard->question());
    EXPECT_EQ(quits, 0);
    EXPECT_NE(log.find("drafts.enc not saved as the session ends: Could not write"), std::string::npos) << log;

    drafts.release();
    guard->sessionEnding();
    EXPECT_TRUE(draftStored());
    EXPECT_TRUE(model->unsavedFiles().isEmpty());
}

// The phrases follow the order of the files. Only the first begins with a capital, so the inbox
// phrase reads "the statuses" after "and" but "The statuses" on its own.
TEST(QuitGuardTexts, NameWhatWouldBeLost)
{
    EXPECT_EQ(QuitGuard::questionText({"drafts.enc", "inbox.enc"}),
              "Your reply drafts and the statuses you set on conversations are not saved yet.");
    EXPECT_EQ(QuitGuard::questionText({"inbox.enc"}), "The statuses you set on conversations are not saved yet.");
}

// Uses the application's own guard and window instead of the fixture's, to show that the tray
// action is really connected to them.
TEST(QuitGuardInTheApplication, TheTraysQuitGoesThroughTheGuard)
{
    QSettings().clear();
    FakeAppEnvironment env;
    env.sealedFiles = true;
    TavruneMacApp app(env.make(), [](AppModel &, QWidget *parent) -> QWidget * { return new QLabel("root", parent); });
    app.model().setSnapshot(InboxSnapshot({ana}, {}, now));
    UnwritableFile drafts(env.sandbox.folder(), "drafts.enc");
    ASSERT_TRUE(drafts.block());
    const auto draft = BatchReplyDraft::from(ana, "Call you at six", ana.messages[0].id);
    ASSERT_TRUE(draft);
    app.model().saveDraft(*draft, true, std::nullopt);

    QAction *quit = app.trayMenu()->actions().last();
    ASSERT_EQ(quit->text(), "Quit Tavrune");
    quit->trigger();
    ASSERT_TRUE(app.quitGuard()->question());
    EXPECT_TRUE(app.window()->isVisible()) << "a window closed to the tray comes back for the question";
    app.window()->resize(760, 900);
    // Gives the resized window time to lay itself out and paint before the picture is taken.
    QTest::qWait(50);
    app.window()->grab().save(QStringLiteral(TAVRUNE_BUILD_DIR "/screenshots/quit-question-window.png"));
    // Dismisses the question without quitting, so none is left open when the application object is
    // destroyed.
    app.quitGuard()->question()->reject();
}
