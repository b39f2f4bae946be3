#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

// Sheets inside the window: a dimmed backdrop over the window's content and one panel in
// front of it. Escape or a click on the backdrop asks to dismiss; the panel's owner may
// refuse. Only one sheet shows at a time; opening another replaces it.
class SheetLayer final : public QWidget {
    Q_OBJECT
public:
    // Covers `host` and follows its size.
    explicit SheetLayer(QWidget *host);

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

signals:
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placePanel();

    QWidget *m_panel = nullptr;
    QPointer<QWidget> m_content;
    std::function<void()> m_onDismissed;
    std::function<bool()> m_refuses;
};
