#include "core/UnicodeText.h"

#include <QStringDecoder>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace UnicodeText {

QString fromUtf8(QByteArrayView bytes)
{
    // QString::fromUtf8 drops only an initial byte-order mark; put each one back.
    static constexpr char bom[] = "\xEF\xBB\xBF";
    qsizetype marks = 0;
    while (bytes.size() >= 3 * (marks + 1) && bytes.sliced(3 * marks, 3) == QByteArrayView(bom, 3))
        ++marks;
    if (marks == 0)
        return QString::fromUtf8(bytes);
    return QString(marks, QChar(0xFEFF)) + QString::fromUtf8(bytes.sliced(3 * marks));
}

std::optional<QString> fromStrictUtf8(QByteArrayView bytes)
{
    // Stateless: a decoder that keeps state holds a sequence cut short at the end for
    // the next chunk and reports no error for it.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString fromCodePoints(const char32_t *points, qsizetype count)
{
    QString out;
    out.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const char32_t c = points[i];
        if (QChar::requiresSurrogates(c)) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            out.append(QChar(char16_t(c)));
        }
    }
    return out;
}

QString lowerCased(QStringView text)
{
    const char16_t *src = text.utf16();
    qsizetype i = 0;
    while (i < text.size() && src[i] < 0x80)
        ++i;
    if (i == text.size()) {
        // ASCII takes a short path; the mapping agrees there.
        QString out(text.size(), Qt::Uninitialized);
        char16_t *dst = reinterpret_cast<char16_t *>(out.data());
        for (qsizetype k = 0; k < text.size(); ++k)
            dst[k] = (src[k] >= u'A' && src[k] <= u'Z') ? char16_t(src[k] + 32) : src[k];
        return out;
    }
    icu::UnicodeString s(false, reinterpret_cast<const UChar *>(src),
                         int32_t(text.size()));   // read-only alias; toLower copies
    s.toLower(icu::Locale::getRoot());
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

}   // namespace UnicodeText
