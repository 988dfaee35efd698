// A capture's bytes, read in pieces from a regular file so that a file of any size
// is taken in bounded memory, or from memory. Anything that is not a regular file (a
// FIFO, a device, a folder) is refused without being waited on.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace bremmel::measured {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to Size bytes into Into; 0 at the end. A read that fails sets Fault.
    virtual std::size_t Read(char *Into, std::size_t Size, std::string &Fault) = 0;
};

// The file at Path, or nothing with Fault: "is a FIFO, not a capture file" and the like
// (What names the file the user meant).
std::unique_ptr<ByteSource> OpenCapture(const std::string &Path, std::string &Fault, std::string_view What = "capture");
std::unique_ptr<ByteSource> TextSource(std::string_view Text);

}  // namespace bremmel::measured
