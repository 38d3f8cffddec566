#pragma once

#include <string>

#include "engine/io/FileReader.h"

namespace qel {

// Reads a resource shipped in the module's own bundle, found from where the
// module's code was loaded, never from the host application:
//   <bundle>/Contents/x86_64-linux/<module>.so  gives the root <bundle>,
//   the resource "ir.wav" is <bundle>/Contents/Resources/ir.wav.
// A name is cut at "." into the resource name and its type ("x.y.wav" asks
// for x of type y); a name holding "/" or a NUL is refused, so a name from a
// description never reaches outside the resource folder.
//
// Threading: main thread (the bundle root override is not synchronised).
class DllResourceReader : public FileReader {
public:
    // Refusals: "DllResourceReader: Invalid resource name <name>" (an
    // InvalidArgumentException), "Could Not Locate bundle.", std::out_of_range
    // for a name without a type, "Cannot locate resource <name>", "Cannot read
    // file: <path> Error: <errno>", then the file reader's checks.
    explicit DllResourceReader(const std::string& name);
    ~DllResourceReader() override;

    // The root folder of the bundle holding this code (or the override), or
    // "" when it cannot be found, after writing "Could not determine bundle
    // location." to the standard output.
    static std::string getBundle();
    // Makes getBundle answer root; "" returns to the loader's answer. For tests.
    static void setBundleRoot(const std::string& root);
};

} // namespace qel
