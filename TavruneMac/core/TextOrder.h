#pragma once

#include <QString>

// Comparing text by Unicode scalar values (UTF-16 order differs above U+FFFF).
namespace TextOrder {
bool scalarLess(const QString &a, const QString &b);
int scalarCompare(const QString &a, const QString &b);
}
