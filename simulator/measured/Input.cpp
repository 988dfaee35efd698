/*
 * Supplies a capture's bytes piece by piece, from memory or from a file. OpenCapture finds out
 * what the path leads to, returns null with a worded Fault for what it refuses, and otherwise
 * wraps the opened file in a File. Callers then repeat Read until it gives 0, and tell a failure
 * from the end by Fault. File has one form for Windows and one for POSIX, behind the same
 * interface.
 */
#include "Input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <filesystem>
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace bremmel::measured {
namespace {

class Text final : public ByteSource {
public:
    explicit Text(std::string_view Bytes) : Rest(Bytes) {}
    std::size_t Read(char *Into, std::size_t Size, std::string &) override
    {
        const std::size_t Taken = std::min(Size, Rest.size());
        std::memcpy(Into, Rest.data(), Taken);
        Rest.remove_prefix(Taken);
        return Taken;
    }

private:
    // A view of what is still unread, not a copy: the bytes must outlive this source.
    std::string_view Rest;
};

#ifdef _WIN32
class File final : public ByteSource {
public:
    explicit File(const std::filesystem::path &Path) : Stream(Path, std::ios::binary) {}
    bool Opened() const { return Stream.is_open(); }
    std::size_t Read(char *Into, std::size_t Size, std::string &Fault) override
    {
        Stream.read(Into, static_cast<std::streamsize>(Size));
        // Reaching the end sets eof and fail but not bad, so a short last piece is no fault;
        // gcount gives its size, and 0 after it.
        if (Stream.bad()) Fault = "cannot read on";
        return static_cast<std::size_t>(Stream.gcount());
    }

private:
    std::ifstream Stream;
};
#else
class File final : public ByteSource {
public:
    explicit File(int Descriptor) : Descriptor(Descriptor) {}
    // The descriptor belongs to this object from construction on.
    ~File() override { close(Descriptor); }
    std::size_t Read(char *Into, std::size_t Size, std::string &Fault) override
    {
        for (;;) {
            const ssize_t Got = read(Descriptor, Into, Size);
            if (Got >= 0) return static_cast<std::size_t>(Got);
            // A signal arrived before a byte was read; that is neither the end nor a fault, so the
            // read is repeated.
            if (errno == EINTR) continue;
            Fault = std::string("cannot read on: ") + std::strerror(errno);
            return 0;
        }
    }

private:
    int Descriptor;
};
#endif

}  // namespace

std::unique_ptr<ByteSource> TextSource(std::string_view Bytes)
{
    return std::make_unique<Text>(Bytes);
}

std::unique_ptr<ByteSource> OpenCapture(const std::string &Path, std::string &Fault, std::string_view What)
{
    const std::string Noun(What);
#ifdef _WIN32
    std::error_code Error;
    const auto Status = std::filesystem::status(std::filesystem::path(Path), Error);
    if (Error || !std::filesystem::exists(Status)) {
        Fault = "cannot read it: there is no such file";
        return nullptr;
    }
    if (std::filesystem::is_directory(Status)) {
        Fault = "is a folder, not a " + Noun;
        return nullptr;
    }
    if (!std::filesystem::is_regular_file(Status)) {
        Fault = "is not a regular file, not a " + Noun + " file";
        return nullptr;
    }
    auto Opened = std::make_unique<File>(std::filesystem::path(Path));
    if (!Opened->Opened()) {
        Fault = "cannot read it";
        return nullptr;
    }
    return Opened;
#else
    // Without blocking: a FIFO with no writer must not hold the tool.
    const int Descriptor = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (Descriptor < 0) {
        Fault = std::string("cannot read it: ") + std::strerror(errno);
        return nullptr;
    }
    struct stat Seen {};
    // Asks the open descriptor and not the path, so the file checked is the file read. Should
    // fstat fail, the zeroed Seen matches none of the kinds and the last wording is used.
    if (fstat(Descriptor, &Seen) != 0 || !S_ISREG(Seen.st_mode)) {
        const auto Mode = Seen.st_mode;
        Fault = S_ISDIR(Mode)    ? "is a folder, not a " + Noun
                : S_ISFIFO(Mode) ? "is a FIFO, not a " + Noun + " file: save the " + Noun + " to a file first"
                : S_ISCHR(Mode)  ? "is a device, not a " + Noun + " file"
                : S_ISSOCK(Mode) ? "is a socket, not a " + Noun + " file"
                                 : "is not a regular file, not a " + Noun + " file";
        // No File owns the descriptor yet, so it must be closed by hand on this way out.
        close(Descriptor);
        return nullptr;
    }
    // Read in the ordinary way from here on.
    fcntl(Descriptor, F_SETFL, fcntl(Descriptor, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<File>(Descriptor);
#endif
}

}  // namespace bremmel::measured
