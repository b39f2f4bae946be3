#pragma once

#include <QMenu>

// A pop-up menu in the application's body face and palette: ink text on white, the
// highlighted item on mist. A section title is a header row sized to its text; a
// destructive item (one that deletes) is drawn in the warning colour, highlighted or not.
class ThemedMenu final : public QMenu {
    Q_OBJECT
public:
    explicit ThemedMenu(QWidget *parent = nullptr);

    // A title over the items that follow; it is read, never chosen.
    QAction *addHeader(const QString &title);

    static void setDestructive(QAction *action, bool destructive = true);
    static bool isDestructive(const QAction *action);

protected:
    void initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const override;
};
