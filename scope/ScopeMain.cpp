// bremmel-scope: the outputs of a simulated board, live, from its feed.
//   bremmel-scope                        starts the Varnock installed beside it
//   bremmel-scope -- PROGRAM [ARGS...]   starts PROGRAM with a fresh BREMMEL_FEED
//   bremmel-scope NAME                   shows the program started with BREMMEL_FEED=NAME
//   bremmel-scope --measured CAPTURE ... draws a capture of the outputs beneath them
//   bremmel-scope --analyzer DRIVER ...  the same from a capture taken live (Linux)
//   bremmel-scope --help | --version
#include "OpenBeside.h"
#include "ScopeWindow.h"
#include "simulator/measured/Overlay.h"
#include "simulator/traces/CommandLine.h"
#include "simulator/traces/Launch.h"

#include <cstdio>
#include <string>
#include <vector>

#ifndef VARNOCK_VERSION
#define VARNOCK_VERSION "unknown"
#endif

int main(int argc, char *argv[])
{
    using bremmel::scope::CommandLine;
    using bremmel::scope::Session;
    const CommandLine Line = bremmel::scope::ReadCommandLine({argv + 1, argv + argc});
    std::unique_ptr<Session> Source;
    std::string Problem;
    // A capture that cannot be drawn is said as a command line that cannot be taken.
    std::unique_ptr<bremmel::measured::MeasuredOverlay> Capture;
    if (!Line.Measured.empty() && Line.Do != CommandLine::Action::Wrong && Line.Do != CommandLine::Action::Help &&
        Line.Do != CommandLine::Action::Version) {
        std::string Fault;
        Capture = bremmel::measured::MeasuredOverlay::Load(Line.Measured, Line.Map, Fault);
        if (!Capture) {
            const std::string Said = "bremmel-scope: " + Line.Measured + ": " + Fault + "\n";
            if (bremmel::scope::ConsoleOfTheShell()) {
                std::fputs(Said.c_str(), stderr);
                return 2;
            }
            // Started from no console: the window says it, and shows nothing else.
            TApplication Application(argc, argv);
            TScopeForm *Scope = nullptr;
            Application.CreateForm(Scope, nullptr, Said);
            Application.Run();
            return 2;
        }
    }
    switch (Line.Do) {
    case CommandLine::Action::Help:
        bremmel::scope::ConsoleOfTheShell();
        std::fputs(bremmel::scope::UsageText().c_str(), stdout);
        return 0;
    case CommandLine::Action::Version:
        bremmel::scope::ConsoleOfTheShell();
        std::printf("bremmel-scope %s\n", VARNOCK_VERSION);
        return 0;
    case CommandLine::Action::Wrong: {
        const std::string Said = "bremmel-scope: " + Line.Fault + "\n" + bremmel::scope::UsageText();
        if (bremmel::scope::ConsoleOfTheShell()) {
            std::fputs(Said.c_str(), stderr);
            return 2;
        }
        // Started from no console (a shortcut with arguments of its own): the
        // window is the only place where it is seen.
        Problem = Said;
        break;
    }
    case CommandLine::Action::Beside: {
        std::string Looked;
        if (const std::string Program = bremmel::scope::ProgramBeside(Looked); !Program.empty())
            Source = Session::Launch({Program});
        else
            Problem = "No Varnock beside the scope" + (Looked.empty() ? std::string() : " (" + Looked + ")") +
                      ". Start one with \"bremmel-scope -- PROGRAM\", or start a program with BREMMEL_FEED=NAME "
                      "and show it with \"bremmel-scope NAME\".";
        break;
    }
    case CommandLine::Action::Attach:
        Source = Session::Attach(Line.Name);
        break;
    case CommandLine::Action::Launch:
        Source = Session::Launch(Line.Program);
        break;
    }
    // The window says it too, where standard error is seen by nobody.
    if (Source && Source->State() == Session::Status::Refused)
        std::fprintf(stderr, "bremmel-scope: %s\n", Source->Message().c_str());
    // A live capture, taken once the program is there: an analyser that is not there
    // or does not answer is said on standard error and in the status line, and the
    // window shows the program without it (CaptureLive gives up within seconds).
    std::string CaptureFault;
    if (!Line.Analyzer.empty() && Line.Do != CommandLine::Action::Wrong) {
        const bremmel::measured::AnalyserRequest Request{Line.Analyzer, Line.SampleRate, 20e6,
                                                         Line.Milliseconds ? Line.Milliseconds : 100};
        std::string Fault;
        Capture = bremmel::measured::MeasuredOverlay::Live(Request, Line.Map, Fault);
        if (!Capture) {
            const std::string Said =
                Fault.starts_with("--analyzer: ")
                    ? Fault
                    : "--analyzer: the " + Line.Analyzer.substr(0, Line.Analyzer.find(':')) + " analyser: " + Fault;
            std::fprintf(stderr, "bremmel-scope: %s\n", Said.c_str());
            CaptureFault = "no capture beneath the outputs: " + Said;
        }
    }

    const std::int64_t Program = Source ? Source->ProgramId() : 0;
    TApplication Application(argc, argv);
    Application.SetApplicationId(u"org.varnock.bremmel-scope");
    TScopeForm *Scope = nullptr;
    Application.CreateForm(Scope, std::move(Source), Problem);
    if (Capture) Scope->SetOverlay(std::move(Capture));
    if (!CaptureFault.empty()) Scope->SetOverlayFault(CaptureFault);
    // Started with the program, it opens beside the program's window once it shows.
    const TOpenBeside Beside(*Scope, Program);
    Application.Run();
    return Line.Do == CommandLine::Action::Wrong ? 2 : 0;
}
