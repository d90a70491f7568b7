/*
 * Reads typed fields from the document a cursor stands on, and takes single fields out as bytes of
 * their own. The getters look a key up through find and check its type before reading, so a wrong
 * type looks like a missing field. Binary and text results point into the cursor's document, while
 * field and json return copies that survive the cursor's next move.
 */
#include "service/mongo/document.h"
#include "service/mongo/cursor.h"
#include <stdexcept>

namespace Kestrow
{
namespace Mongo
{

Document::Document(const Cursor &cursor) : _document(cursor.current())
{
    if (!_document) throw std::runtime_error("Iterator is not valid");
    if (!bson_iter_init(&_iterator, _document)) throw std::runtime_error("Could not initialize a bson_iter");
}

bool Document::find(const char *key, bson_iter_t &iterator) const
{
    // Searches on a copy, because bson_iter_find only moves forward: _iterator stays before the
    // first element, and keys can be asked for in any order.
    iterator = _iterator;
    return bson_iter_find(&iterator, key);
}

Document::Bytes Document::getBinary(const char *key) const
{
    bson_iter_t iterator;
    Bytes bytes;
    if (!find(key, iterator) || !BSON_ITER_HOLDS_BINARY(&iterator)) return bytes;

    bson_subtype_t subtype;
    uint32_t size;
    const uint8_t *data;
    bson_iter_binary(&iterator, &subtype, &size, &data);
    bytes.data = reinterpret_cast<const char *>(data);
    bytes.size = size;
    return bytes;
}

Document::Bytes Document::getUtf8(const char *key) const
{
    bson_iter_t iterator;
    Bytes bytes;
    if (!find(key, iterator) || !BSON_ITER_HOLDS_UTF8(&iterator)) return bytes;

    uint32_t size;
    bytes.data = bson_iter_utf8(&iterator, &size);
    // The length comes from the document, so text with embedded zero bytes keeps its full size.
    bytes.size = size;
    return bytes;
}

int64_t Document::getInt64(const char *key) const
{
    bson_iter_t iterator;
    // A boolean is no number here and gives 0. A stored 0 cannot be told from a missing field.
    if (!find(key, iterator) || !BSON_ITER_HOLDS_NUMBER(&iterator)) return 0;
    return bson_iter_as_int64(&iterator);
}

int64_t Document::getDatetime(const char *key) const
{
    bson_iter_t iterator;
    if (!find(key, iterator) || !BSON_ITER_HOLDS_DATE_TIME(&iterator)) return 0;
    return bson_iter_date_time(&iterator);
}

std::string Document::field(const char *key) const
{
    bson_iter_t iterator;
    if (!find(key, iterator)) return std::string();

    bson_t single = BSON_INITIALIZER;
    std::string bytes;
    // Keeps the field's key and type. An int32 under "a" becomes 12 bytes: 4 for the length, 1
    // type, 2 key, 4 value and 1 terminator.
    if (bson_append_iter(&single, bson_iter_key(&iterator), -1, &iterator))
        bytes.assign(reinterpret_cast<const char *>(bson_get_data(&single)), single.len);
    // Needed even for a small document, since appending may have moved it to the heap.
    bson_destroy(&single);
    return bytes;
}

std::string Document::json(const std::string &bytes)
{
    bson_t document;
    if (!bson_init_static(&document, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size())) return "";

    size_t length;
    char *text = bson_as_relaxed_extended_json(&document, &length);
    if (!text) return "";
    // Copied before the driver's own buffer is released with bson_free.
    std::string result(text, length);
    bson_free(text);
    return result;
}

} // namespace Mongo
} // namespace Kestrow
