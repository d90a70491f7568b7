#pragma once
// One counted reference to a libfastjson value; null is the JSON null.
// Counting takes no lock: a value belongs to one thread at a time.

#include "base/json/function.h"

namespace Kestrow
{
namespace JSON
{

class Data
{
public:
    // takes over one reference (null for the JSON null)
    explicit Data(fjson_object *object = nullptr) : _object(object) {}

    // copies share the libfastjson value
    Data(const Data &other) : _object(function::get(other._object)) {}
    Data(Data &&other) noexcept : _object(other._object) { other._object = nullptr; }

    Data &operator=(const Data &other)
    {
        fjson_object *object = function::get(other._object);
        release();
        _object = object;
        return *this;
    }

    Data &operator=(Data &&other) noexcept
    {
        if (this == &other) return *this;
        release();
        _object = other._object;
        other._object = nullptr;
        return *this;
    }

    virtual ~Data() { release(); }

    // the referenced libfastjson value, still owned by this object
    fjson_object *object() const { return _object; }

protected:
    void release()
    {
        if (_object != nullptr) function::put(_object);
        _object = nullptr;
    }

    fjson_object *_object;
};

} // namespace JSON
} // namespace Kestrow
