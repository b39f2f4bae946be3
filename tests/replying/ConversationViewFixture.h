#pragma once

// Shared set-up of the conversation screen tests: an application model over doubles,
// a writer whose answers the test releases, a fixed locale and zone.
#include "core/AppModel.h"
#include "replying/BatchReplyDraft.h"
#include "replying/CalendarService.h"
#include "replying/ConversationController.h"
#include "ReplyFixtures.h"
#include "support/FakeAppEnvironment.h"

#include <QLocale>
#include <QPromise>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <unicode/timezone.h>
#include <vector>

// A writer that answers only when told, so tests can act while a write runs.
class ControlledWriter {
public:
    struct Call {
        ConversationController::WriteCall call;
        std::shared_ptr<QPromise<LocalWriter::Result>> promise;
    };

    ConversationController::Writer writer()
    {
        return [this](const ConversationController::WriteCall &call) {
            auto promise = std::make_shared<QPromise<LocalWriter::Result>>();
            promise->start();
            calls.push_back({call, promise});
            return promise->future();
        };
    }

    void answer(size_t index, const QString &text) { finish(index, {text, std::nullopt}); }
    void refuse(size_t index, LocalWriter::DraftError error) { finish(index, {QString(), error}); }

    std::vector<Call> calls;

private:
    void finish(size_t index, const LocalWriter::Result &result)
    {
        calls.at(index).promise->addResult(result);
        calls.at(index).promise->finish();
        // The result comes back through the event loop, as from the thread pool.
        QTest::qWait(0);
        QCoreApplication::processEvents();
    }
};

class ConversationFixture : public ::testing::Test {
public:
    static constexpr double hour = 3600;
    static constexpr double day = 86400;

    void SetUp() override
    {
        QSettings().clear();
        QSettings("Wendlow", "Tavrune").remove(CalendarService::settingsKey);
        m_previousLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_previousZone.reset(icu::TimeZone::createDefault());
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
    }

    void TearDown() override
    {
        controller.reset();
        model.reset();
        QLocale::setDefault(m_previousLocale);
        icu::TimeZone::adoptDefault(m_previousZone.release());
    }

    // A model showing these conversations, with their assessments applied.
    AppModel &start(const QList<Conversation> &conversations)
    {
        controller.reset();
        model.reset();
        env.files.clear();   // each model starts without the previous one's files
        model = std::make_unique<AppModel>(env.make());
        publish(conversations);
        return *model;
    }

    void publish(const QList<Conversation> &conversations)
    {
        QSignalSpy spy(model.get(), &AppModel::assessmentsChanged);
        model->setSnapshot(InboxSnapshot(conversations, model->snapshot().dispositions, env.clock.now()));
        ASSERT_TRUE(spy.wait(2000) || !spy.isEmpty());
    }

    // Calendars with access granted before the model is made.
    void grantCalendars()
    {
        env.events->status = EventStore::Authorization::FullAccess;
        env.events->addCalendar(QStringLiteral("home"));
        env.events->defaultCalendarID = QStringLiteral("home");
    }

    // With calendars granted: the screen of `conversation`, its draft proposing the first free times found.
    ConversationController &proposeTimes(const Conversation &conversation)
    {
        grantCalendars();
        start({conversation});
        ConversationController &screen = open(conversation.id);
        screen.findFreeTimes();
        screen.addTimesToReply();
        return screen;
    }

    ConversationController &open(const QString &id = QStringLiteral("chat-1"),
                                 std::optional<QString> target = std::nullopt, bool load = true)
    {
        controller = std::make_unique<ConversationController>(*model, id, std::move(target));
        controller->setWriter(writer.writer());
        controller->setPasteboard([this](const QString &text) { pasted.append(text); });
        if (load)
            controller->loadDraft();
        return *controller;
    }

    std::optional<PreparedDraft> saved(const QString &id = QStringLiteral("chat-1"),
                                       std::optional<QString> target = std::nullopt) const
    {
        for (const Conversation &c : model->snapshot().conversations)
            if (c.id == id)
                return model->preparedDraft(c, target);
        return std::nullopt;
    }

    Conversation shown(const QString &id = QStringLiteral("chat-1")) const
    {
        for (const Conversation &c : model->snapshot().conversations)
            if (c.id == id)
                return c;
        return {};
    }

    FakeAppEnvironment env;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ConversationController> controller;
    ControlledWriter writer;
    QStringList pasted;

private:
    QLocale m_previousLocale;
    std::unique_ptr<icu::TimeZone> m_previousZone;
};
