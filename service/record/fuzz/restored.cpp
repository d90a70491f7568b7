// Fuzz target: a stored record read back, as an engine hands a value from its store to the
// reviver or to a record view. A record that reads is shown as JSON (its gzip body inflated) and
// stored again; storing what that gives back must give the same bytes.
#include "amqp/message.h"
#include "amqp/protocolexception.h"
#include "service/record/exposed.h"
#include "service/record/original.h"
#include "service/record/restored.h"
#include "service/record/storable.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace
{

// the largest body whose view is printed
const size_t printed = 1 << 20;

// the record a message made of what was read back would be
std::string store(const Restored &record)
{
    const AMQP::Envelope &envelope = record.envelope();
    AMQP::Message message("", record.routingKey());
    static_cast<AMQP::MetaData &>(message) = envelope;
    message.setBodySize(envelope.bodySize());
    message.append(envelope.body(), static_cast<size_t>(envelope.bodySize()));
    LMDB::Storable storable(0, 0, message, 1);
    return std::string(storable.data(), storable.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::unique_ptr<Restored> record;
    try
    {
        record = std::make_unique<Restored>(reinterpret_cast<const char *>(data), size);
    }
    catch (const AMQP::ProtocolException &)
    {
        return 0;
    }
    try
    {
        Exposed view(*record);
        // the text of a view of megabytes takes seconds to print under the fuzzer's
        // instrumentation: larger bodies are inflated and viewed, but not printed
        Kestrow::Rabbit::Compressed::Original body(record->envelope());
        if (body.size() <= printed)
        {
            const char *text = view.value().text();
            size_t length = view.value().size();
            // every byte of the text is read, as when it is sent
            if (text == nullptr) abort();
            std::string sent(text, length);
        }
    }
    catch (const std::runtime_error &)
    {
        // a gzip body whose inflater cannot start
    }
    std::string once = store(*record);
    Restored again(once.data(), once.size());
    if (again.routingKey() != record->routingKey()) abort();
    if (store(again) != once) abort();
    return 0;
}
