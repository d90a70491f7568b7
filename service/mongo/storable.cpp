/*
 * Turns one LMDB record into a MongoDB document, stopping with an exception at the first field
 * that does not fit.
 */
#include "service/mongo/storable.h"
#include "service/record/storable.h"
#include <stdexcept>

namespace Mongo
{

Storable::Storable(const LMDB::Storable &record, int64_t now)
{
    // BSON dates count milliseconds, so a now of 5 seconds is stored as 5000.
    if (!_document.appendInt64("amqpexpire", record.due()) ||
        !_document.appendBinary("value", record.data(), record.size()) ||
        !_document.appendDatetime("modified", now * 1000))
        throw std::runtime_error("record too large for a document");
}

} // namespace Mongo
