/*
 * Orders two strings by encoding both as UTF-8 and comparing the bytes; scalarLess only looks at
 * the sign that scalarCompare returns.
 */
#include "core/TextOrder.h"

#include <cstring>

namespace TextOrder {

int scalarCompare(const QString &a, const QString &b)
{
    // UTF-8 byte order is Unicode scalar order.
    const QByteArray ua = a.toUtf8();
    const QByteArray ub = b.toUtf8();
    const int n = std::memcmp(ua.constData(), ub.constData(), size_t(qMin(ua.size(), ub.size())));
    if (n != 0)
        return n < 0 ? -1 : 1;
    // When the common bytes are equal the shorter text comes first, so "ab" sorts before "abc".
    return ua.size() == ub.size() ? 0 : (ua.size() < ub.size() ? -1 : 1);
}

bool scalarLess(const QString &a, const QString &b) { return scalarCompare(a, b) < 0; }

} // namespace TextOrder
