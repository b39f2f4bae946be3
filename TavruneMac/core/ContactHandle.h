#pragma once

#include <QString>

// The one comparison key for phone numbers and e-mail addresses.
namespace ContactHandle {
// Lower-cased trimmed address when it holds "@"; otherwise its ASCII digits, with a
// North American number keyed as "1" followed by its ten digits.
QString normalize(const QString &handle);
}
