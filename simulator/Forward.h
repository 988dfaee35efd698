// The board maker's own library, loaded so that the simulated library can pass every
// call to it (BREMMEL_FORWARD=PATH): the real board answers, and the journal, the
// capture and the feed follow what it was told. A library is taken only when it is
// named by an absolute path, is a regular file that no one but the user and the
// system's administrator can change (nor any folder it sits under), is built for this
// program's processor, exports all four calls itself and is not this simulated
// library under another name; anything else is refused, with the reason, and
// nothing is loaded. What is loaded is the very file that was checked.
//
// A library that misbehaves once loaded is watched where it can be: a call of it
// that calls back into this library is refused (it would wait for its own lock), a
// call that has not returned after 2 s is said, and QueryDeviceInfo writes its name
// into a buffer of this library's, so that a name longer than the program's buffer
// is caught rather than written over the program's memory.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace bremmel {

// The four calls of device/Bremmel.h, as one library exports them.
struct DeviceCalls {
    std::uint32_t (*GetDevices)() = nullptr;
    std::uint32_t (*QueryDeviceInfo)(std::uint32_t, std::uint32_t *, std::uint32_t *, char *, void *, void *) = nullptr;
    std::uint32_t (*CTR_8254Mode)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) = nullptr;
    std::uint32_t (*CTR_8254ModeLoad)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                      std::uint16_t) = nullptr;
};

// What only the simulated library exports: its test interface (bremmel::sim::CallCount),
// there in every build of it, so that a copy of an older one is known too.
inline constexpr const char *SimulatorMark = "_ZN7bremmel3sim9CallCountEv";

class MakersLibrary {
public:
    // Loads the library at Path (UTF-8 on Windows). Own holds this library's calls: a
    // library that hands back any of them would call itself. nullptr, with the
    // reason in Fault, when the library is refused.
    static std::unique_ptr<MakersLibrary> Load(const std::string &Path, const DeviceCalls &Own, std::string &Fault);
    ~MakersLibrary();
    MakersLibrary(const MakersLibrary &) = delete;
    MakersLibrary &operator=(const MakersLibrary &) = delete;

    const DeviceCalls &Calls() const { return Found; }

    // Call, run on the maker's library as its call Name: timed (Took), and watched
    // while it runs. Late is set when the call was said to be late (2 s without an
    // answer).
    template <typename Function>
    std::uint32_t Run(const char *Name, std::chrono::nanoseconds &Took, bool &Late, Function &&Call) const
    {
        const auto Start = std::chrono::steady_clock::now();
        Inside = true;
        InFlight::Began(Name, Start);
        const std::uint32_t Status = Call();
        Late = InFlight::Ended();
        Inside = false;
        Took = std::chrono::steady_clock::now() - Start;
        return Status;
    }

    // QueryDeviceInfo through a name buffer of this library's, larger than the
    // program's and guarded: no more than the program's capacity is copied back. A
    // call that wrote past the capacity is said, writes nothing the program gave, and
    // answers StatusMakersFault.
    std::uint32_t QueryDeviceInfo(std::uint32_t DeviceIndex, std::uint32_t *PID, std::uint32_t *NameSize, char *Name,
                                  void *Extra1, void *Extra2, std::chrono::nanoseconds &Took, bool &Late) const;

    // Whether this thread is inside a call of the maker's library: a call into this
    // library from there is the maker's library calling back, and the library's lock
    // is held by the call it came from.
    static bool CalledBack() { return Inside; }

    // The call now in the maker's library, for the thread that watches it (Forward.cpp).
    struct InFlight {
        // The call's start (steady clock, in ns) times two, plus two so that no call
        // is 0, and plus 1 once it was said to be late; 0 between calls.
        inline static std::atomic<std::uint64_t> Current{0};
        inline static std::atomic<const char *> Calling{""};
        inline static std::atomic<bool> Asleep{false};
        // Calls begun, so that the watch can tell that calls came and went.
        inline static std::atomic<std::uint32_t> Begun{0};

        static void Began(const char *Name, std::chrono::steady_clock::time_point Start)
        {
            Calling.store(Name, std::memory_order_relaxed);
            Begun.store(Begun.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            const auto Since = std::chrono::duration_cast<std::chrono::nanoseconds>(Start.time_since_epoch()).count();
            Current.store(static_cast<std::uint64_t>(Since) * 2 + 2);
            // The watch sleeps only once no call has begun for 2 s, and marks itself
            // asleep before it looks for a call one last time: either it sees this
            // one, or this sees it asleep and wakes it, once.
            if (Asleep.load(std::memory_order_relaxed) && Asleep.exchange(false)) Wake();
        }
        static bool Ended() { return Current.exchange(0) & 1; }
        static void Wake();
    };

private:
    // In a call of the maker's library, on this thread.
#ifdef _WIN32
    inline static thread_local bool Inside = false;
#else
    [[gnu::tls_model("initial-exec")]] inline static thread_local bool Inside = false;
#endif

    // Starts the thread that watches the calls, with the first library loaded.
    MakersLibrary(void *Handle, const DeviceCalls &Found);

    void *Handle;
    DeviceCalls Found;
};

}  // namespace bremmel
