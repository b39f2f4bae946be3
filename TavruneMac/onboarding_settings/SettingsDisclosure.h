#pragma once

#include "onboarding_settings/SettingsCard.h"

#include <QColor>
#include <QString>

class QLabel;
class QVBoxLayout;

// An expandable white card of the settings window: a header row (the symbol on a tinted
// circle, the title and a wrapping subtitle) that opens and closes the content below it.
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
    QWidget *header() const { return m_header; }

public slots:
    // Shows or hides the content; emits nothing.
    void setExpanded(bool expanded);
    void setSubtitle(const QString &subtitle);

signals:
    // The user pressed the header row; the content follows only through setExpanded.
    void toggleRequested(bool expand);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_header;
    QLabel *m_title;
    QLabel *m_subtitle;
    QLabel *m_chevron;
    QWidget *m_body;
    QVBoxLayout *m_bodyLayout;
    bool m_expanded = false;
};
