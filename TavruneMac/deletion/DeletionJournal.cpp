/*
 * Turns receipts into the journal's JSON and back; only encoding sorts and trims, so decoding
 * returns whatever count and order the bytes hold.
 */
#include "deletion/DeletionJournal.h"

#include "core/StrictJson.h"

#include <algorithm>

namespace DeletionJournal {

QByteArray encode(QList<DeletionReceipt> receipts)
{
    // Stable sorting keeps receipts with equal times in their given order. With 203 receipts, the
    // last three after sorting are dropped by the loop below.
    std::stable_sort(receipts.begin(), receipts.end(),
                     [](const DeletionReceipt &a, const DeletionReceipt &b) { return a.updatedAt > b.updatedAt; });
    QJsonArray array;
    for (qsizetype i = 0; i < receipts.size() && i < limit; ++i)
        array.append(receipts[i].toJson());
    return StrictJson::compact(array);
}

std::optional<QList<DeletionReceipt>> decode(const QByteArray &bytes, QString *error)
{
    const auto array = StrictJson::parseArray(bytes, error);
    if (!array)
        return std::nullopt;
    QList<DeletionReceipt> receipts;
    receipts.reserve(array->size());
    for (const QJsonValue &v : *array) {
        auto receipt = DeletionReceipt::fromJson(v, error);
        if (!receipt)
            return std::nullopt;
        receipts.append(std::move(*receipt));
    }
    return receipts;
}

} // namespace DeletionJournal
