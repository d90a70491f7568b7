/*
 * Appends text, binary data and ready-made fields to a BSON document, checking lengths and form
 * before libbson sees them. A field travels as a complete document of one element; appendField and
 * isField share one check, so what isField accepts appendField can read.
 */
#include "service/mongo/bson.h"
#include <climits>

namespace Kestrow
{
namespace Mongo
{

namespace
{

// the one element of a document made by Document::field, or false
bool element(const std::string &bytes, bson_t &document, bson_iter_t &iterator)
{
    // Only a view: document and iterator point into bytes, which must outlive them. Empty bytes
    // fail here, being shorter than any BSON document.
    if (!bson_init_static(&document, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size())) return false;
    if (!bson_validate(&document, BSON_VALIDATE_NONE, nullptr)) return false;
    if (bson_count_keys(&document) != 1) return false;
    return bson_iter_init(&iterator, &document) && bson_iter_next(&iterator);
}

} // namespace

bool Bson::appendUtf8(const char *key, const char *bytes, size_t length)
{
    // The length is cast to int below, where a larger one could turn negative and mean "measure
    // it". Embedded zero bytes are allowed.
    if (length > INT_MAX || !bson_utf8_validate(bytes, length, true)) return false;
    return bson_append_utf8(&_bson, key, -1, bytes, static_cast<int>(length));
}

bool Bson::appendBinary(const char *key, const char *bytes, size_t length)
{
    if (length > UINT32_MAX) return false;
    return bson_append_binary(&_bson, key, -1, BSON_SUBTYPE_BINARY, reinterpret_cast<const uint8_t *>(bytes),
                              static_cast<uint32_t>(length));
}

bool Bson::appendField(const char *key, const std::string &field)
{
    bson_t document;
    bson_iter_t iterator;
    if (!element(field, document, iterator)) return false;
    // Copies the value, so field is no longer needed afterwards.
    return bson_append_value(&_bson, key, -1, bson_iter_value(&iterator));
}

bool Bson::isField(const std::string &bytes)
{
    bson_t document;
    bson_iter_t iterator;
    return element(bytes, document, iterator);
}

} // namespace Mongo
} // namespace Kestrow
