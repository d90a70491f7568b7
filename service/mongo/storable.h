#pragma once
#include <cstdint>
#include "service/mongo/bson.h"

namespace LMDB
{
class Storable;
}

/**
 * The document of one stored record: "amqpexpire" (its due time in epoch
 * seconds), "value" (the record's bytes) and "modified" (the insert time).
 * The driver gives it its "_id" when it is inserted. One thread at a time.
 */
namespace Mongo
{

class Storable
{
public:
    /// The document of record, inserted at now (epoch seconds); throws a runtime error when the
    /// record is too large for a document.
    Storable(const LMDB::Storable &record, int64_t now);
    Storable(const Storable &) = delete;
    Storable &operator=(const Storable &) = delete;
    virtual ~Storable() = default;

    const Kestrow::Mongo::Bson &document() const { return _document; }

private:
    Kestrow::Mongo::Bson _document;
};

} // namespace Mongo
