/*
 * Packs a message into one heap block: properties, body length, body, key length, key. The block
 * belongs to the object, passes on by move and is freed in the destructor.
 */
#include "service/record/storable.h"
#include "service/record/writer.h"
#include "amqp/message.h"

namespace LMDB
{

Storable::Storable(int64_t created, int64_t due, const AMQP::Message &message, uint64_t deliveryTag)
    : _created(created), _due(due), _deliveryTag(deliveryTag)
{
    const std::string &routingkey = message.routingKey();
    uint64_t bodysize = message.bodySize();
    // The 16 covers two 8-byte lengths. Body "abc", key "k" and no properties take 2 + 3 + 1 + 16
    // = 22 bytes.
    size_t size = message.size() + bodysize + routingkey.size() + 16;

    char *bytes = new char[size];
    mv_data = bytes;
    mv_size = size;

    Writer writer(bytes, size);
    message.fill(writer);
    writer.add(bodysize);
    writer.add(message.body(), bodysize);
    writer.add(static_cast<uint64_t>(routingkey.size()));
    writer.add(routingkey);
}

Storable::Storable(Storable &&that) noexcept
    : Value(that.mv_data, that.mv_size), _created(that._created), _due(that._due), _deliveryTag(that._deliveryTag)
{
    // Without this, both destructors would free the same block.
    that.mv_data = nullptr;
    that.mv_size = 0;
}

Storable::~Storable()
{
    delete[] static_cast<char *>(mv_data);
}

int Storable::compare(const Storable &a, const Storable &b)
{
    if (a._due == b._due) return 0;
    return a._due < b._due ? -1 : 1;
}

} // namespace LMDB
