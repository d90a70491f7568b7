#pragma once
#include <mongoc/mongoc.h>
#include "service/mongo/bson.h"
#include "service/mongo/collection.h"

/**
 * The documents a find gives, one at a time. A failure of the driver, at the
 * find or at any later step, throws: an error never looks like the end of the
 * documents. Used on its collection's thread only; the collection must outlive it.
 */
namespace Kestrow
{
namespace Mongo
{

class Cursor
{
public:
    /// Runs the find of filter (with options such as "sort" and "limit") and moves to the first document;
    /// throws a runtime error with the driver's text when the find fails.
    Cursor(const Collection &collection, const Bson &filter);
    Cursor(const Collection &collection, const Bson &filter, const Bson &options);
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;
    virtual ~Cursor();

    /// Moves to the next document, or to none at the end; throws a runtime error with the driver's text on failure.
    void next();

    /// The current document, owned by the cursor and valid until it moves; null at the end.
    const bson_t *current() const { return _current; }

private:
    mongoc_cursor_t *_cursor;
    const bson_t *_current = nullptr;
};

} // namespace Mongo
} // namespace Kestrow
