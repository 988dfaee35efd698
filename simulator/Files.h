// The files the library reads and writes, the same on Linux and on Windows: the
// paths the environment names, the journal opened to append, and the capture
// written whole. A path is a std::string: its bytes as given on Linux, UTF-8 on
// Windows, where the environment is read wide so that any path works.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bremmel {

// What an environment variable holds: a path, or text whose names go out as the
// board's name, in the system code page (the same on Linux).
enum class Holds { Path, Text };
std::optional<std::string> FromEnvironment(const char *Name, Holds What);

std::filesystem::path NativePath(const std::string &Path);

// The journal: a file appended to, unbuffered, so that every line is in it when
// the call that writes it returns. A FIFO or a character device is opened without
// waiting and written through, as the capture is: one with no reader is not
// waited for, a reader that goes away is a fault (never a signal), and one that
// takes nothing for 2 s stops the journal. A regular file must be the user's own,
// and a link is followed only where its folder is the user's alone (as the capture
// finds its file); anything else is refused at Open.
class AppendFile {
public:
    AppendFile() = default;
    AppendFile(const AppendFile &) = delete;
    AppendFile &operator=(const AppendFile &) = delete;
    ~AppendFile() { Close(); }

    // Each returns the fault, or an empty string. After a fault that lasts (the
    // reader gone or stalled) the file is closed. Text goes in whole or not at all:
    // in a regular file, what part of it got in is taken back, and with it the
    // Before bytes written just before it (the start of the same line).
    std::string Open(const std::string &Path);
    std::string Write(std::string_view Text, std::size_t Before = 0);
    // The start of a line, before a call that may never return; whether it went in
    // whole (a part is taken back). A fault is left to the line's Write to say.
    bool Begin(std::string_view Head);
    // The fault closing met (the system's last word on what was written), or an
    // empty string.
    std::string Close();
    // Inline, as every call asks it more than once.
    bool IsOpen() const
    {
#ifdef _WIN32
        return File != nullptr;
#else
        return Descriptor >= 0;
#endif
    }

private:
    std::string Path;
#ifdef _WIN32
    std::FILE *File = nullptr;
#else
    int Descriptor = -1;
    bool Regular = false;  // a regular file, where a part written can be taken back
#endif
#ifdef __EMSCRIPTEN__
    // In the page, the lines of one task of the page's event loop, written in one go
    // when the task ends (Flush, queued by the first of them).
    static void FlushQueued(void *File);
    void Flush();
    std::string Pending;
    std::string Unsaid;  // a fault met by a write after its Write returned
    bool Queued = false;
#endif
};

// A file read whole, up to Largest bytes and one more (so that a caller can tell a
// larger one). A FIFO, a pipe or a device cannot be read twice and may never end:
// it is read once, Special set, waited for no longer than 2 s in all, and what came
// by then is its text. Fault is empty, or why nothing could be read.
struct FileText {
    std::string Text;
    std::string Fault;
    bool Special = false;
};
FileText ReadWhole(const std::string &Path, std::size_t Largest);

// What writing a capture came to: the fault (empty when none), and whether it
// lasts: a reader that took nothing for 2 s would stall every later write too.
struct WriteOutcome {
    std::string Fault;
    bool Lasting = false;
};

// Puts Text at Path. A regular file of the user's (or nothing) at Path is replaced
// in one step: Text goes to a new file of its own name beside it, created
// exclusively, which is then renamed over it, so that a reader sees the old file or
// the new one, never half of one; the new file keeps the old one's mode. A character
// device or a FIFO (on Windows a named pipe) is written straight through, Text whole;
// one with no reader is left alone rather than waited on. A link is followed only
// where its folder is the user's alone (no group, no one else may write it), one
// link at a time, each under the same rule; in a folder others can write, a link, or
// another user's file, is left as it is, as is anything else. With RemoveLeftovers,
// the new files of this form that a program killed while writing left beside the
// file (the user's own, a minute old or more) are removed first. A fault names Path,
// as the user set it, and the reason.
WriteOutcome WriteWhole(const std::string &Path, const std::string &Text, bool RemoveLeftovers = false);

}  // namespace bremmel
