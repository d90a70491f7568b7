#pragma once
// The "F" field: a map from key to owned field value, kept and written in
// ascending octet order of the keys. Also the layout of every table on the
// wire (method arguments, message headers). Used by one thread at a time.
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>
#include "amqp/field.h"
#include "amqp/fieldproxy.h"

namespace AMQP
{

class Table : public Field
{
public:
    Table() = default;
    // Reads a byte count and the entries inside it. An entry with an unknown
    // type octet is dropped; a later entry with the same key replaces an
    // earlier one. Throws ProtocolException "frame out of range" when an
    // entry passes the byte count or the input.
    explicit Table(InBuffer &buffer);
    Table(const Table &other);
    Table(Table &&other) = default;
    Table &operator=(const Table &other);
    Table &operator=(Table &&other) = default;

    // Stores a clone of value under key (cut to 255 octets), replacing an
    // existing entry; a short string is stored as a long string.
    Table &set(const std::string &key, const Field &value);

    // The value under key, or a shared empty short string.
    const Field &get(const std::string &key) const;
    bool contains(const std::string &key) const;
    // All keys in ascending order.
    std::vector<std::string> keys() const;

    FieldProxy<Table, std::string> operator[](const char *key) { return FieldProxy<Table, std::string>(this, key); }

    std::unique_ptr<Field> clone() const override { return std::make_unique<Table>(*this); }
    size_t size() const override;
    void fill(OutBuffer &buffer) const override;
    char typeID() const override { return 'F'; }
    void output(std::ostream &stream) const override;
    bool isTable() const override { return true; }

private:
    std::map<std::string, std::unique_ptr<Field>> _fields;
};

} // namespace AMQP
