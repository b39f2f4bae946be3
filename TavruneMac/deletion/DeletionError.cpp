/*
 * Stores the message as UTF-8, the encoding message() decodes from what().
 */
#include "deletion/DeletionError.h"

DeletionError::DeletionError(const QString &message) : std::runtime_error(message.toStdString()) {}
