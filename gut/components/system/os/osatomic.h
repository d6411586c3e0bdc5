#pragma once

#include <concepts>
#include <type_traits>

// Indivisible read-modify-write operations on plain integer variables, for
// reference counts and flag words shared between threads. Each is lock-free
// and a full barrier; arithmetic wraps.
namespace Os {

template <class T>
concept AtomicWord = std::integral<T> && !std::same_as<T, bool> && (sizeof(T) == 4 || sizeof(T) == 8);

// The new value.
template <AtomicWord T>
inline T AtomicInc(T& value)
{
    return __atomic_add_fetch(&value, T(1), __ATOMIC_SEQ_CST);
}

template <AtomicWord T>
inline T AtomicDec(T& value)
{
    return __atomic_sub_fetch(&value, T(1), __ATOMIC_SEQ_CST);
}

template <AtomicWord T>
inline T AtomicPlusGet(T& value, std::type_identity_t<T> operand)
{
    return __atomic_add_fetch(&value, operand, __ATOMIC_SEQ_CST);
}

template <AtomicWord T>
inline T AtomicMaskSet(T& value, std::type_identity_t<T> mask)
{
    return __atomic_or_fetch(&value, mask, __ATOMIC_SEQ_CST);
}

template <AtomicWord T>
inline T AtomicMaskClear(T& value, std::type_identity_t<T> mask)
{
    return __atomic_and_fetch(&value, static_cast<T>(~mask), __ATOMIC_SEQ_CST);
}

// Stores the operand; the old value.
template <AtomicWord T>
inline T AtomicExchange(T volatile& value, std::type_identity_t<T> operand)
{
    return __atomic_exchange_n(&value, operand, __ATOMIC_SEQ_CST);
}

} // namespace Os
