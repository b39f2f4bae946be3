#pragma once

class QLineEdit;
class QAbstractButton;
class QWidget;

// The look the cloud screens share for text fields and the two-way picker.
namespace CloudFormStyle {
// A rounded-border text field with automatic correction off.
void textField(QLineEdit *field);
// One segment of a two-segment picker; `first` is the left one.
void segment(QAbstractButton *button, bool first);
// The light palette on a screen's background widget.
void lightBackground(QWidget *widget);
}
