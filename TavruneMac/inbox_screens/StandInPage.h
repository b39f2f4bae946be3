#pragma once

#include <QWidget>

// A plain page that names what will be shown in its place, with a button that closes it
// ("Back" on a pushed page, "Done" on a sheet).
class StandInPage final : public QWidget {
    Q_OBJECT
public:
    StandInPage(const QString &title, const QStringList &lines, const QString &closeText, QWidget *parent = nullptr);

signals:
    void closeRequested();
};
