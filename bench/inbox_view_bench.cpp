// Main-thread cost of the inbox screen on a full inbox (300 conversations, 5,000
// messages), offscreen: the first build of the Replies tab, an assessment pass or a
// refresh that changes one conversation, and a selection toggle.
#include "core/AppModel.h"
#include "inbox_screens/InboxView.h"
#include "support/FakeAppEnvironment.h"
#include "support/LargeInbox.h"
#include "support/ThrowAwayHome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Inbox {
    FakeAppEnvironment env;
    std::unique_ptr<AppModel> model;
    InboxSnapshot snapshot;

    Inbox()
    {
        env.clock.setNow(LargeInbox::now);
        model = std::make_unique<AppModel>(env.make());
        snapshot = LargeInbox::make();
        model->setSelectedTab(QStringLiteral("Replies"));
        land(snapshot);
    }
    // Writes the snapshot and waits for its assessment pass without telling the screen,
    // so that the screen's own update can be timed alone.
    void land(const InboxSnapshot &next)
    {
        const QSignalBlocker quiet(model.get());
        const qint64 pass = model->assessmentGeneration();
        model->setSnapshot(next);
        const qint64 wanted = pass + 1;
        QElapsedTimer waited;
        waited.start();
        const QHash<QString, Assessment> before = model->assessments();
        while (waited.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (model->assessmentGeneration() >= wanted && model->assessments() != before)
                break;
        }
        QTest::qWait(20);
    }
};

// Layout is part of the work a change causes.
void settleLayout() { QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); }

std::unique_ptr<InboxView> shownView(AppModel &model)
{
    auto view = std::make_unique<InboxView>(model);
    view->resize(760, 900);
    view->show();
    settleLayout();
    return view;
}

void BM_FirstBuildReplies(benchmark::State &state)
{
    Inbox inbox;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto view = shownView(*inbox.model);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        view.reset();
        QTest::qWait(5);   // lets the rows still pending go before the next build
    }
}
BENCHMARK(BM_FirstBuildReplies)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RefreshChangesOneConversation(benchmark::State &state)
{
    Inbox inbox;
    auto view = shownView(*inbox.model);
    view->rebuildNow();   // every row built
    settleLayout();
    InboxSnapshot changed = inbox.snapshot;
    const qsizetype target = changed.conversations.size() / 2;
    changed.conversations[target] =
        LargeInbox::withNewMessage(changed.conversations[target], QStringLiteral("Are you around this evening?"));
    bool flip = false;
    for (auto _ : state) {
        inbox.land((flip = !flip) ? changed : inbox.snapshot);
        QElapsedTimer timer;
        timer.start();
        view->rebuildNow();
        settleLayout();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_RefreshChangesOneConversation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SelectionToggle(benchmark::State &state)
{
    Inbox inbox;
    auto view = shownView(*inbox.model);
    view->logic().toggleSelectMode();
    view->rebuildNow();
    settleLayout();
    const QString id = view->logic().visibleConversations().value(3).id;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        view->logic().toggleSelection(id);
        view->rebuildNow();
        settleLayout();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_SelectionToggle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}   // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useThrowAwayHome(home);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Wendlow"));
    QApplication::setApplicationName(QStringLiteral("TavruneBench"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
