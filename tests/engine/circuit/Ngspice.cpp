/*
 * Writes a test's netlist into a temporary directory, with each @WAVE@ replaced by the path of a
 * wave file, and runs ngspice in batch mode on it. It then reads back ngspice's console log, its
 * "name = value" lines and the second column of the wave file.
 */
#include "Ngspice.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/tools/TempDir.h"

namespace ngspice {

bool available() { return std::system("ngspice --version >/dev/null 2>&1") == 0; }

Result run(const std::string& netlist) {
    Result result;
    quorvex::tools::test::TempDir dir;
    const std::string wavePath = dir.file("wave.txt");
    std::string text = netlist;
    for (size_t at = text.find("@WAVE@"); at != std::string::npos; at = text.find("@WAVE@"))
        text.replace(at, 6, wavePath);
    {
        // The inner scope closes the stream, so the netlist is flushed to disk before ngspice
        // reads it.
        std::ofstream out(dir.file("circuit.cir"));
        out << text;
    }
    const std::string command = "ngspice -b '" + dir.file("circuit.cir") + "' >'" + dir.file("log.txt") + "' 2>&1";
    // ngspice -b exits with 1 after a control block even when every analysis
    // ran, so success is judged by what it printed and wrote.
    const bool started = std::system(command.c_str()) != -1;
    std::ifstream log(dir.file("log.txt"));
    std::ostringstream whole;
    whole << log.rdbuf();
    result.log = whole.str();
    std::istringstream lines(result.log);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string name, equals;
        double value = 0;
        // For example, "v(p) = 150.2" stores 150.2 under "v(p)"; any line whose second word is not
        // "=" is skipped.
        if (words >> name >> equals >> value && equals == "=") result.printed[name] = value;
    }
    std::ifstream wave(wavePath);
    // The time column is read and dropped; reading stops at the first pair that fails to parse.
    for (double t = 0, v = 0; wave >> t >> v;) result.wave.push_back(v);
    result.ran = started && (!result.printed.empty() || !result.wave.empty());
    return result;
}

} // namespace ngspice
