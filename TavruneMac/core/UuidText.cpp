/*
 * Makes and checks UUID text in one upper-case form; isValid accepts exactly the texts that
 * canonical can convert.
 */
#include "core/UuidText.h"

#include <QRegularExpression>
#include <QUuid>

namespace UuidText {

QString make() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QString> canonical(const QString &text)
{
    // Static, so the expression is built on the first call and reused later.
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return text.toUpper();
}

bool isValid(const QString &text) { return canonical(text).has_value(); }

} // namespace UuidText
