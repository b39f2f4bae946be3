#pragma once

#include "core/Assessment.h"
#include "core/Conversation.h"
#include "core/ReferenceTime.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// The texts of the inbox screen that depend on its state, and the counts it shows.
namespace InboxTexts {

struct Tab {
    QString title;
    QString symbol;
};
// Today, Replies, Plans, Topics: the tab bar's fixed order.
const QList<Tab> &tabs();

struct SectionHeader {
    QString eyebrow;
    QString title;
    QString subtitle;
};
// todayEyebrow is the current date as the Today heading shows it.
SectionHeader sectionHeader(const QString &tab, const QString &todayEyebrow);

struct SummaryTile {
    QString title;
    QString symbol;
    QList<AttentionState> states;
};
const QList<SummaryTile> &summaryTiles();
QString summaryTileAccessibleLabel(int count, const QString &title);

struct ReplyChip {
    AttentionState state;
    QString title;
};
// The state chips after "All" on the Replies tab.
const QList<ReplyChip> &replyChips();

QString listHeaderTitle(const QString &tab, const std::optional<QString> &topic);

struct UnreadToggle {
    QString symbol;
    QString text;
    QString accessibleLabel;
};
UnreadToggle unreadToggle(bool unreadOnly);

QString orderLabel(bool newestFirst);
QString orderAccessibleLabel(bool newestFirst);

// "1 conversation", "0 conversations", "2 conversations".
QString topicCountLine(int count);
// "Conversations about " and the topic in lower case.
QString topicCaption(const QString &topic);
// 0 mist, 1 lilac, 2 peach, cycling from the first tile.
int topicTintIndex(int position);

struct EmptyState {
    QString symbol;
    QString title;
    QString body;
    bool offersButtons = false;
};
EmptyState emptyState(bool hasConversations);

// "Refreshing…", "Sample conversations", "Refresh inbox" or "Updated " and the capture time.
QString refreshLabel(bool loading, bool demo, TimePoint capturedAt);
QString refreshSymbol(bool loading);

QString selectModeButton(bool batchSelectionMode);
QString selectedCountLine(int selected);
QString selectAllTitle(int listed);
QString reviewButton(bool automatedOnly, int selected);
QString selectionRowAccessibleLabel(bool selected, const QString &name);
// A conversation card read aloud as it reads on screen: who, the state, the message and
// the reply ready for it ("Prepared reply: ..."), each part left out when empty.
QString cardAccessibleLabel(const QString &name, const QString &stateTitle, const QString &message,
                            const QString &replyLabel = {}, const QString &replyText = {});

// Conversations of the snapshot whose current state is one of the given states.
int stateCount(const QList<Conversation> &snapshot, const std::function<Assessment(const Conversation &)> &assessment,
               const QList<AttentionState> &states);
// Conversations of the snapshot whose topics contain the topic exactly.
int topicCount(const QList<Conversation> &snapshot, const std::function<Assessment(const Conversation &)> &assessment,
               const QString &topic);

}   // namespace InboxTexts
