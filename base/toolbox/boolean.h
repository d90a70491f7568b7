/**
 *  A truth value read from text: "true", "yes" or "on" in any case, or a
 *  number whose low 32 bits are not all zero. A plain value; one thread at a time.
 */
#pragma once

namespace Kestrow
{
namespace Toolbox
{

class Boolean
{
public:
    /**
     *  Read the text; a null pointer or anything unrecognised is false.
     */
    explicit Boolean(const char *text);
    virtual ~Boolean() = default;

    bool value() const { return _value; }
    operator bool() const { return _value; }

private:
    bool _value;
};

} // namespace Toolbox
} // namespace Kestrow
