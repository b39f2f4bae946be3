#pragma once

#include <QImage>
#include <QWidget>

// The application's wordmark image, filled with ink, `height` high at its 459.08 : 158
// aspect ratio. Spoken as "Tavrune".
class BrandWordmark : public QWidget {
    Q_OBJECT
public:
    explicit BrandWordmark(double height = 30, QWidget *parent = nullptr);

    static constexpr double aspectRatio = 459.08 / 158.0;
    static QSizeF frameFor(double height) { return {height * aspectRatio, height}; }

    // A single-colour brand image ("BrandWordmark" or "BrandMark") of the resources, its
    // shape filled with `color`, rendered at `size` device-independent pixels.
    static QImage templateImage(const QString &name, const QColor &color, QSizeF size, double devicePixelRatio = 1);

    double wordmarkHeight() const { return m_height; }
    void setWordmarkHeight(double height);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_height;
};
