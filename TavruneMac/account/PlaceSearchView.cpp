/*
 * Builds the city search widget once and from then on redraws it from PlaceSearchLogic. Typing
 * goes to setQuery() and a click on a suggestion to select(); the logic's signals come back to
 * sync(), which copies the visible state into the child widgets. The first show event starts the
 * first search. m_shownResults mirrors the list behind the current buttons, so that sync() can
 * tell when they must be rebuilt.
 */
#include "account/PlaceSearchView.h"

#include "account/CloudFormStyle.h"
#include "inbox_screens/SecondaryButton.h"
#include "inbox_screens/Symbols.h"
#include "inbox_screens/Theme.h"
#include "inbox_screens/Typography.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

QLabel *textLine(const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(font);
    // The status line can carry failure descriptions; plain text keeps markup in them from being
    // rendered.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

} // namespace

PlaceSearchView::PlaceSearchView(PlaceSearchLogic::Binding profile, ProfileCloud &cloud, Clock &clock, QWidget *parent)
    : QWidget(parent), m_logic(std::move(profile), cloud, clock)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(tr("Search your city"));
    m_field->setAccessibleName(tr("Search your city"));
    CloudFormStyle::textField(m_field);
    layout->addWidget(m_field);

    m_notice = textLine(Typography::body(14), Theme::muted(), this);
    layout->addWidget(m_notice);

    m_rows = new QWidget(this);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(12);
    layout->addWidget(m_rows);

    QFont system = QApplication::font();
    system.setPixelSize(13);
    system.setWeight(QFont::Medium);
    m_attribution = textLine(system, Theme::muted(), this);
    m_attribution->setText(QStringLiteral("Google Maps"));
    layout->addWidget(m_attribution);

    m_chosen = new QWidget(this);
    auto *chosenLayout = new QHBoxLayout(m_chosen);
    chosenLayout->setContentsMargins(0, 0, 0, 0);
    chosenLayout->setSpacing(6);
    auto *check = new QLabel(m_chosen);
    const double side = Symbols::boxSize(14);
    QImage mark = Symbols::image(QStringLiteral("checkmark.circle.fill"), Theme::accent(), side, Symbols::Weight::Regular,
                                 devicePixelRatioF());
    mark.setDevicePixelRatio(devicePixelRatioF());
    check->setPixmap(QPixmap::fromImage(mark));
    // Rounded up so that a fractional side does not clip the mark: 16.4 would give a 17 pixel
    // label.
    check->setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
    m_chosenText = textLine(Typography::body(14), Theme::ink(), m_chosen);
    chosenLayout->addWidget(check);
    chosenLayout->addWidget(m_chosenText, 1);
    layout->addWidget(m_chosen);

    m_status = textLine(Typography::body(13), Theme::muted(), this);
    layout->addWidget(m_status);

    // textEdited fires for the user's input but not for setText(), so sync() can write to the
    // field without starting another search.
    connect(m_field, &QLineEdit::textEdited, &m_logic, &PlaceSearchLogic::setQuery);
    connect(&m_logic, &PlaceSearchLogic::changed, this, &PlaceSearchView::sync);
    connect(&m_logic, &PlaceSearchLogic::profileEdited, this, &PlaceSearchView::sync);
    // The connections cover later changes only; this call sets the initial texts and visibility.
    sync();
}

void PlaceSearchView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again; the flag limits the automatic search
    // to the first.
    if (!m_appeared) {
        m_appeared = true;
        m_logic.appear();
    }
}

void PlaceSearchView::sync()
{
    // setText() moves the cursor to the end and clears the undo history, so it is skipped while
    // the user's own typing is already in the field.
    if (m_field->text() != m_logic.query())
        m_field->setText(m_logic.query());
    m_field->setEnabled(m_logic.fieldEnabled());

    const QString notice = m_logic.availabilityNotice();
    m_notice->setText(notice);
    m_notice->setVisible(!notice.isEmpty());

    // Besides saving work, this protects the clicked button: select() emits changed() from within
    // the click, and deleting the row at that moment would destroy the sender. The list is still
    // the same then, so the rows stay.
    if (m_shownResults != m_logic.results()) {
        m_shownResults = m_logic.results();
        // takeAt() gives up ownership of the item, and the item does not own its widget, so both
        // are deleted.
        while (QLayoutItem *item = m_rowsLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const PlaceSuggestion &suggestion : m_shownResults) {
            auto *row = new SecondaryButton(suggestion.label, m_rows);
            // The suggestion is captured by value because m_shownResults is replaced by later
            // searches.
            connect(row, &QAbstractButton::clicked, &m_logic, [this, suggestion] { m_logic.select(suggestion); });
            m_rowsLayout->addWidget(row, 0, Qt::AlignLeft);
        }
    }
    m_rows->setVisible(!m_shownResults.isEmpty());
    // Done outside the rebuild, since a running selection changes rowsEnabled() while the list
    // stays the same.
    for (int i = 0; i < m_rowsLayout->count(); ++i)
        if (QWidget *row = m_rowsLayout->itemAt(i)->widget())
            row->setEnabled(m_logic.rowsEnabled());

    m_attribution->setVisible(m_logic.showsAttribution());
    m_chosen->setVisible(m_logic.showsChosenPlace());
    m_chosenText->setText(m_logic.chosenPlaceText());
    m_status->setText(m_logic.status());
    m_status->setVisible(!m_logic.status().isEmpty());
}
