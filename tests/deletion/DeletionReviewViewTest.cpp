// The sheet end to end on the simulated Messages application: review, confirm, follow
// the batch and read the receipt, with offscreen screenshots of each stage.
#include "DeletionReviewFixture.h"

#include "deletion/DeletionReviewState.h"
#include "deletion/DeletionReviewView.h"

#include <QAbstractButton>
#include <algorithm>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>

namespace {
// Returns a path for a screenshot and creates the folder first, because saving an image does not
// create missing directories. mkpath also succeeds when the folder already exists, so every caller
// can go through here. TAVRUNE_BUILD_DIR has to be a string literal, since it is joined to the
// suffix at compile time.
QString shotPath(const QString &name)
{
    const QString dir = QStringLiteral(TAVRUNE_BUILD_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// Flattens each widget called rowName into one string: the texts of its labels joined by " | ",
// leaving out hidden and empty ones. isVisibleTo(row) looks only at the levels up to the row, so
// the result does not depend on whether the window itself is on screen.
QStringList texts(const QWidget *root, const char *rowName)
{
    QStringList out;
    for (const QWidget *row : root->findChildren<QWidget *>(QLatin1String(rowName))) {
        QStringList parts;
        for (const QLabel *l : row->findChildren<QLabel *>())
            if (l->isVisibleTo(row) && !l->text().isEmpty())
                parts.append(l->text());
        out.append(parts.join(QStringLiteral(" | ")));
    }
    return out;
}
} // namespace

class DeletionReviewViewTest : public DeletionReviewFixture {
protected:
    // A member of the derived class is destroyed before the fixture's own members, so the view
    // goes before the model it was built on.
    std::unique_ptr<DeletionReviewView> view;

    void SetUp() override
    {
        // Set before any widget is built, so that numbers and dates come out the same whatever the
        // locale of the machine running the tests.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Six messages plus the one added on the next line give the 7 that the plan row later
        // reports. The group below passes no count and gets the default, which the first test
        // reads back as 3 active messages.
        store->addChat(QStringLiteral("chat-a"), {QStringLiteral("+15550000001")}, 6);
        store->addMessage(QStringLiteral("chat-a"), QStringLiteral("Thanks again for the ride on Saturday!"));
        store->addChat(QStringLiteral("chat-b"), {QStringLiteral("bea@example.com")}, 2);
        store->addMessage(QStringLiteral("chat-b"), QStringLiteral("Your verification code is 482913. Do not share it."));
        store->addChat(QStringLiteral("chat-g"), {QStringLiteral("+15550000002"), QStringLiteral("+15550000003")});
        makeModel();
        QList<Conversation> shown;
        for (const char *id : {"chat-a", "chat-b", "chat-g"})
            shown.append(store->conversation(QLatin1String(id)));
        model->setSnapshot(InboxSnapshot(shown, {}, env.clock.now()));
    }

    // Shows the sheet for the given chats and lets the pending work finish, so a test can read the
    // plan right after this returns without asking for one. An empty list opens the sheet with
    // nothing to review.
    void open(const QStringList &chatIDs)
    {
        view = std::make_unique<DeletionReviewView>(*model, candidates(chatIDs), drivers());
        view->resize(760, 900);
        view->show();
        settle();
    }

    // Finds a widget by object name. A missing one is reported with its name, but the test goes on
    // with a null pointer: ASSERT_TRUE cannot be used in a function that returns a value. Object
    // names are therefore part of what these tests fix.
    template <typename T = QWidget>
    T *child(const char *name) const
    {
        T *w = view->findChild<T *>(QLatin1String(name));
        EXPECT_TRUE(w) << name;
        return w;
    }

    // Asks about visibility relative to the view, so a widget inside a hidden section counts as
    // not shown even if it was never hidden itself.
    bool shown(const char *name) const { return child(name)->isVisibleTo(view.get()); }

    // Settles first so that the picture shows the state after pending updates, not a half-finished
    // layout.
    void shoot(const QString &name)
    {
        settle();
        EXPECT_TRUE(view->grab().save(shotPath(name)));
    }
};

// The stages build on each other: the dialog needs the plan, the batch needs the confirmation and
// the receipt needs the batch. The order of the blocks cannot be changed.
TEST_F(DeletionReviewViewTest, ReviewConfirmAndReadTheReceipt)
{
    open({"chat-a", "chat-b", "chat-g"});

    // The review: two eligible one-to-one conversations, the group skipped.
    ASSERT_TRUE(shown("planSection"));
    EXPECT_EQ(child<QLabel>("planTitle")->text(), "Review 2 eligible conversations");
    const QStringList rows = texts(view.get(), "planRow");
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], "+15550000001 | Thanks again for the ride on Saturday! | +15550000001 | "
                       "7 messages in the full conversation");
    EXPECT_TRUE(rows[1].contains("Likely automated text")) << rows[1].toStdString();
    EXPECT_TRUE(rows[2].contains("Will skip: ")) << rows[2].toStdString();
    EXPECT_EQ(child<QAbstractButton>("checkSelection")->text(), DeletionReviewState::checkAgainLabel);
    auto *del = child<QAbstractButton>("delete");
    EXPECT_EQ(del->text(), "Delete 2 conversations…");
    EXPECT_TRUE(del->isEnabled());
    EXPECT_FALSE(shown("resultsSection"));
    EXPECT_FALSE(shown("empty"));
    shoot("deletion-review.png");
    auto *scroll = child<QScrollArea>("scroll");
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    shoot("deletion-review-plan.png");

    // The delete button only asks; the dialog's action commits.
    del->click();
    QDialog *dialog = view->confirmationDialog();
    ASSERT_TRUE(dialog && dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), DeletionReviewState::dialogTitle);
    auto *action = dialog->findChild<QAbstractButton *>(QStringLiteral("deleteReviewed"));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->text(), "Delete 2 reviewed conversations");
    // At this point the user has clicked Delete and the dialog is open, yet the driver must not
    // have been called.
    EXPECT_TRUE(engineDriver->deletions.isEmpty());
    EXPECT_TRUE(dialog->grab().save(shotPath("deletion-confirm.png")));
    // Each move shows up in Recently Deleted a little later, the second one much later.
    engineDriver->moveDelayMs = 600;
    // Once the second handle is reached the delay goes from 600 to 2200 ms. That leaves a long
    // stretch in which the first item is done and the second is not, which the checks of the
    // running batch below depend on.
    engineDriver->onDelete = [this](const QString &handle) {
        if (handle == QLatin1String("bea@example.com"))
            engineDriver->moveDelayMs = 2200;
    };
    action->click();
    EXPECT_FALSE(dialog->isVisible());
    // The click on the action has used up the confirmation, so a second confirm() is refused and
    // one dialog cannot start two batches.
    EXPECT_FALSE(view->actions().confirm());

    // The running batch: the first conversation moved, the rest still to go.
    ASSERT_TRUE(advanceUntil([&] {
        return deletion().receipt() && deletion().receipt()->items[0].state == DeletionItemState::deleted;
    }));
    // Everything down to the screenshot holds only while the second item is still under way, so
    // the test stops here if the batch has already ended.
    ASSERT_TRUE(deletion().receipt()->isActive());
    ASSERT_TRUE(shown("resultsSection"));
    EXPECT_FALSE(shown("planSection")) << "the receipt took the plan's place";
    EXPECT_EQ(child<QLabel>("resultsTitle")->text(), "Deletion in progress");
    EXPECT_TRUE(shown("progressLabel"));
    EXPECT_TRUE(shown("stopRemaining"));
    // Both ways of starting a new check are blocked while a batch runs.
    EXPECT_FALSE(child<QAbstractButton>("checkSelection")->isEnabled());
    EXPECT_FALSE(child<QAbstractButton>("checkTarget")->isEnabled());
    shoot("deletion-running.png");

    // The receipt once the controller's poll has seen the end.
    ASSERT_TRUE(advanceUntil([&] { return deletion().receipt() && !deletion().receipt()->isActive(); }));
    settle();
    EXPECT_EQ(child<QLabel>("resultsTitle")->text(), "Deletion results");
    EXPECT_FALSE(shown("stopRemaining"));
    EXPECT_TRUE(shown("checkStatus"));
    QStringList symbols;
    for (QLabel *icon : view->findChildren<QLabel *>(QStringLiteral("symbol")))
        symbols.append(icon->property("symbolName").toString());
    // One symbol for each receipt item in order: the two deleted conversations get the checked
    // circle, the skipped group the plain one.
    EXPECT_EQ(symbols, (QStringList{"checkmark.circle", "checkmark.circle", "circle"}));
    // The receipt is compared with the store as well, so a receipt that claims more than was moved
    // would fail.
    EXPECT_EQ(store->chat("chat-a").active.size(), 0);
    EXPECT_EQ(store->chat("chat-b").active.size(), 0);
    EXPECT_EQ(store->chat("chat-g").active.size(), 3) << "the group was never touched";
    shoot("deletion-receipt.png");
}

TEST_F(DeletionReviewViewTest, DeleteButtonDisablesWithinASecondOfExpiry)
{
    open({"chat-a"});
    ASSERT_TRUE(deletion().plan());
    const TimePoint expires = deletion().plan()->expiresAt;
    auto *del = child<QAbstractButton>("delete");
    // now() counts seconds while advance() takes milliseconds, so each turn is one second. With
    // 2.5 s left the loop steps to 1.5 and 0.5 and stops there. The plan is unexpired at every
    // check, so the button has to be enabled each time.
    while (env.clock.now() + 1 < expires) {
        env.clock.advance(1000);
        ASSERT_TRUE(del->isEnabled()) << "disabled early at " << env.clock.now() - expires;
    }
    EXPECT_FALSE(shown("expired"));
    // At most one second is left here, so the first step reaches the expiry or passes it. The
    // second gives the sheet the one further second it is allowed for noticing.
    env.clock.advance(1000);
    env.clock.advance(1000);
    EXPECT_FALSE(del->isEnabled());
    EXPECT_TRUE(shown("expired"));
    shoot("deletion-expired.png");
}

TEST_F(DeletionReviewViewTest, OpenedFromSettingsWithNothingStored)
{
    open({});
    EXPECT_TRUE(shown("empty"));
    for (const char *name : {"checkTarget", "checkSelection", "planSection", "resultsSection", "stopCard", "busy",
                             "error", "connectionStatus"})
        EXPECT_FALSE(shown(name)) << name;
    for (const char *name : {"enableAccessibility", "checkConnection"})
        EXPECT_TRUE(child<QAbstractButton>(name)->isEnabled()) << name;

    bool closed = false;
    // Done only emits the signal and leaves closing to whoever hosts the view, which is why the
    // test can go on using the view afterwards.
    QObject::connect(view.get(), &DeletionReviewView::closeRequested, [&] { closed = true; });
    child<QAbstractButton>("done")->click();
    EXPECT_TRUE(closed);

    child<QAbstractButton>("checkConnection")->click();
    settle();
    EXPECT_TRUE(shown("connectionStatus"));
    EXPECT_EQ(child<QLabel>("connectionStatus")->text(), DeletionReviewState::connectionReadyText);
    shoot("deletion-empty.png");
}

TEST_F(DeletionReviewViewTest, DialogCountFollowsThePlanWhileOpenAndClosingItDeletesNothing)
{
    open({"chat-a", "chat-b"});
    child<QAbstractButton>("delete")->click();
    QDialog *dialog = view->confirmationDialog();
    ASSERT_TRUE(dialog && dialog->isVisible());
    auto *action = dialog->findChild<QAbstractButton *>(QStringLiteral("deleteReviewed"));
    EXPECT_EQ(action->text(), "Delete 2 reviewed conversations");

    // A new review clears the plan at once; the open dialog says so.
    deletion().prepare(candidates({"chat-a"}));
    EXPECT_FALSE(deletion().plan());
    EXPECT_EQ(action->text(), "Delete 0 reviewed conversations");
    settle();

    dialog->findChild<QAbstractButton *>(QStringLiteral("cancel"))->click();
    EXPECT_FALSE(dialog->isVisible());
    // With the dialog cancelled there is nothing left to confirm, whatever the new review has
    // delivered in the meantime.
    EXPECT_FALSE(view->actions().confirm());
    settle();
    EXPECT_FALSE(deletion().receipt());
    EXPECT_TRUE(engineDriver->deletions.isEmpty());
}

TEST_F(DeletionReviewViewTest, PresentedAsAWindowModalSheetThatDoneCloses)
{
    QWidget window;
    window.resize(760, 900);
    window.show();
    // A QPointer turns null when its dialog is destroyed, which is what the last check of this
    // test reads.
    QPointer<QDialog> sheet = DeletionReviewView::present(*model, candidates({"chat-a"}), &window);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    settle();
    EXPECT_TRUE(deletion().plan()) << "appearing asked for a plan";
    auto *done = sheet->findChild<QAbstractButton *>(QStringLiteral("done"));
    ASSERT_TRUE(done);
    done->click();
    // Objects due for deferred deletion live on until that event is delivered. Sending it by hand
    // makes the deletion happen now; without it the pointer would still be set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(sheet);
}

TEST_F(DeletionReviewViewTest, WithoutMessagesItSaysNothingWillBeDeletedAndOffersNoStepTowardsIt)
{
    // This platform's own drivers, for the engine and for the sheet's checks.
    platformEngine = true;
    // SetUp has already made a model with the simulated engine, so it has to be made again after
    // the flag is set.
    makeModel();
    // Unlike open(), this passes no drivers, so the sheet falls back to its own defaults.
    view = std::make_unique<DeletionReviewView>(*model, candidates({"chat-a", "chat-b", "chat-g"}));
    view->resize(760, 900);
    view->show();
    settle();

    // What the sheet's column shows, top to bottom.
    const auto column = [this] {
        QWidget *page = child<QScrollArea>("scroll")->widget();
        QList<QWidget *> parts;
        for (QWidget *w : page->findChildren<QWidget *>())
            if ((qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w)) && w->isVisibleTo(view.get()))
                parts.append(w);
        std::stable_sort(parts.begin(), parts.end(), [page](QWidget *a, QWidget *b) {
            return a->mapTo(page, QPoint()).y() < b->mapTo(page, QPoint()).y();
        });
        QStringList texts;
        for (QWidget *w : parts)
            texts.append(qobject_cast<QLabel *>(w) ? qobject_cast<QLabel *>(w)->text()
                                                   : qobject_cast<QAbstractButton *>(w)->text());
        return texts;
    };
    const QString notice =
        QStringLiteral("Deleting from Messages is not available on this computer. Nothing will be deleted.");
    const QString intro = QStringLiteral(
        "Tavrune only reads the Messages database on this computer and never changes it. To remove a conversation, "
        "delete it in Messages on your phone or another device that has Messages.");
    EXPECT_EQ(column(), (QStringList{"Clear a little space.", notice, intro, "Check Messages connection"}));
    // Three candidates were handed over, yet the store was not asked for a single list of
    // identities.
    EXPECT_EQ(store->identityListReads, 0) << "nothing was reviewed for deletion";
    EXPECT_FALSE(deletion().plan());

    child<QAbstractButton>("checkConnection")->click();
    settle();
    EXPECT_EQ(column(),
              (QStringList{"Clear a little space.", notice, intro, "Check Messages connection",
                           "This computer has no Messages app to connect to, so nothing can be deleted here."}));
    shoot("deletion-unavailable.png");

    // Stray calls of what the sheet no longer offers change nothing either.
    view->actions().checkSelection();
    view->actions().requestDeletion();
    settle();
    EXPECT_EQ(store->identityListReads, 0);
    EXPECT_FALSE(view->actions().confirm());
    EXPECT_FALSE(view->confirmationDialog());
}
