/*
 * Reduces a phone number or e-mail address to one key, so that different spellings of the same
 * handle compare equal. Text with neither "@" nor ASCII digits gives an empty key, which callers
 * have to expect.
 */
#include "core/ContactHandle.h"

#include "core/UnicodeText.h"

namespace ContactHandle {

static bool isNanpDigit(QChar c) { return c >= QLatin1Char('2') && c <= QLatin1Char('9'); }

QString normalize(const QString &handle)
{
    const QString trimmed = handle.trimmed();
    if (trimmed.contains(QLatin1Char('@')))
        return UnicodeText::lowerCased(trimmed);   // full mapping, as the engine lower-cases

    QString digits;
    for (QChar c : trimmed)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);

    const bool elevenWithOne = digits.size() == 11 && digits.front() == QLatin1Char('1');
    const QString national = elevenWithOne ? digits.mid(1) : digits;
    const bool plusAllowed = !trimmed.startsWith(QLatin1Char('+')) || elevenWithOne;
    // "(212) 555-0100" and "+1 212 555 0100" both give 12125550100. "+2125550100" keeps its ten
    // digits, since a plus without the leading 1 marks another country's number.
    if (national.size() == 10 && isNanpDigit(national[0]) && isNanpDigit(national[3]) && plusAllowed)
        return QLatin1Char('1') + national;
    return digits;
}

} // namespace ContactHandle
