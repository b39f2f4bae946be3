/*
 * Builds a fixed inbox of one-to-one chats. snapshot() passes short tables of lines to make(),
 * which turns their ages into dates before the given time and lets the Conversation constructor
 * sort them. The chats then go into one InboxSnapshot together with that same time, which the
 * overload without an argument takes from the system clock.
 */
#include "core/DemoData.h"

#include "core/Clock.h"

namespace DemoData {

const QString source = QStringLiteral("Sample conversations \u00B7 no real messages");

namespace {

struct Line {
    const char *id;
    bool fromMe;
    double age;   // seconds before now
    const char *text;
};

Conversation make(TimePoint now, const char *id, const char *name, const char *handle,
                  std::initializer_list<Line> lines)
{
    QList<Message> messages;
    // A larger age is an older message: 64800 lies 18 hours before now, and 64080 comes 12 minutes
    // after that.
    for (const Line &l : lines)
        messages.append(Message(QString::fromUtf8(l.id), QString::fromUtf8(l.text), now - l.age, l.fromMe, true,
                                QString()));
    return Conversation(QString::fromUtf8(id), QString::fromUtf8(name), {QString::fromUtf8(handle)},
                        std::move(messages));
}

} // namespace

InboxSnapshot snapshot(TimePoint now)
{
    QList<Conversation> conversations = {
        make(now, "prayer-demo", "Grace Holloway", "demo-grace",
             {{"prayer-offer", true, 36000, "Thinking of you this week. How can I pray for you?"},
              {"prayer-reply", false, 35000, "My mom has surgery on Thursday. Thank you for asking."}}),
        make(now, "maya", "Maya Chen", "demo-maya",
             {{"maya-1", false, 93600, "Want to grab coffee and catch up soon?"}}),
        make(now, "jordan", "Jordan Reyes", "demo-jordan",
             {{"jordan-1", false, 158400, "Could you take a look at the project proposal before Monday?"}}),
        make(now, "sam", "Sam Patel", "demo-sam",
             {{"sam-1", false, 64800, "Dinner at our place this weekend?"},
              {"sam-2", true, 64080, "Sounds good!"}}),
        make(now, "dad", "Dad", "demo-dad",
             {{"dad-1", false, 190800, "Did you get the photos from the family trip?"},
              {"dad-2", true, 190080, "Yes! I'll send them tomorrow."}}),
        make(now, "nora", "Nora Quinn", "demo-nora",
             {{"nora-1", false, 10800, "Just got home. Thanks again for a lovely evening."}}),
        make(now, "leo", "Leo Martins", "demo-leo",
             {{"leo-1", false, 25200, "We should find a time to go over the project."},
              {"leo-2", true, 24480, "Would Tuesday morning work for you?"}}),
    };
    return InboxSnapshot(std::move(conversations), {}, now, source);
}

InboxSnapshot snapshot() { return snapshot(Clock::system().now()); }

} // namespace DemoData
