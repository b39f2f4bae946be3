#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <optional>

// A round avatar: the photo cropped to a circle, or the name's initials on a soft
// gradient of `color`; both ringed in white. Decorative: hidden from accessibility.
class PersonAvatar : public QWidget {
    Q_OBJECT
public:
    explicit PersonAvatar(const QString &name = {}, const QColor &color = QColor(), double size = 42,
                          std::optional<QImage> photo = std::nullopt, QWidget *parent = nullptr);

    // Up to two initials: the first character of each of the first two space-separated
    // words, case kept. Only U+0020 separates; empty pieces are dropped.
    static QString initials(const QString &name);
    // The initials' font size: 0.32 of the avatar's size.
    static double initialsFontSize(double size) { return 0.32 * size; }

    QString name() const { return m_name; }
    void setName(const QString &name);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    double avatarSize() const { return m_size; }
    void setAvatarSize(double size);
    const std::optional<QImage> &photo() const { return m_photo; }
    void setPhoto(std::optional<QImage> photo);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    QColor m_color;
    double m_size;
    std::optional<QImage> m_photo;
};
