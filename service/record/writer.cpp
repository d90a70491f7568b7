#include "service/record/writer.h"
#include <cstring>
#include <stdexcept>

void Writer::append(const char *data, size_t size)
{
    // the encoders announce their exact size first; a mismatch is a bug, never a reason to overrun
    if (size > _capacity - _written) throw std::logic_error("stored record larger than its announced size");
    if (size == 0) return;
    memcpy(_data + _written, data, size);
    _written += size;
}
