// The cloud service's reply bodies are outside input: a session, a list of city
// suggestions or profile rows must decode or be refused, never crash.
#include "account/PlaceSuggestion.h"
#include "account/ProfileCloud.h"
#include "core/StrictJson.h"

#include <QJsonArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto session = ProfileCloud::Session::fromJsonBytes(bytes))
        (void)ProfileCloud::Session::fromJsonBytes(session->toJsonBytes());
    if (const auto places = PlaceSuggestion::listFromJson(bytes))
        (void)places->size();
    const QJsonArray rows = StrictJson::parse(bytes).value_or(QJsonValue()).toArray();
    for (const QJsonValue &row : rows)
        if (row.isObject())
            (void)ProfileCloud::profileFromRow(row.toObject(), std::nullopt).toJsonBytes();
    return 0;
}
