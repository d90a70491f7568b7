#pragma once
// Values kept under consecutive tags (delivery tags of confirmed publishes),
// from the oldest one still held on: a ring of slots indexed by tag, which
// grows by doubling and costs no allocation per value. Same thread as its user.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace AMQP
{

template <typename T>
class TagRing
{
public:
    TagRing() = default;
    TagRing(TagRing &&other) noexcept { swap(other); }
    TagRing &operator=(TagRing &&other) noexcept
    {
        TagRing gone;
        gone.swap(other);
        swap(gone);
        return *this;
    }

    // Keeps value under tag, replacing a value held there already. Tags only
    // grow between two clears; a tag below the oldest one held is refused
    // (false), and tags skipped over stay empty.
    bool push(uint64_t tag, T &&value)
    {
        if (_span == 0) _first = tag;
        if (tag < _first) return false;
        uint64_t needed = tag - _first + 1;
        if (needed > _slots.size()) grow(needed);
        Slot &slot = _slots[index(tag)];
        slot.value = std::move(value);
        if (!slot.used) ++_count;
        slot.used = true;
        if (needed > _span) _span = needed;
        return true;
    }

    // Moves the value under tag into value and empties its slot; false when none is held.
    bool take(uint64_t tag, T &value)
    {
        if (tag < _first || tag - _first >= _span) return false;
        Slot &slot = _slots[index(tag)];
        if (!slot.used) return false;
        value = std::move(slot.value);
        slot.used = false;
        --_count;
        trim();
        return true;
    }

    // Moves the value of the oldest tag, when that is at most last, into value; false when none is.
    bool takeFirst(uint64_t last, T &value)
    {
        if (_count == 0 || _first > last) return false;
        return take(_first, value);
    }

    // Calls visit(value) for every value held, in tag order, while it returns true.
    template <typename Visit>
    void each(Visit visit)
    {
        for (uint64_t i = 0; i < _span; ++i)
        {
            Slot &slot = _slots[(_head + i) & (_slots.size() - 1)];
            if (slot.used && !visit(slot.value)) return;
        }
    }

    // Values held.
    size_t size() const { return _count; }
    bool empty() const { return _count == 0; }

    void swap(TagRing &other) noexcept
    {
        _slots.swap(other._slots);
        std::swap(_head, other._head);
        std::swap(_first, other._first);
        std::swap(_span, other._span);
        std::swap(_count, other._count);
    }

private:
    struct Slot
    {
        T value{};
        bool used = false;
    };

    size_t index(uint64_t tag) const { return size_t(_head + (tag - _first)) & (_slots.size() - 1); }

    // the oldest slot held is always in use: empty ones at the front are passed by
    void trim()
    {
        if (_count == 0)
        {
            _span = 0;
            return;
        }
        while (!_slots[_head].used)
        {
            _head = (_head + 1) & (_slots.size() - 1);
            ++_first;
            --_span;
        }
    }

    // to a power of two of at least needed slots, the oldest one first
    void grow(uint64_t needed)
    {
        size_t capacity = _slots.empty() ? 16 : _slots.size();
        while (capacity < needed) capacity *= 2;
        std::vector<Slot> slots(capacity);
        for (uint64_t i = 0; i < _span; ++i) slots[i] = std::move(_slots[(_head + i) & (_slots.size() - 1)]);
        _slots.swap(slots);
        _head = 0;
    }

    std::vector<Slot> _slots; // a power of two of them, or none
    size_t _head = 0;         // the slot of tag _first
    uint64_t _first = 0;      // the oldest tag held
    uint64_t _span = 0;       // slots from the oldest tag held to the newest one
    size_t _count = 0;        // slots in use
};

} // namespace AMQP
