/*
 * Decodes, measures and encodes the message properties, with two sets of flag bits deciding which
 * values take part. Reading and writing go through the properties in the same order, and size
 * follows the same flags, so its result matches what fill writes. A new property needs a matching
 * line in all three.
 */
#include "amqp/metadata.h"
#include "amqp/inbuffer.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

// The initialisers read both flag sets before the body runs, so each test below already sees the
// received bits. The values carry no names, so their position alone identifies them: reading one
// out of order would shift all that follow.
MetaData::MetaData(InBuffer &buffer) : _flags1(buffer), _flags2(buffer)
{
    if (hasContentType()) _contentType = ShortString(buffer);
    if (hasContentEncoding()) _contentEncoding = ShortString(buffer);
    if (hasHeaders()) _headers = Table(buffer);
    if (hasDeliveryMode()) _deliveryMode = UOctet(buffer);
    if (hasPriority()) _priority = UOctet(buffer);
    if (hasCorrelationID()) _correlationID = ShortString(buffer);
    if (hasReplyTo()) _replyTo = ShortString(buffer);
    if (hasExpiration()) _expiration = ShortString(buffer);
    if (hasMessageID()) _messageID = ShortString(buffer);
    if (hasTimestamp()) _timestamp = Timestamp(buffer);
    if (hasTypeName()) _typeName = ShortString(buffer);
    if (hasUserID()) _userID = ShortString(buffer);
    if (hasAppID()) _appID = ShortString(buffer);
    if (hasClusterID()) _clusterID = ShortString(buffer);
}

uint32_t MetaData::size() const
{
    // Starts with the two flag octets, which are written even when no property is present. With
    // only delivery mode and priority set, the result is 2 + 1 + 1 = 4.
    size_t size = 2;
    if (hasContentType()) size += _contentType.size();
    if (hasContentEncoding()) size += _contentEncoding.size();
    if (hasHeaders()) size += _headers.size();
    if (hasDeliveryMode()) size += 1;
    if (hasPriority()) size += 1;
    if (hasCorrelationID()) size += _correlationID.size();
    if (hasReplyTo()) size += _replyTo.size();
    if (hasExpiration()) size += _expiration.size();
    if (hasMessageID()) size += _messageID.size();
    // A Timestamp is a 64-bit field.
    if (hasTimestamp()) size += 8;
    if (hasTypeName()) size += _typeName.size();
    if (hasUserID()) size += _userID.size();
    if (hasAppID()) size += _appID.size();
    if (hasClusterID()) size += _clusterID.size();
    return static_cast<uint32_t>(size);
}

void MetaData::fill(OutBuffer &buffer) const
{
    // The flags go first because the reader needs them to know which values follow.
    _flags1.fill(buffer);
    _flags2.fill(buffer);
    if (hasContentType()) _contentType.fill(buffer);
    if (hasContentEncoding()) _contentEncoding.fill(buffer);
    if (hasHeaders()) _headers.fill(buffer);
    if (hasDeliveryMode()) _deliveryMode.fill(buffer);
    if (hasPriority()) _priority.fill(buffer);
    if (hasCorrelationID()) _correlationID.fill(buffer);
    if (hasReplyTo()) _replyTo.fill(buffer);
    if (hasExpiration()) _expiration.fill(buffer);
    if (hasMessageID()) _messageID.fill(buffer);
    if (hasTimestamp()) _timestamp.fill(buffer);
    if (hasTypeName()) _typeName.fill(buffer);
    if (hasUserID()) _userID.fill(buffer);
    if (hasAppID()) _appID.fill(buffer);
    if (hasClusterID()) _clusterID.fill(buffer);
}

} // namespace AMQP
