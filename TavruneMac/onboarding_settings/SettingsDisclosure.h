#pragma once

#include "onboarding_settings/SettingsCard.h"

#include <QColor>
#include <QString>

class ContentButton;
class QAbstractButton;
class QLabel;
class QVBoxLayout;

// An expandable white card of the settings window: a header row (the symbol on a tinted
// circle, the title and a wrapping subtitle) that opens and closes the content below it.
// The header is a button: a click, Space or Return on it asks for the other state, and
// assistive technology hears it as an expandable button, expanded or collapsed.
class SettingsDisclosure : public SettingsCard {
    Q_OBJECT
public:
    SettingsDisclosure(const QString &symbol, const QColor &tint, const QString &title, int contentSpacing,
                       QWidget *parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    QString subtitle() const;
    QString title() const;
    // The expanded content's column.
    QVBoxLayout *body() const { return m_bodyLayout; }
    QAbstractButton *header() const;

public slots:
    // Shows or hides the content; emits nothing.
    void setExpanded(bool expanded);
    void setSubtitle(const QString &subtitle);

signals:
    // The user pressed the header row; the content follows only through setExpanded.
    void toggleRequested(bool expand);

private:
    ContentButton *m_header;
    QLabel *m_title;
    QLabel *m_subtitle;
    QLabel *m_chevron;
    QWidget *m_body;
    QVBoxLayout *m_bodyLayout;
    bool m_expanded = false;
};
