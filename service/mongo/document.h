#pragma once
#include <bson/bson.h>
#include <cstddef>
#include <cstdint>
#include <string>

/**
 * A read view of a cursor's current document, valid while the cursor stays
 * on it. Used on the cursor's thread only.
 */
namespace Kestrow
{
namespace Mongo
{

class Cursor;

class Document
{
public:
    /// Bytes inside the document; data is null when the field is missing or of another type.
    struct Bytes
    {
        const char *data = nullptr;
        size_t size = 0;
    };

    /// The cursor's current document; throws "Iterator is not valid" when there is none and
    /// "Could not initialize a bson_iter" when it cannot be read.
    explicit Document(const Cursor &cursor);
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;
    virtual ~Document() = default;

    Bytes getBinary(const char *key) const;
    Bytes getUtf8(const char *key) const;

    /// Any numeric field as a 64-bit integer (doubles truncated); 0 when missing or not numeric.
    int64_t getInt64(const char *key) const;

    /// A date-time in milliseconds since the epoch; 0 when missing or of another type.
    int64_t getDatetime(const char *key) const;

    /// The field, with its own type and value, as the BSON bytes of a document holding only it, for
    /// Bson::appendField; empty when the field is missing.
    std::string field(const char *key) const;

    /// Relaxed extended JSON of BSON document bytes such as field() gives; empty when they are no document.
    static std::string json(const std::string &bytes);

private:
    /// Finds key; false when it is missing.
    bool find(const char *key, bson_iter_t &iterator) const;

    const bson_t *_document;
    bson_iter_t _iterator;
};

} // namespace Mongo
} // namespace Kestrow
