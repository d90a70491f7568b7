#include "service/mongo/cursor.h"
#include <stdexcept>

namespace Kestrow
{
namespace Mongo
{

Cursor::Cursor(const Collection &collection, const Bson &filter) : Cursor(collection, filter, Bson()) {}

Cursor::Cursor(const Collection &collection, const Bson &filter, const Bson &options)
    : _cursor(mongoc_collection_find_with_opts(collection.handle(), filter.handle(), options.handle(), nullptr))
{
    try
    {
        next();
    }
    catch (...)
    {
        mongoc_cursor_destroy(_cursor);
        throw;
    }
}

Cursor::~Cursor()
{
    mongoc_cursor_destroy(_cursor);
}

void Cursor::next()
{
    if (mongoc_cursor_next(_cursor, &_current)) return;
    _current = nullptr;

    // the end of the documents and a failure look alike until the error is asked for
    bson_error_t error;
    if (mongoc_cursor_error(_cursor, &error)) throw std::runtime_error(error.message);
}

} // namespace Mongo
} // namespace Kestrow
