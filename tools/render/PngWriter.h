#pragma once

#include <cairo.h>

#include "tools/render/OutputFile.h"

namespace quorvex::tools {

// Encodes a Cairo image as PNG into an output file not yet committed, every
// byte through the file's write(), so that a failed write (a full disk) is
// the file's to report when it is committed. Throws RenderError when the
// image cannot be encoded. Main thread.
class PngWriter {
public:
    static void write(cairo_surface_t* image, OutputFile& file);
};

} // namespace quorvex::tools
