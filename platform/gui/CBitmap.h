#pragma once

#include <string>

#include <cairo.h>

#include "platform/gui/CBaseObject.h"
#include "platform/gui/CRect.h"

namespace VSTGUI {

class CDrawContext;

// Names a bundle resource (see BundleResources).
struct CResourceDescription {
    CResourceDescription(const char* name) : name(name != nullptr ? name : "") {}
    CResourceDescription(std::string name) : name(std::move(name)) {}
    std::string name;
};

// A PNG image. A bitmap whose image cannot be loaded stays empty (width and
// height 0) and draws nothing.
class CBitmap : public CBaseObject {
public:
    // Loads the bundle resource of that name.
    explicit CBitmap(const CResourceDescription& resource);
    // Takes its own reference to an image surface (ARGB32).
    explicit CBitmap(cairo_surface_t* imageSurface);
    // Loads a PNG file.
    static CBitmap* fromFile(const std::string& path);

    bool isLoaded() const { return surface != nullptr; }
    CCoord getWidth() const;
    CCoord getHeight() const;
    cairo_surface_t* getSurface() const { return surface; }

    // Draws the part of the image that starts at `offset` into `rect`
    // (unscaled, clipped to rect), with the given opacity.
    void draw(CDrawContext* context, const CRect& rect, const CPoint& offset = {}, float alpha = 1.f);

    bool isTypeOf(IdStringPtr type) const override;

protected:
    ~CBitmap() override;

private:
    CBitmap() = default;
    void loadPNG(const std::string& path);

    cairo_surface_t* surface = nullptr;
};

} // namespace VSTGUI
