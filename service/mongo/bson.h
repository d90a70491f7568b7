#pragma once
#include <bson/bson.h>
#include <cstddef>
#include <cstdint>
#include <string>

/**
 * One BSON document being built, held inline; started empty and released with
 * the object. Each append returns false when the document cannot take the
 * field (it would grow too large). One thread at a time.
 */
namespace Kestrow
{
namespace Mongo
{

class Bson
{
public:
    Bson() { bson_init(&_bson); }
    Bson(const Bson &) = delete;
    Bson &operator=(const Bson &) = delete;
    virtual ~Bson() { bson_destroy(&_bson); }

    bool appendBool(const char *key, bool value) { return bson_append_bool(&_bson, key, -1, value); }
    bool appendInt32(const char *key, int32_t value) { return bson_append_int32(&_bson, key, -1, value); }
    bool appendInt64(const char *key, int64_t value) { return bson_append_int64(&_bson, key, -1, value); }
    bool appendDouble(const char *key, double value) { return bson_append_double(&_bson, key, -1, value); }

    /// a date-time in milliseconds since the epoch
    bool appendDatetime(const char *key, int64_t milliseconds)
    {
        return bson_append_date_time(&_bson, key, -1, milliseconds);
    }

    /// UTF-8 text of length bytes; false as well when the bytes are no valid UTF-8
    bool appendUtf8(const char *key, const char *bytes, size_t length);

    /// binary data of the generic subtype
    bool appendBinary(const char *key, const char *bytes, size_t length);

    /// another document as an array (its keys should be "0", "1", ...) or as an embedded document
    bool appendArray(const char *key, const Bson &array) { return bson_append_array(&_bson, key, -1, &array._bson); }
    bool appendDocument(const char *key, const Bson &document)
    {
        return bson_append_document(&_bson, key, -1, &document._bson);
    }

    bool appendRegex(const char *key, const char *pattern, const char *options)
    {
        return bson_append_regex(&_bson, key, -1, pattern, options);
    }

    /// The value of a field taken out by Document::field, under key and with its own type; false when field
    /// holds no such field.
    bool appendField(const char *key, const std::string &field);

    /// Whether bytes are a field as Document::field gives them: a valid document of exactly one element.
    static bool isField(const std::string &bytes);

    /// The number of fields appended.
    uint32_t count() const { return bson_count_keys(&_bson); }

    const bson_t *handle() const { return &_bson; }

private:
    bson_t _bson;
};

} // namespace Mongo
} // namespace Kestrow
