/*
 * Wraps a cairo image surface and paints part of it into a draw context. The surface is loaded
 * from a PNG bundle resource or file, or adopted from the caller, and stays null whenever loading
 * fails.
 */
#include "platform/gui/CBitmap.h"

#include <cstring>

#include "platform/gui/BundleResources.h"
#include "platform/gui/CDrawContext.h"

namespace VSTGUI {

CBitmap::CBitmap(const CResourceDescription& resource) {
    const std::string path = BundleResources::pathOf(resource.name);
    // An empty path, from a rejected name or an unknown folder, leaves the bitmap empty.
    if (!path.empty())
        loadPNG(path);
}

CBitmap::CBitmap(cairo_surface_t* imageSurface) {
    if (imageSurface != nullptr && cairo_surface_status(imageSurface) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(imageSurface) == CAIRO_SURFACE_TYPE_IMAGE)
        surface = cairo_surface_reference(imageSurface);
}

// Returns a new bitmap even when the file cannot be read; isLoaded tells which.
CBitmap* CBitmap::fromFile(const std::string& path) {
    auto* bitmap = new CBitmap();
    bitmap->loadPNG(path);
    return bitmap;
}

CBitmap::~CBitmap() {
    if (surface != nullptr)
        cairo_surface_destroy(surface);
}

void CBitmap::loadPNG(const std::string& path) {
    cairo_surface_t* loaded = cairo_image_surface_create_from_png(path.c_str());
    // On failure cairo returns a surface in an error state rather than null; it is released and
    // surface stays null.
    if (cairo_surface_status(loaded) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(loaded);
        return;
    }
    surface = loaded;
}

CCoord CBitmap::getWidth() const { return surface != nullptr ? cairo_image_surface_get_width(surface) : 0; }

CCoord CBitmap::getHeight() const { return surface != nullptr ? cairo_image_surface_get_height(surface) : 0; }

void CBitmap::draw(CDrawContext* context, const CRect& rect, const CPoint& offset, float alpha) {
    if (surface == nullptr || context == nullptr || rect.isEmpty())
        return;
    cairo_t* cr = context->getCairo();
    cairo_save(cr);
    cairo_rectangle(cr, rect.left, rect.top, rect.getWidth(), rect.getHeight());
    cairo_clip(cr);
    // Placing the image at rect's corner minus offset puts the offset point at that corner: offset
    // y 120 and top 50 place the image at y -70.
    cairo_set_source_surface(cr, surface, rect.left - offset.x, rect.top - offset.y);
    cairo_paint_with_alpha(cr, alpha * context->getGlobalAlpha());
    cairo_restore(cr);
}

bool CBitmap::isTypeOf(IdStringPtr type) const {
    return (type != nullptr && std::strcmp(type, "CBitmap") == 0) || CBaseObject::isTypeOf(type);
}

} // namespace VSTGUI
