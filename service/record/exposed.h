#pragma once
#include "base/json/value.h"

class Restored;

/**
 * The JSON view of one stored record: routing key, properties, body and
 * whether the body was inflated. Main thread.
 */
class Exposed
{
public:
    /// Builds the view; throws the gunzip filter's runtime error when a gzip body cannot be inflated at all.
    explicit Exposed(const Restored &record);
    virtual ~Exposed();

    const Kestrow::JSON::Value &value() const { return _value; }

private:
    Kestrow::JSON::Value _value;
};
