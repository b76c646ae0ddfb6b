// One owner for every resource the code takes from the platform or from a library: the value and,
// through its traits, what "empty" is and how the resource is given back. Moving passes ownership;
// copying is not possible, so each resource is given back exactly once.
#pragma once

#include "platform/Win32.h"

#include <utility>

namespace nolkrilm::platform {

// Traits name the held type, its empty value and the call that gives a non-empty value back:
//   struct Traits { using Type = ...; static Type Empty(); static void Release(Type value); };
template <class Traits> class Owned {
public:
    using Type = typename Traits::Type;

    Owned() noexcept : m_value(Traits::Empty()) {}
    explicit Owned(Type value) noexcept : m_value(value) {}
    ~Owned() { Reset(); }
    Owned(Owned &&other) noexcept : m_value(other.Release()) {}
    Owned &operator=(Owned &&other) noexcept {
        Reset(other.Release());
        return *this;
    }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;

    explicit operator bool() const noexcept { return m_value != Traits::Empty(); }
    Type Get() const noexcept { return m_value; }
    // For library objects held by pointer.
    Type operator->() const noexcept { return m_value; }

    // Gives back what is held and takes value in its place.
    void Reset(Type value = Traits::Empty()) noexcept {
        Type old = std::exchange(m_value, value);
        if (old != Traits::Empty())
            Traits::Release(old);
    }
    // Hands what is held to the caller, who gives it back from now on.
    [[nodiscard]] Type Release() noexcept { return std::exchange(m_value, Traits::Empty()); }
    // For a call that returns the resource through a pointer: gives back what is held first, so the
    // call's result is owned whether or not it succeeds.
    Type *Out() noexcept {
        Reset();
        return &m_value;
    }

private:
    Type m_value;
};

// A file handle: CreateFileA's failure value is the empty one.
struct FileHandleTraits {
    using Type = HANDLE;
    static Type Empty() noexcept { return INVALID_HANDLE_VALUE; }
    static void Release(Type handle) noexcept { CloseHandle(handle); }
};

struct RegistryKeyTraits {
    using Type = HKEY;
    static Type Empty() noexcept { return nullptr; }
    static void Release(Type key) noexcept { RegCloseKey(key); }
};

struct ModuleTraits {
    using Type = HMODULE;
    static Type Empty() noexcept { return nullptr; }
    static void Release(Type module) noexcept { FreeLibrary(module); }
};

// An object of a library that gives its objects back through their own release(), as Xerces-C does.
template <class Object> struct ReleasedTraits {
    using Type = Object *;
    static Type Empty() noexcept { return nullptr; }
    static void Release(Type object) noexcept { object->release(); }
};

using OwnedFileHandle = Owned<FileHandleTraits>;
using OwnedRegistryKey = Owned<RegistryKeyTraits>;
using OwnedModule = Owned<ModuleTraits>;
template <class Object> using OwnedObject = Owned<ReleasedTraits<Object>>;

} // namespace nolkrilm::platform
