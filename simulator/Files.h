// The files the library reads and writes, the same on Linux and on Windows: the
// paths the environment names, the journal opened to append, and the capture
// written whole. A path is a std::string: its bytes as given on Linux, UTF-8 on
// Windows, where the environment is read wide so that any path works.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace bremmel {

// What an environment variable holds: a path, or text whose names go out as the
// board's name, in the system code page (the same on Linux).
enum class Holds { Path, Text };
std::optional<std::string> FromEnvironment(const char *Name, Holds What);

std::filesystem::path NativePath(const std::string &Path);

// Opens Path to append to, in binary and unbuffered, so that every line is in the
// file when the call that writes it returns. nullptr, with errno set, when it fails.
std::FILE *OpenToAppend(const std::string &Path);

// The reason of the last failed call, as errno and strerror tell it.
std::string LastFault();

// Puts Text at Path, and returns the fault, or an empty string. A regular file (or
// nothing) at Path is replaced in one step: Text goes to a new file of its own name
// beside it, created exclusively, which is then renamed over it, so that a reader
// sees the old file or the new one, never half of one. A character device or a FIFO
// (on Windows a named pipe) is written straight through, Text whole; one with no
// reader is left alone rather than waited on. Anything else is left as it is.
std::string WriteWhole(const std::string &Path, const std::string &Text);

}  // namespace bremmel
