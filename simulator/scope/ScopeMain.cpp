// bremmel-scope: the outputs of a simulated board, live, from its feed.
//   bremmel-scope -- PROGRAM [ARGS...]   starts PROGRAM with a fresh BREMMEL_FEED
//   bremmel-scope NAME                   shows the program started with BREMMEL_FEED=NAME
#include "ScopeWindow.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char *argv[])
{
    std::unique_ptr<bremmel::scope::Session> Source;
    std::string Problem;
    const std::vector<std::string> Arguments(argv + 1, argv + argc);
    if (!Arguments.empty() && Arguments.front() == "--" && Arguments.size() > 1)
        Source = bremmel::scope::Session::Launch({Arguments.begin() + 1, Arguments.end()});
    else if (Arguments.size() == 1 && Arguments.front() != "--")
        Source = bremmel::scope::Session::Attach(Arguments.front());
    else
        Problem = "usage: bremmel-scope -- PROGRAM [ARGS...]  or  bremmel-scope NAME";
    // The window says it too, where standard error is seen by nobody.
    if (!Problem.empty()) std::fprintf(stderr, "%s\n", Problem.c_str());
    if (Source && Source->State() == bremmel::scope::Session::Status::Refused)
        std::fprintf(stderr, "bremmel-scope: %s\n", Source->Message().c_str());

    TApplication Application(argc, argv);
    Application.SetApplicationId(u"org.varnock.bremmel-scope");
    TScopeForm *Scope = nullptr;
    Application.CreateForm(Scope, std::move(Source), Problem);
    Application.Run();
    return 0;
}
