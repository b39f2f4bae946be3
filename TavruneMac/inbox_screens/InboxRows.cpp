/*
 * Keeps one button per conversation and brings the buttons in line with each new list. setRows
 * drops the entries that are no longer wanted, then place builds, refreshes and reorders the
 * others. New rows are limited by a budget, and a zero-delay timer calls place again until none is
 * waiting. m_rows holds the wanted list and m_entries what is built, so the two differ while
 * m_pending is true. Conversation ids must be unique in a list, since they key the entries.
 */
#include "inbox_screens/InboxRows.h"

#include "core/AppModel.h"
#include "core/InboxEngine.h"
#include "inbox_screens/ClampedText.h"
#include "inbox_screens/ContentButton.h"
#include "inbox_screens/ConversationCard.h"
#include "inbox_screens/InboxParts.h"
#include "inbox_screens/InboxTexts.h"
#include "inbox_screens/RowStackLayout.h"
#include "inbox_screens/SymbolLabel.h"
#include "inbox_screens/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using InboxParts::TextStyle;

namespace {
QString markSymbol(bool selected)
{
    return selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
}
}   // namespace

bool InboxRows::Row::sameCard(const Row &other) const
{
    // `selected` is left out on purpose: place() updates the mark for it without rebuilding the
    // card.
    return selecting == other.selecting && demo == other.demo && cardMessageID == other.cardMessageID
        && target == other.target && assessment == other.assessment && draft == other.draft
        && conversation == other.conversation;
}

InboxRows::InboxRows(AppModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_layout(new RowStackLayout(this))
{
    m_layout->setSpacing(12);
}

bool InboxRows::setRows(QList<Row> rows)
{
    bool changed = false;
    m_rows = std::move(rows);
    QSet<QString> wanted;
    wanted.reserve(m_rows.size());
    for (const Row &row : std::as_const(m_rows))
        wanted.insert(row.conversation.id);
    // Rows that are gone leave the layout before place() runs, because its reordering counts on
    // the layout holding only rows of the new list.
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        // Deleted later: the press that caused this change may still be running in it.
        QWidget *gone = it->slot;
        m_layout->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
        it = m_entries.erase(it);
        changed = true;
    }
    // When place() reports a change it has already refreshed the heights, so the code below
    // matters only when rows were merely removed.
    if (place(eagerRows))
        return true;
    if (changed)
        heightsChanged();
    return changed;
}

void InboxRows::finish() { place(int(m_rows.size())); }

bool InboxRows::place(int budget)
{
    m_pending = false;
    bool changed = false;
    // Which rows stand in the new order: the built ones, and new ones while the budget lasts.
    QList<const Row *> order;
    // These pointers refer into m_rows, which must not be modified until the reordering below is
    // done.
    order.reserve(m_rows.size());
    for (const Row &row : std::as_const(m_rows)) {
        auto it = m_entries.find(row.conversation.id);
        if (it == m_entries.end()) {
            if (budget <= 0) {
                // The loop goes on after the budget is spent, so built rows further down are still
                // refreshed and placed.
                m_pending = true;
                continue;
            }
            --budget;
            Entry entry;
            makeButton(entry, row.conversation.id);
            fill(entry, row);
            m_entries.insert(row.conversation.id, entry);
            changed = true;
        } else if (!it->row.sameCard(row)) {
            fill(*it, row);
            changed = true;
        } else {
            // A change of selection alone does not count as changed, so ticking a row causes no
            // height refresh.
            if (it->row.selected != row.selected)
                mark(*it, row.selected);
            it->row = row;   // the newest copy, equal in all that is drawn
        }
        order.append(&row);
    }

    // Move as few rows as possible: those outside the longest run already in order
    // leave the layout and come back at their place; the others never move.
    QHash<QWidget *, int> current;
    for (int i = 0; i < m_layout->count(); ++i)
        if (QWidget *w = m_layout->itemAt(i)->widget())
            current.insert(w, i);
    QList<int> indices;   // the current index of each row in the new order, -1 when new
    indices.reserve(order.size());
    for (const Row *row : order)
        indices.append(current.value(m_entries[row->conversation.id].slot, -1));
    QList<bool> stays(order.size(), false);
    {
        // Finds the longest increasing run of old indices. Example: A B C D becoming D A B C gives
        // indices 3, 0, 1, 2. A replaces D as the best run of length one, B and C extend it, and
        // walking back from C marks A, B and C as staying, so only D moves.
        QList<int> tails;   // positions in `indices` ending the best run of each length
        QList<int> previous(order.size(), -1);
        for (int i = 0; i < indices.size(); ++i) {
            if (indices[i] < 0)
                continue;
            const auto at = std::lower_bound(tails.begin(), tails.end(), indices[i],
                                             [&](int t, int value) { return indices[t] < value; });
            const int length = int(at - tails.begin());
            previous[i] = length > 0 ? tails[length - 1] : -1;
            if (at == tails.end())
                tails.append(i);
            else
                *at = i;
        }
        for (int i = tails.isEmpty() ? -1 : tails.last(); i >= 0; i = previous[i])
            stays[i] = true;
    }
    for (int i = 0; i < order.size(); ++i)
        if (!stays[i] && indices[i] >= 0) {
            m_layout->removeWidget(m_entries[order[i]->conversation.id].slot);
            changed = true;
        }
    // Going from front to back, the first i places are already final when row i is inserted, so i
    // is the right layout index.
    for (int i = 0; i < order.size(); ++i) {
        if (stays[i])
            continue;
        QWidget *slot = m_entries[order[i]->conversation.id].slot;
        m_layout->insertWidget(i, slot);
        // A child added to a parent that is already visible stays hidden until it is shown.
        slot->show();
    }
    if (changed)
        heightsChanged();
    if (m_pending)
        scheduleMore();
    return changed;
}

void InboxRows::heightsChanged()
{
    // Layout items remember heights; every box from here up to the scrolled column has
    // an old one for the box below it now.
    for (QWidget *w = this; w && w->parentWidget() && w->parentWidget()->layout(); w = w->parentWidget())
        w->updateGeometry();
}

void InboxRows::scheduleMore()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // With 25 new rows, setRows builds 10 and four later turns add 4, 4, 4 and 3. The flag is
    // cleared first so that place() can schedule the next turn, and m_pending is checked again
    // because finish() may have built the rest meanwhile.
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        if (m_pending)
            place(rowsPerTurn);
    });
}

void InboxRows::makeButton(Entry &entry, const QString &id)
{
    entry.slot = new QWidget(this);
    entry.slot->setObjectName(QStringLiteral("rowSlot-") + id);
    auto *slotLayout = new QVBoxLayout(entry.slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    auto *button = new ContentButton(entry.slot);
    slotLayout->addWidget(button);
    entry.button = button;
    button->setObjectName(QStringLiteral("row-") + id);
    auto *layout = new QVBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Captures the id, not the row, because the entry's row is replaced on later updates; the
    // lookup finds the current one at the time of the click.
    connect(button, &QAbstractButton::clicked, this, [this, id] {
        const auto it = m_entries.constFind(id);
        if (it == m_entries.cend())
            return;
        if (it->row.selecting)
            emit toggled(id);
        else
            emit opened(it->row.conversation);
    });
}

void InboxRows::fill(Entry &entry, const Row &row)
{
    ContentButton *button = entry.button;
    if (entry.content) {
        button->layout()->removeWidget(entry.content);
        entry.content->hide();
        entry.content->deleteLater();
    }
    // The old mark is a child of the content being deleted, so the pointer is cleared before it
    // can dangle.
    entry.mark = nullptr;
    // Must be stored before mark() is called below, which reads the name from entry.row.
    entry.row = row;
    const Conversation &conversation = row.conversation;
    auto *card = new ConversationCard(m_model, conversation, row.assessment);
    if (!row.selecting) {
        card->setParent(button);
        entry.content = card;
        button->setCheckable(false);
        button->setAccessibleName(card->spokenText());
    } else {
        auto *content = new QWidget(button);
        auto *layout = new QHBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        entry.mark = new SymbolLabel(markSymbol(row.selected), Theme::accent(), 22, content);
        layout->addWidget(entry.mark, 0, Qt::AlignVCenter);
        auto *cardStack = new QVBoxLayout;
        cardStack->setSpacing(6);
        card->setParent(content);
        cardStack->addWidget(card);
        if (const std::optional<QString> reason = InboxEngine::automatedReason(conversation))
            cardStack->addWidget(
                new ClampedText(*reason, InboxParts::body(12, TextStyle::Body), Theme::clay(), 0, 0, content));
        layout->addLayout(cardStack, 1);
        entry.content = content;
        // Has to come before mark(), as setChecked() has no effect on a button that is not
        // checkable.
        button->setCheckable(true);
        mark(entry, row.selected);
    }
    button->layout()->addWidget(entry.content);
    entry.content->show();
    button->updateGeometry();
}

void InboxRows::mark(Entry &entry, bool selected)
{
    if (entry.mark)
        entry.mark->setName(markSymbol(selected));
    entry.button->setChecked(selected);
    entry.button->setAccessibleName(InboxTexts::selectionRowAccessibleLabel(selected, entry.row.conversation.name));
}

QAbstractButton *InboxRows::row(const QString &conversationID) const
{
    const auto it = m_entries.constFind(conversationID);
    // A row still waiting to be built gives null as well; finish() builds them all first.
    return it == m_entries.cend() ? nullptr : it->button;
}

QStringList InboxRows::shownIDs() const
{
    QStringList ids;
    // Reads the layout, so waiting rows are missing. mid(8) cuts off the "rowSlot-" prefix set in
    // makeButton: "rowSlot-42" gives "42".
    for (int i = 0; i < m_layout->count(); ++i)
        if (QWidget *w = m_layout->itemAt(i)->widget())
            ids << w->objectName().mid(8);
    return ids;
}
