#pragma once
#include <memory>
#include <mutex>
#include <utility>

#include "tq_assert.h"

namespace tq {
namespace memory {

// A shared object paired with the recursive mutex that guards it: every call through
// get_for_write()/get_for_read() holds the lock for exactly that one full expression.
template <typename T, typename Mutex = std::recursive_mutex>
class safe_ptr
{
    template <typename U>
    class proxy
    {
    public:
        proxy(U* p, Mutex& m) : m_p(p), m_lock(m) {}
        U* operator->() const noexcept { return m_p; }
        U& operator*() const noexcept { return *m_p; }

    private:
        U* m_p;
        std::unique_lock<Mutex> m_lock;
    };

public:
    safe_ptr() = default;
    safe_ptr(std::shared_ptr<Mutex> mutex, std::shared_ptr<T> object)
        : m_mutex(std::move(mutex)), m_ptr(std::move(object)) {}
    safe_ptr(const safe_ptr&) = default;

    safe_ptr& operator=(const safe_ptr& other)
    {
        if (this == &other)
            return *this;
        if (m_mutex) {
            // Wait for any call in progress on the object we are about to let go of.
            std::shared_ptr<Mutex> old = m_mutex;
            std::lock_guard<Mutex> guard(*old);
            m_mutex = other.m_mutex;
            m_ptr = other.m_ptr;
        } else {
            m_mutex = other.m_mutex;
            m_ptr = other.m_ptr;
        }
        return *this;
    }

    ~safe_ptr()
    {
        m_ptr.reset();
        m_mutex.reset();
    }

    proxy<T> get_for_write() const
    {
        TQ_ASSERT(m_ptr);
        return proxy<T>(m_ptr.get(), *m_mutex);
    }
    proxy<const T> get_for_read() const
    {
        TQ_ASSERT(m_ptr);
        return proxy<const T>(m_ptr.get(), *m_mutex);
    }

    explicit operator bool() const noexcept { return static_cast<bool>(m_ptr); }
    // The guarded object without taking the lock, for code that already serialises its
    // access by other means (the host's audio callbacks rely on spin-locked rings).
    T* unsafe_get() const noexcept { return m_ptr.get(); }
    Mutex* mutex() const noexcept { return m_mutex.get(); }

private:
    std::shared_ptr<Mutex> m_mutex;
    std::shared_ptr<T> m_ptr;
};

template <typename T, typename... Args>
safe_ptr<T, std::recursive_mutex> make_safe_ptr(Args&&... args)
{
    // Object first: a throwing constructor leaves no mutex behind.
    std::shared_ptr<T> object = std::make_shared<T>(std::forward<Args>(args)...);
    std::shared_ptr<std::recursive_mutex> mutex = std::make_shared<std::recursive_mutex>();
    return safe_ptr<T, std::recursive_mutex>(std::move(mutex), std::move(object));
}

} // namespace memory
} // namespace tq
