/*
 * Puts the libfastjson calls behind one namespace, which Data and Printer use in place of the
 * library's own names. What matters to callers is who owns a reference. The new_ functions and a
 * finished parse hand one to the caller, get adds one and put drops one. Adding a value to an
 * object or array gives the caller's reference away, while lookups and iterators only lend the
 * value.
 */
#pragma once
// Forwarders to libfastjson, one per wrapped function, named after it less
// its "fjson_object_" or "fjson_" prefix. Values are used by one thread.

#include <libfastjson/json.h>

namespace Kestrow
{
namespace JSON
{
namespace function
{

// the library is linked in, so it is always there
inline int available()
{
    return 1;
}

inline fjson_tokener *tokener_new()
{
    return fjson_tokener_new();
}
// Null comes back both for broken text and for text that is merely incomplete, so ask
// tokener_get_error: fjson_tokener_continue means that more text may follow. A parsed JSON null is
// a null pointer as well.
inline fjson_object *tokener_parse_ex(fjson_tokener *tokener, const char *text, int size)
{
    return fjson_tokener_parse_ex(tokener, text, size);
}
// Needed before a tokener that stopped partway is given an unrelated text; otherwise it carries on
// from its old state.
inline void tokener_reset(fjson_tokener *tokener)
{
    fjson_tokener_reset(tokener);
}
inline fjson_tokener_error tokener_get_error(fjson_tokener *tokener)
{
    return fjson_tokener_get_error(tokener);
}
inline const char *tokener_error_desc(fjson_tokener_error error)
{
    return fjson_tokener_error_desc(error);
}
inline void tokener_free(fjson_tokener *tokener)
{
    fjson_tokener_free(tokener);
}

// Drops one reference and returns 1 if that freed the value. Members and elements lose the
// reference their container held.
inline int put(fjson_object *object)
{
    return fjson_object_put(object);
}
// Returns the same pointer with one more reference, to be paired with a put. Data also copies null
// values through it and counts on null coming back.
inline fjson_object *get(fjson_object *object)
{
    return fjson_object_get(object);
}
// Null gives fjson_type_null, so callers can switch on the type without testing the pointer first.
inline fjson_type get_type(fjson_object *object)
{
    return fjson_object_get_type(object);
}

inline fjson_object *new_boolean(fjson_bool value)
{
    return fjson_object_new_boolean(value);
}
inline fjson_object *new_int(int32_t value)
{
    return fjson_object_new_int(value);
}
inline fjson_object *new_int64(int64_t value)
{
    return fjson_object_new_int64(value);
}
inline fjson_object *new_double(double value)
{
    return fjson_object_new_double(value);
}
inline fjson_object *new_string(const char *text)
{
    return fjson_object_new_string(text);
}
// Keeps zero bytes, since the length is explicit; new_string ends at the first one.
inline fjson_object *new_string_len(const char *text, int size)
{
    return fjson_object_new_string_len(text, size);
}

inline int64_t get_int64(fjson_object *object)
{
    return fjson_object_get_int64(object);
}
inline double get_double(fjson_object *object)
{
    return fjson_object_get_double(object);
}
inline bool get_boolean(fjson_object *object)
{
    return fjson_object_get_boolean(object) != 0;
}
// The text belongs to the value and must not be freed or used after the value is gone. Other types
// than strings give their JSON text.
inline const char *get_string(fjson_object *object)
{
    return fjson_object_get_string(object);
}
// Use this length with get_string for strings that may hold zero bytes; strlen would stop early.
inline int get_string_len(fjson_object *object)
{
    return fjson_object_get_string_len(object);
}

inline fjson_object *new_object()
{
    return fjson_object_new_object();
}
inline int object_length(fjson_object *object)
{
    return fjson_object_object_length(object);
}
// Takes over the caller's reference to value, so call get first to keep using it independently. An
// existing member of that name is replaced and its old value released.
inline void object_add(fjson_object *object, const char *key, fjson_object *value)
{
    fjson_object_object_add(object, key, value);
}
inline void object_del(fjson_object *object, const char *key)
{
    fjson_object_object_del(object, key);
}
// The value is lent by the object: call get before keeping it beyond the object or the member. The
// result tells a missing member from one that is present but null.
inline fjson_bool object_get_ex(fjson_object *object, const char *key, fjson_object **value)
{
    return fjson_object_object_get_ex(object, key, value);
}

// Walk with iter_equal against iter_end and iter_next, as Printer does. The object must not be
// changed during the walk.
inline fjson_object_iterator iter_begin(fjson_object *object)
{
    return fjson_object_iter_begin(object);
}
inline fjson_object_iterator iter_end(const fjson_object *object)
{
    return fjson_object_iter_end(object);
}
inline void iter_next(fjson_object_iterator *iterator)
{
    fjson_object_iter_next(iterator);
}
inline const char *iter_peek_name(const fjson_object_iterator *iterator)
{
    return fjson_object_iter_peek_name(iterator);
}
inline fjson_object *iter_peek_value(const fjson_object_iterator *iterator)
{
    return fjson_object_iter_peek_value(iterator);
}
inline fjson_bool iter_equal(const fjson_object_iterator *first, const fjson_object_iterator *second)
{
    return fjson_object_iter_equal(first, second);
}

inline fjson_object *new_array()
{
    return fjson_object_new_array();
}
inline int array_length(fjson_object *array)
{
    return fjson_object_array_length(array);
}
// Takes over the reference to value, as array_add does, and releases the element it replaces.
inline int array_put_idx(fjson_object *array, int index, fjson_object *value)
{
    return fjson_object_array_put_idx(array, index, value);
}
// the installed library appends only at the end
inline int array_add(fjson_object *array, fjson_object *value)
{
    return fjson_object_array_add(array, value);
}
// Lends the element without counting it. Null may mean a JSON null or an index past the end, so
// compare with array_length first.
inline fjson_object *array_get_idx(fjson_object *array, int index)
{
    return fjson_object_array_get_idx(array, index);
}
inline void array_del_idx(fjson_object *array, int index)
{
    fjson_object_array_del_idx(array, index);
}

// spaced form; stops at the first zero byte of a string (see Printer)
inline const char *to_json_string(fjson_object *object)
{
    return fjson_object_to_json_string(object);
}

inline size_t dump(fjson_object *object, fjson_write_fn *write, void *context)
{
    return fjson_object_dump(object, write, context);
}
// The buffer stays the caller's; it gathers text so that write is called with larger pieces.
inline size_t dump_buffered(fjson_object *object, int flags, char *buffer, size_t size, fjson_write_fn *write,
                            void *context)
{
    return fjson_object_dump_buffered(object, flags, buffer, size, write, context);
}
inline size_t size(fjson_object *object)
{
    return fjson_object_size(object);
}

} // namespace function
} // namespace JSON
} // namespace Kestrow
