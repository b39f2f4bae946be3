#pragma once

#include <QWidget>

// One line of nearby-sync status: the devices symbol and the status text, verbatim, in
// body 13, muted. Connect the sync endpoint's status signal to setStatus().
class FreshConnectionStatus : public QWidget {
    Q_OBJECT
public:
    explicit FreshConnectionStatus(const QString &status = {}, QWidget *parent = nullptr);

    QString status() const { return m_status; }
    QSize sizeHint() const override;

    static constexpr const char *symbolName = "laptopcomputer.and.iphone";

public slots:
    void setStatus(const QString &status);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_status;
};
