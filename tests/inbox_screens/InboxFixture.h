#pragma once

#include "core/AppModel.h"
#include "core/DemoData.h"
#include "support/FakeAppEnvironment.h"

#include <QSignalSpy>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <memory>
#include <unicode/locid.h>
#include <unicode/timezone.h>

// A model on doubles with the screens' locale, zone and clock fixed: en_US, New York,
// Monday 2025-01-06 15:00 local time.
class InboxFixture : public ::testing::Test {
protected:
    static TimePoint fixedNow()
    {
        return ReferenceTime::fromDateTime(QDateTime(QDate(2025, 1, 6), QTime(20, 0), QTimeZone::utc()));
    }

    void SetUp() override
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        env.clock.setNow(fixedNow());
        model = std::make_unique<AppModel>(env.make());
    }
    void TearDown() override { model.reset(); }

    // Waits for the assessment pass of the latest snapshot write.
    void settle()
    {
        QSignalSpy spy(model.get(), &AppModel::assessmentsChanged);
        ASSERT_TRUE(spy.wait(5000)) << "no assessment pass";
    }
    void useSample()
    {
        model->enterDemo();
        settle();
    }
    void useConversations(QList<Conversation> conversations, TimePoint capturedAt = 0)
    {
        model->setSnapshot(InboxSnapshot(std::move(conversations), {}, capturedAt ? capturedAt : fixedNow()));
        settle();
    }
    const Conversation &conversation(const QString &id) const
    {
        for (const Conversation &c : model->snapshot().conversations)
            if (c.id == id)
                return c;
        static const Conversation none;
        return none;
    }
    static Conversation chat(const QString &id, const QString &name, const QString &text, double ageSeconds,
                             bool fromMe = false)
    {
        return Conversation(id, name, {QStringLiteral("+1555") + id},
                            {Message(id + QStringLiteral("-1"), text, fixedNow() - ageSeconds, fromMe, true,
                                     fromMe ? QString() : QStringLiteral("+1555") + id)});
    }

    // `count` one-to-one conversations "Friend 0", "Friend 1"… (ids c00, c01…), a minute apart,
    // each asking a question: enough rows to fill more than a screen.
    static QList<Conversation> friends(int count)
    {
        QList<Conversation> chats;
        for (int i = 0; i < count; ++i)
            chats << chat(QStringLiteral("c%1").arg(i, 2, 10, QChar('0')), QStringLiteral("Friend %1").arg(i),
                          QStringLiteral("Are you free on Saturday?"), 600 + i * 60);
        return chats;
    }

    FakeAppEnvironment env;
    std::unique_ptr<AppModel> model;
};
