// quorvex-testsignal [--seconds S] [--rate HZ] OUT
// Writes the musical test signal (chords, bass line, drums) in stereo, 4
// seconds at 48 kHz unless told otherwise; see TestSignalCommand.

#include <string>
#include <vector>

#include "tools/render/OutputFile.h"
#include "tools/render/TestSignalCommand.h"

int main(int argc, char** argv) {
    // An interrupted write leaves no half-written temporary file behind.
    quorvex::tools::OutputFile::removeTemporariesOnSignals();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return quorvex::tools::TestSignalCommand::run(arguments);
}
