#pragma once

#include "deletion/DeletionReceipt.h"

#include <QByteArray>

// The content of "deletion-journal.enc": a JSON array of receipts, newest first.
namespace DeletionJournal {
inline constexpr int limit = 200;
inline const char *const fileName = "deletion-journal.enc";

// The newest `limit` receipts by updatedAt, newest first.
QByteArray encode(QList<DeletionReceipt> receipts);
// The receipts in file order; fails as a whole on any bad element.
std::optional<QList<DeletionReceipt>> decode(const QByteArray &bytes, QString *error = nullptr);
}
