// A field of memory another process (or, in the browser, the scope beside the program)
// reads while this one writes: loaded and stored whole, with the order asked for.
// std::atomic_ref where the C++ library has it; the compiler's own atomics where it
// does not yet (emscripten's).
#pragma once

#include <atomic>

namespace bremmel {

#if defined(__cpp_lib_atomic_ref)
template <class T>
using SharedField = std::atomic_ref<T>;
#else
template <class T>
class SharedField {
public:
    explicit SharedField(T &Field) : Field(Field) {}
    T load(std::memory_order Order = std::memory_order_seq_cst) const
    {
        return __atomic_load_n(&Field, static_cast<int>(Order));
    }
    void store(T Value, std::memory_order Order = std::memory_order_seq_cst) const
    {
        __atomic_store_n(&Field, Value, static_cast<int>(Order));
    }

private:
    T &Field;
};
#endif

}  // namespace bremmel
