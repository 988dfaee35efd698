// A handle of the system's (a file, a pipe, an event, a file mapping), closed when
// it goes out of scope. Empty is INVALID_HANDLE_VALUE, as CreateFileW fails; the
// calls that fail with null (CreateEventW, CreateFileMappingW, OpenFileMappingW)
// leave it empty too.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <utility>

namespace bremmel {

struct Handle {
    HANDLE Value = INVALID_HANDLE_VALUE;

    Handle() = default;
    explicit Handle(HANDLE Taken) : Value(Taken) {}
    Handle(Handle &&Other) noexcept : Value(std::exchange(Other.Value, INVALID_HANDLE_VALUE)) {}
    Handle &operator=(Handle &&Other) noexcept
    {
        if (this != &Other) {
            Close();
            Value = std::exchange(Other.Value, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle() { Close(); }

    explicit operator bool() const { return Value != INVALID_HANDLE_VALUE && Value != nullptr; }
    void Close()
    {
        if (*this) CloseHandle(Value);
        Value = INVALID_HANDLE_VALUE;
    }
};

}  // namespace bremmel

#endif
