/*
 * Encodes a Cairo image surface as PNG by streaming Cairo's output through a callback that passes
 * each chunk to the OutputFile's write(). A Cairo failure becomes a RenderError only when the file
 * has not recorded a failed write of its own.
 */
#include "tools/render/PngWriter.h"

#include "tools/render/RenderError.h"

namespace quorvex::tools {

namespace {

cairo_status_t writeToOutput(void* closure, const unsigned char* data, unsigned int length) {
    // A short write becomes CAIRO_STATUS_WRITE_ERROR, which stops Cairo's encoding.
    return static_cast<OutputFile*>(closure)->write(data, length) == length ? CAIRO_STATUS_SUCCESS
                                                                            : CAIRO_STATUS_WRITE_ERROR;
}

} // namespace

void PngWriter::write(cairo_surface_t* image, OutputFile& file) {
    cairo_surface_flush(image);
    const cairo_status_t status = cairo_surface_write_to_png_stream(image, &writeToOutput, &file);
    // A failed write is the file's to report, in the user's terms.
    if (status != CAIRO_STATUS_SUCCESS && !file.failed())
        throw RenderError("cannot write " + file.roleName() + " " + inQuotes(file.path()) + ": " +
                          cairo_status_to_string(status) + "; " + file.nothingWritten());
}

} // namespace quorvex::tools
