#pragma once

#include "core/Assessment.h"
#include "core/Conversation.h"
#include "core/Disposition.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// The attention engine: pure, stateless rules over message texts. Every operation may be
// called from any thread at the same time.
namespace InboxEngine {

// Phrase lists, lower case with ASCII apostrophes, in their fixed order.
extern const QStringList schedulingPhrases;
extern const QStringList requestPhrases;
extern const QStringList promisePhrases;
extern const QStringList completionPhrases;
extern const QStringList declinePhrases;
extern const QStringList prayerRequestPhrases;
extern const QStringList prayerAskPhrases;
extern const QStringList acknowledgementPhrases;
extern const QStringList unsubscribePhrases;
extern const QStringList verificationPhrases;

struct TopicRule {
    QString title;
    QStringList keywords;
};
// Five rows; a text's topics are the matching rows' titles in this order.
extern const QList<TopicRule> topicRules;

extern const QString fallbackTopic;         // "Everyday"
extern const QString prayerRequestsTopic;   // "Prayer requests"
extern const QString unsubscribeReason;
extern const QString verificationReason;

// The phrase occurs literally in the text with no letter or number right before or after it.
bool containsWholePhrase(QStringView phrase, QStringView text);
// Some phrase of the list occurs as a whole phrase in the lower-cased text.
bool containsAnyPhrase(QStringView text, const QStringList &phrases);

bool isSchedulingText(QStringView text);
// A "?" anywhere, or a request phrase.
bool isRequestText(QStringView text);
// A promise phrase, typographic apostrophes read as plain ones.
bool isPromiseText(QStringView text);
// The whole text, trimmed of white space and punctuation, is an acknowledgement.
bool isAcknowledgement(QStringView text);
// Asks how to pray for someone.
bool isPrayerAsk(QStringView text);

// The topic titles of a text in rule order; ["Everyday"] when none match.
QStringList topics(QStringView text);

// The message holding the prayer request of messages given oldest first, if any.
std::optional<Message> openPrayerRequest(const QList<Message> &messages);

// One of the two likely-automated reasons for a one-to-one conversation the user never wrote in.
std::optional<QString> automatedReason(const Conversation &conversation);

// The verdict on one conversation; the disposition decides only while its revision is current.
Assessment assess(const Conversation &conversation, const std::optional<Disposition> &disposition, TimePoint now);

} // namespace InboxEngine
