// What the library's own script tests share, on Linux and under Wine: a count of
// failed checks, each said as it fails, and the files, variables and standard error
// they look at.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace script {

inline int Failures = 0;

inline void Fail(const std::string &What)
{
    std::printf("FAIL: %s\n", What.c_str());
    ++Failures;
}

inline void Check(bool Holds, const std::string &What)
{
    if (!Holds) Fail(What);
}

// A path as the test interface takes it: UTF-8 on Windows, the bytes on Linux.
inline std::string LibraryPath(const std::filesystem::path &Path)
{
#ifdef _WIN32
    const std::u8string Text = Path.u8string();
    return std::string(Text.begin(), Text.end());
#else
    return Path.string();
#endif
}

inline void SetVariable(const char *Name, const std::string &Value)
{
#ifdef _WIN32
    _putenv_s(Name, Value.c_str());
#else
    setenv(Name, Value.c_str(), 1);
#endif
}

inline std::string Contents(const std::filesystem::path &Path)
{
    std::ifstream File(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(File), {});
}

inline void Store(const std::filesystem::path &Path, const std::string &Text)
{
    std::ofstream File(Path, std::ios::binary | std::ios::trunc);
    File << Text;
}

inline std::vector<std::string> Lines(const std::string &Text)
{
    std::vector<std::string> Each;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);) Each.push_back(Line);
    return Each;
}

// What the library says on standard error while Run runs.
template <class Action>
std::string StandardError(const std::filesystem::path &Scratch, Action &&Run)
{
    std::fflush(stderr);
#ifdef _WIN32
    const int Saved = _dup(2);
    std::FILE *Into = _wfopen(Scratch.c_str(), L"wb");
    _dup2(_fileno(Into), 2);
    Run();
    std::fflush(stderr);
    _dup2(Saved, 2);
    _close(Saved);
#else
    const int Saved = dup(2);
    std::FILE *Into = std::fopen(Scratch.c_str(), "wb");
    dup2(fileno(Into), 2);
    Run();
    std::fflush(stderr);
    dup2(Saved, 2);
    close(Saved);
#endif
    std::fclose(Into);
    const std::string Said = Contents(Scratch);
    std::filesystem::remove(Scratch);
    return Said;
}

}  // namespace script
