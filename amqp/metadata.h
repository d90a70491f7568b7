#pragma once
// The fourteen basic message properties with their presence flags, and their
// encoding as carried by content headers and stored records.
// Used by one thread at a time.
#include <cstdint>
#include <string>
#include "amqp/booleanset.h"
#include "amqp/numericfield.h"
#include "amqp/stringfield.h"
#include "amqp/table.h"

namespace AMQP
{

class InBuffer;
class OutBuffer;

class MetaData
{
public:
    // No property present.
    MetaData() = default;
    // Reads the flag octets and every present property; throws
    // ProtocolException "frame out of range" when a value passes the input.
    explicit MetaData(InBuffer &buffer);
    MetaData(const MetaData &other) = default;
    MetaData &operator=(const MetaData &other) = default;
    // Takes other's values over; other is then only fit to be destroyed or assigned to.
    MetaData(MetaData &&other) = default;
    MetaData &operator=(MetaData &&other) = default;
    virtual ~MetaData() = default;

    // Takes both flag octets and all fourteen values of other.
    void set(const MetaData &other) { *this = other; }

    // A property is present exactly when its flag bit is set. A setter stores
    // the value (a text cut to 255 octets) and sets the bit; a remover clears
    // the bit and resets the value.
    bool hasContentType() const { return _flags1.get(7); }
    bool hasContentEncoding() const { return _flags1.get(6); }
    bool hasHeaders() const { return _flags1.get(5); }
    bool hasDeliveryMode() const { return _flags1.get(4); }
    bool hasPriority() const { return _flags1.get(3); }
    bool hasCorrelationID() const { return _flags1.get(2); }
    bool hasReplyTo() const { return _flags1.get(1); }
    bool hasExpiration() const { return _flags1.get(0); }
    bool hasMessageID() const { return _flags2.get(7); }
    bool hasTimestamp() const { return _flags2.get(6); }
    bool hasTypeName() const { return _flags2.get(5); }
    bool hasUserID() const { return _flags2.get(4); }
    bool hasAppID() const { return _flags2.get(3); }
    bool hasClusterID() const { return _flags2.get(2); }

    const std::string &contentType() const { return _contentType.value(); }
    const std::string &contentEncoding() const { return _contentEncoding.value(); }
    const Table &headers() const { return _headers; }
    uint8_t deliveryMode() const { return _deliveryMode.value(); }
    uint8_t priority() const { return _priority.value(); }
    const std::string &correlationID() const { return _correlationID.value(); }
    const std::string &replyTo() const { return _replyTo.value(); }
    const std::string &expiration() const { return _expiration.value(); }
    const std::string &messageID() const { return _messageID.value(); }
    uint64_t timestamp() const { return _timestamp.value(); }
    const std::string &typeName() const { return _typeName.value(); }
    const std::string &userID() const { return _userID.value(); }
    const std::string &appID() const { return _appID.value(); }
    const std::string &clusterID() const { return _clusterID.value(); }

    void setContentType(const std::string &value)
    {
        _contentType = value;
        _flags1.set(7, true);
    }
    void setContentEncoding(const std::string &value)
    {
        _contentEncoding = value;
        _flags1.set(6, true);
    }
    void setHeaders(const Table &value)
    {
        _headers = value;
        _flags1.set(5, true);
    }
    void setDeliveryMode(uint8_t value)
    {
        _deliveryMode = value;
        _flags1.set(4, true);
    }
    void setPriority(uint8_t value)
    {
        _priority = value;
        _flags1.set(3, true);
    }
    void setCorrelationID(const std::string &value)
    {
        _correlationID = value;
        _flags1.set(2, true);
    }
    void setReplyTo(const std::string &value)
    {
        _replyTo = value;
        _flags1.set(1, true);
    }
    void setExpiration(const std::string &value)
    {
        _expiration = value;
        _flags1.set(0, true);
    }
    void setMessageID(const std::string &value)
    {
        _messageID = value;
        _flags2.set(7, true);
    }
    void setTimestamp(uint64_t value)
    {
        _timestamp = value;
        _flags2.set(6, true);
    }
    void setTypeName(const std::string &value)
    {
        _typeName = value;
        _flags2.set(5, true);
    }
    void setUserID(const std::string &value)
    {
        _userID = value;
        _flags2.set(4, true);
    }
    void setAppID(const std::string &value)
    {
        _appID = value;
        _flags2.set(3, true);
    }
    void setClusterID(const std::string &value)
    {
        _clusterID = value;
        _flags2.set(2, true);
    }

    void removeContentType()
    {
        _contentType = ShortString();
        _flags1.set(7, false);
    }
    void removeContentEncoding()
    {
        _contentEncoding = ShortString();
        _flags1.set(6, false);
    }
    void removeHeaders()
    {
        _headers = Table();
        _flags1.set(5, false);
    }
    void removeDeliveryMode()
    {
        _deliveryMode = 0;
        _flags1.set(4, false);
    }
    void removePriority()
    {
        _priority = 0;
        _flags1.set(3, false);
    }
    void removeCorrelationID()
    {
        _correlationID = ShortString();
        _flags1.set(2, false);
    }
    void removeReplyTo()
    {
        _replyTo = ShortString();
        _flags1.set(1, false);
    }
    void removeExpiration()
    {
        _expiration = ShortString();
        _flags1.set(0, false);
    }
    void removeMessageID()
    {
        _messageID = ShortString();
        _flags2.set(7, false);
    }
    void removeTimestamp()
    {
        _timestamp = 0;
        _flags2.set(6, false);
    }
    void removeTypeName()
    {
        _typeName = ShortString();
        _flags2.set(5, false);
    }
    void removeUserID()
    {
        _userID = ShortString();
        _flags2.set(4, false);
    }
    void removeAppID()
    {
        _appID = ShortString();
        _flags2.set(3, false);
    }
    void removeClusterID()
    {
        _clusterID = ShortString();
        _flags2.set(2, false);
    }

    // Octets that fill writes.
    uint32_t size() const;
    // Writes both flag octets, then every present property in wire order.
    void fill(OutBuffer &buffer) const;

private:
    BooleanSet _flags1;
    BooleanSet _flags2; // bits 1 and 0 carry nothing and are kept as read
    ShortString _contentType;
    ShortString _contentEncoding;
    Table _headers;
    UOctet _deliveryMode;
    UOctet _priority;
    ShortString _correlationID;
    ShortString _replyTo;
    ShortString _expiration;
    ShortString _messageID;
    Timestamp _timestamp;
    ShortString _typeName;
    ShortString _userID;
    ShortString _appID;
    ShortString _clusterID;
};

} // namespace AMQP
