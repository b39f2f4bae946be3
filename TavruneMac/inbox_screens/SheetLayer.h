#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

// Sheets inside the window: a dimmed backdrop over the window's content and one panel in
// front of it. Escape or a click on the backdrop asks to dismiss; the panel's owner may
// refuse. Only one sheet shows at a time; opening another replaces it.
//
// While a sheet is open it holds the window: Tab and Shift+Tab go round the panel's
// controls, the focus cannot move behind it, the content behind takes no keys or clicks
// and is out of what assistive technology reads, and Escape asks the top sheet to dismiss
// wherever the focus is in the window. Closing hands the focus back to the control that
// had it when the sheet opened.
class SheetLayer final : public QWidget {
    Q_OBJECT
public:
    // Covers `host` and follows its size.
    explicit SheetLayer(QWidget *host);
    ~SheetLayer() override;

    // Shows `content` (the layer takes it). `onDismissed` runs once the sheet has gone,
    // however it went.
    void open(QWidget *content, std::function<void()> onDismissed = {});
    // The user's request to close; refused while the refusal test says so.
    void requestDismiss();
    // Closes without asking (the state behind it changed).
    void close();
    bool isOpen() const { return !m_content.isNull(); }
    QWidget *content() const { return m_content; }
    void setDismissRefusal(std::function<bool()> refuses) { m_refuses = std::move(refuses); }

    // The open sheet in front in `window`, if any.
    static SheetLayer *topSheet(const QWidget *window);

signals:
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class SheetGuard;

    void placePanel();
    // Whether `widget` is this layer or inside it.
    bool holds(const QWidget *widget) const;
    // Moves the focus to the panel's next (or previous) control, wrapping round.
    void stepFocus(bool forward, Qt::FocusReason reason);
    // Brings the focus back into the sheet: to `from` when it is inside, else to the first
    // control.
    void reclaimFocus(QWidget *from);
    void cover(QWidget *sibling);
    void uncoverAll();
    void restoreFocus();

    QWidget *m_panel = nullptr;
    QPointer<QWidget> m_content;
    std::function<void()> m_onDismissed;
    std::function<bool()> m_refuses;
    // The control that had the focus when the sheet opened, and its name, to find it
    // again when the screen behind rebuilt it meanwhile.
    QPointer<QWidget> m_opener;
    QString m_openerName;
    // The host's other children, kept from assistive technology while the sheet is open.
    QList<QPointer<QWidget>> m_covered;
};
