/*
 * Turns a stored record into a JSON object for display. The constructor has the body inflated if
 * needed, then sets routing key, properties, body and the compressed flag on one value, which the
 * object keeps. The texts are copied with explicit lengths, so binary content is not cut at a zero
 * byte.
 */
#include "service/record/exposed.h"
#include "service/record/original.h"
#include "service/record/restored.h"

namespace
{

using Kestrow::JSON::Value;

// texts may hold any bytes, zero bytes included
Value text(const std::string &string)
{
    return Value(string.data(), string.size());
}

Value header(const AMQP::Envelope &envelope)
{
    // an object even when no property is present
    Value object(Kestrow::JSON::function::new_object());
    // Each property is guarded by its own presence check, so one the message never carried leaves
    // no member, while one that is present but empty still shows as an empty text.
    if (envelope.hasContentType()) object.set("content-type", text(envelope.contentType()));
    if (envelope.hasContentEncoding()) object.set("content-encoding", text(envelope.contentEncoding()));
    if (envelope.hasDeliveryMode()) object.set("delivery-mode", Value(static_cast<int32_t>(envelope.deliveryMode())));
    if (envelope.hasPriority()) object.set("priority", Value(static_cast<int32_t>(envelope.priority())));
    if (envelope.hasCorrelationID()) object.set("correlation-id", text(envelope.correlationID()));
    if (envelope.hasReplyTo()) object.set("reply-to", text(envelope.replyTo()));
    if (envelope.hasExpiration()) object.set("expiration", text(envelope.expiration()));
    if (envelope.hasMessageID()) object.set("message-id", text(envelope.messageID()));
    if (envelope.hasTimestamp()) object.set("timestamp", Value(static_cast<int64_t>(envelope.timestamp())));
    if (envelope.hasTypeName()) object.set("type-name", text(envelope.typeName()));
    if (envelope.hasUserID()) object.set("user-id", text(envelope.userID()));
    if (envelope.hasAppID()) object.set("app-id", text(envelope.appID()));
    if (envelope.hasClusterID()) object.set("cluster-id", text(envelope.clusterID()));
    if (envelope.hasHeaders())
        object.set("header",
                   Value("(there are extra headers, but holdvane has not yet implemented a parser for them)"));
    return object;
}

} // namespace

Exposed::Exposed(const Restored &record)
{
    const AMQP::Envelope &envelope = record.envelope();
    // Declared before the first member is set, so a body that cannot be inflated throws out of the
    // constructor and no half-filled view exists.
    Kestrow::Rabbit::Compressed::Original original(envelope);

    _value.set("routingkey", text(record.routingKey()));
    _value.set("header", header(envelope));
    // A null pointer, possible only for a body that was not inflated, becomes JSON null. A gzip
    // body that inflates to nothing has a non-null pointer and size 0, so it shows as an empty
    // text.
    _value.set("body", original.data() ? Value(original.data(), original.size()) : Value());
    _value.set("compressed", Value(original.compressed()));

    // a body cut at the limit says so, after the members every view has
    if (original.truncated()) _value.set("truncated", Value(true));
}

Exposed::~Exposed() = default;
