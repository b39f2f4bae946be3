/*
 * Builds a static page from top to bottom, a close button, a heading and one wrapped label per
 * given line, whose button only emits closeRequested() and leaves hiding or deleting the page to
 * the receiver.
 */
#include "inbox_screens/StandInPage.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

StandInPage::StandInPage(const QString &title, const QStringList &lines, const QString &closeText, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(12);
    auto *close = new QPushButton(closeText, this);
    close->setObjectName(QStringLiteral("standInClose"));
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QPushButton::clicked, this, &StandInPage::closeRequested);
    // The stretch after the button keeps it at its own width at the leading edge.
    auto *top = new QHBoxLayout;
    top->addWidget(close);
    top->addStretch();
    layout->addLayout(top);
    auto *heading = new QLabel(title, this);
    QFont f = heading->font();
    f.setPointSizeF(20);
    f.setWeight(QFont::DemiBold);
    heading->setFont(f);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    for (const QString &line : lines) {
        auto *label = new QLabel(line, this);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
    }
    layout->addStretch();
    // Focus given to the page lands on the close button, as when SheetLayer::open() focuses its
    // content.
    setFocusProxy(close);
}
