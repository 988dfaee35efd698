// What the library has said (Say's lines), kept for whoever else must see them: the
// feed carries them to the scope, whose status line shows them, and on Windows a
// process whose standard error goes nowhere (started from the Start menu or
// Explorer) is shown them in a message box of the library's own, which never holds
// up the call that said them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bremmel {

// A message of the library's, a line on standard error ("bremmel: " first); on
// Windows also in the debugger output, which a program started from Explorer still
// has. Kept and passed on as below.
void Say(const std::string &Line);

// A path or a name as the library's messages quote it.
inline std::string Quoted(std::string_view Text)
{
    std::string Out;
    Out.reserve(Text.size() + 2);
    Out += '"';
    Out += Text;
    Out += '"';
    return Out;
}

}  // namespace bremmel

namespace bremmel::said {

struct Lines {
    std::vector<std::string> Kept;  // the last lines said, oldest first, without "bremmel: "
    std::uint32_t Count = 0;        // lines said since the library loaded
};

// Called by Say with each line it said.
void Heard(const std::string &Line);
// Tell is called with every line kept, now and after each new one, under the lock
// that keeps them, so that it is never called once Unlisten(its number) returned.
// One listener at a time: a new one replaces the one before.
unsigned Listen(std::function<void(const Lines &)> Tell);
void Unlisten(unsigned Listener);

}  // namespace bremmel::said
