#pragma once

#include <QLayout>
#include <QList>

// A vertical stack of full-width rows for long lists. Each row's height for the width is
// asked once per pass and remembered by its layout item until the row changes, so a pass
// over hundreds of rows costs little; a box layout asks every row's inner layouts again.
class RowStackLayout final : public QLayout {
public:
    explicit RowStackLayout(QWidget *parent = nullptr);
    ~RowStackLayout() override;

    void insertWidget(int index, QWidget *widget);

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    int indexOf(const QWidget *widget) const override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    void invalidate() override;

private:
    int rowHeight(QLayoutItem *item, int width) const;

    QList<QLayoutItem *> m_items;
    mutable int m_hfwWidth = -1;
    mutable int m_hfwHeight = 0;
};
