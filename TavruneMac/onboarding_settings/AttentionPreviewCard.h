#pragma once

#include <QWidget>

class QLabel;

// A first look at one conversation that needs attention: its name in body 18 semibold
// and its reason in body 14, 8 apart, padded 20 over translucent white (radius 22).
class AttentionPreviewCard : public QWidget {
    Q_OBJECT
public:
    AttentionPreviewCard(const QString &name, const QString &reason, QWidget *parent = nullptr);

    QString name() const;
    QString reason() const;

    static constexpr int padding = 20;
    static constexpr double cornerRadius = 22;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_name;
    QLabel *m_reason;
};
