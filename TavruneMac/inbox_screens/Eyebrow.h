#pragma once

#include <QLabel>

// A small upper-case caption over a section: body 11 semibold, tracking 1.7, muted.
class Eyebrow : public QLabel {
    Q_OBJECT
public:
    explicit Eyebrow(const QString &text = {}, QWidget *parent = nullptr);

    // Shows `text` in upper case.
    void setEyebrowText(const QString &text);
};
