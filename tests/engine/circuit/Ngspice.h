#pragma once

#include <map>
#include <string>
#include <vector>

// Runs ngspice in batch mode on a netlist written by a test and hands back
// what its control block printed ("name = value" lines) and the second
// column of every file it wrote with wrdata, the file named by the
// placeholder @WAVE@ in the netlist.
namespace ngspice {

struct Result {
    // Whether ngspice printed or wrote anything.
    bool ran = false;
    std::string log;
    std::map<std::string, double> printed;
    std::vector<double> wave;
};

bool available();
Result run(const std::string& netlist);

} // namespace ngspice
