#pragma once

#include <QStackedWidget>
#include <QStringList>

// A stack of pages: the root stays at the bottom, pushed pages cover it and pop back.
// A page about to be covered or removed is told through pageDisappeared. Escape on a
// pushed page goes back when nothing on the page takes it; a sheet, menu or dialog open
// in front takes it first, as they get the key before the page does.
class NavigationStack final : public QStackedWidget {
    Q_OBJECT
public:
    explicit NavigationStack(QWidget *root, QWidget *parent = nullptr);

    // Pushes a page (the stack takes it). A page with the same identity as the top page
    // replaces nothing: the top page stays. A different identity always builds afresh.
    void push(QWidget *page, const QStringList &identity = {});
    // Removes the top page; the root is never removed.
    void pop();
    void popToRoot();
    int depth() const { return count(); }
    QWidget *top() const { return currentWidget(); }
    QStringList topIdentity() const;

protected:
    // Tab and Shift+Tab follow the layout of the page on top (FocusOrder).
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;

signals:
    void pageDisappeared(QWidget *page);
    void depthChanged(int depth);
};
