#pragma once

#include "core/Assessment.h"
#include "core/Conversation.h"
#include "core/PreparedDraft.h"

#include <QHash>
#include <QList>
#include <QWidget>
#include <optional>

class AppModel;
class ContentButton;
class QAbstractButton;
class RowStackLayout;
class SymbolLabel;

// The rows of the inbox list, one button per conversation, keyed by conversation id. A
// new list is matched against the rows on screen: a row whose card reads the same is
// kept as it is (with its focus and place), a changed one is redrawn inside the same
// button, and only rows that come or go are made or dropped. Rows past the first few
// are made a few at a time on later turns of the event loop, so no list holds up a frame.
class InboxRows final : public QWidget {
    Q_OBJECT
public:
    // Everything a row draws; two rows with equal cards look the same.
    struct Row {
        Conversation conversation;
        Assessment assessment;
        std::optional<QString> target;   // the reply target in the prayer-requests view
        std::optional<PreparedDraft> draft;   // the prepared draft for that target
        QString cardMessageID;   // which message the card shows
        bool demo = false;
        bool selecting = false;   // batch selection mode: the row toggles instead of opening
        bool selected = false;

        bool sameCard(const Row &other) const;
    };

    // Rows made at once by setRows; the rest follow on later turns.
    static constexpr int eagerRows = 10;
    static constexpr int rowsPerTurn = 4;

    explicit InboxRows(AppModel &model, QWidget *parent = nullptr);

    // True when a row came, went or was redrawn, so heights may have changed.
    bool setRows(QList<Row> rows);
    // Makes every row still waiting now.
    void finish();
    bool pending() const { return m_pending; }

    QAbstractButton *row(const QString &conversationID) const;
    // The conversation ids in the order the rows stand.
    QStringList shownIDs() const;

signals:
    void opened(const Conversation &conversation);
    void toggled(const QString &conversationID);

private:
    struct Entry {
        // Each button sits alone in a holder: a checkable button searches its siblings'
        // trees whenever it changes state, which in a long list is every row.
        QWidget *slot = nullptr;
        ContentButton *button = nullptr;
        QWidget *content = nullptr;
        SymbolLabel *mark = nullptr;
        Row row;
    };
    bool place(int budget);
    void scheduleMore();
    void heightsChanged();
    void makeButton(Entry &entry, const QString &id);
    void fill(Entry &entry, const Row &row);
    void mark(Entry &entry, bool selected);

    AppModel &m_model;
    RowStackLayout *m_layout;
    QList<Row> m_rows;
    QHash<QString, Entry> m_entries;
    bool m_pending = false;
    bool m_scheduled = false;
};
