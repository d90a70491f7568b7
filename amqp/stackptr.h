#pragma once
// Room for one object inside its owner, so that an object made over and over
// (a message per delivery) costs no heap allocation of its own. Building
// destroys the previous object first. Same thread as its owner.
#include <new>
#include <type_traits>
#include <utility>

namespace AMQP
{

template <typename T>
class stack_ptr
{
public:
    stack_ptr() = default;
    stack_ptr(const stack_ptr &) = delete;
    stack_ptr &operator=(const stack_ptr &) = delete;
    ~stack_ptr() { reset(); }

    // Destroys the current object, if any, and builds a new one from arguments.
    template <typename... Arguments>
    T &construct(Arguments &&...arguments)
    {
        reset();
        T *object = new (&_room) T(std::forward<Arguments>(arguments)...);
        _built = true;
        return *object;
    }

    // Destroys the current object, if any.
    void reset()
    {
        if (!_built) return;
        T *object = get();
        _built = false;
        object->~T();
    }

    // The object, or null when none is built.
    T *get() { return _built ? std::launder(reinterpret_cast<T *>(&_room)) : nullptr; }
    const T *get() const { return _built ? std::launder(reinterpret_cast<const T *>(&_room)) : nullptr; }
    T *operator->() { return get(); }
    T &operator*() { return *get(); }
    explicit operator bool() const { return _built; }

private:
    typename std::aligned_storage<sizeof(T), alignof(T)>::type _room;
    bool _built = false;
};

} // namespace AMQP
