/*
 * Type-erases a callable with two plain function pointers: one calls the stored object, the other
 * moves or destroys it. Both are set together by the constructor and cleared together, so null
 * pointers mean empty and the storage bytes are then meaningless.
 */
#pragma once
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace tp {

// Declared without a body, so a type that is not of the form R(Args...) fails to compile.
template <typename Signature, std::size_t StorageSize = 128>
class FixedFunction;

// A move-only callable kept inline in StorageSize bytes, so posting a job never allocates.
// A callable that does not fit is refused at compile time.
template <typename R, typename... Args, std::size_t StorageSize>
class FixedFunction<R(Args...), StorageSize>
{
public:
    FixedFunction() noexcept = default;

    // Excludes FixedFunction itself; otherwise a non-const lvalue would match this template better
    // than the deleted copy constructor and try to wrap itself.
    template <typename F, typename = std::enable_if_t<!std::is_same<std::decay_t<F>, FixedFunction>::value>>
    FixedFunction(F&& callable) // NOLINT: implicit like std::function
    {
        using Stored = std::decay_t<F>;
        static_assert(sizeof(Stored) <= StorageSize, "tp::FixedFunction: the callable is larger than the job storage");
        static_assert(alignof(Stored) <= alignof(std::max_align_t), "tp::FixedFunction: the callable is over-aligned");
        new (&m_storage) Stored(std::forward<F>(callable));
        m_invoke = [](void* p, Args... args) -> R { return (*static_cast<Stored*>(p))(std::forward<Args>(args)...); };
        // One function does both jobs: with dst it move-constructs there and then destroys src,
        // and with a null dst it just destroys src.
        m_manage = [](void* dst, void* src) {
            if (dst)
                new (dst) Stored(std::move(*static_cast<Stored*>(src)));
            static_cast<Stored*>(src)->~Stored();
        };
    }

    FixedFunction(FixedFunction&& other) noexcept { moveFrom(other); }

    FixedFunction& operator=(FixedFunction&& other) noexcept
    {
        // Self-move must be skipped, since reset would destroy the callable about to be moved.
        if (this != &other) {
            reset();
            moveFrom(other);
        }
        return *this;
    }

    FixedFunction(const FixedFunction&) = delete;
    FixedFunction& operator=(const FixedFunction&) = delete;

    ~FixedFunction() { reset(); }

    explicit operator bool() const noexcept { return m_invoke != nullptr; }

    // Calls through the pointer unchecked, so the object must not be empty; test it with operator
    // bool first.
    R operator()(Args... args) { return m_invoke(&m_storage, std::forward<Args>(args)...); }

    void reset() noexcept
    {
        if (m_manage)
            m_manage(nullptr, &m_storage);
        m_invoke = nullptr;
        m_manage = nullptr;
    }

private:
    // Expects this object to be empty, as its storage is overwritten without destroying anything.
    // An empty source leaves it empty. Being noexcept, a callable whose move throws ends the
    // program.
    void moveFrom(FixedFunction& other) noexcept
    {
        if (!other.m_manage)
            return;
        other.m_manage(&m_storage, &other.m_storage);
        m_invoke = other.m_invoke;
        m_manage = other.m_manage;
        other.m_invoke = nullptr;
        other.m_manage = nullptr;
    }

    // Aligned for any ordinary type, which is what the alignment assertion in the constructor
    // relies on.
    alignas(std::max_align_t) unsigned char m_storage[StorageSize];
    R (*m_invoke)(void*, Args...) = nullptr;
    void (*m_manage)(void* dst, void* src) = nullptr; // move into dst (when given), destroy src
};

} // namespace tp
