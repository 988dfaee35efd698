// The build without libsigrok (Windows, the page): dumps only, said where asked for more.
#include "Sigrok.h"

namespace bremmel::measured {

bool SigrokBuilt()
{
    return false;
}

std::string ReadWithSigrok(const std::string &, const std::string &, Recording &,
                           const std::function<void(Recording &)> &)
{
    return "this build reads Value Change Dumps only: export the capture as VCD (a session file, CSV and the "
           "other formats are read on Linux)";
}

std::string CaptureLive(const AnalyserRequest &, Recording &, const std::function<void(Recording &)> &)
{
    return "this build has no live analyser (that is on Linux): capture with the analyser's program and give "
           "the file, exported as VCD";
}

}  // namespace bremmel::measured
