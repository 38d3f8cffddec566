#pragma once

#include <cstddef>
#include <string>

// The product's two XML documents, compiled into the module: the system
// description the engine is built from and the UI description that places the
// editor's controls and numbers the parameters. Their sources are
// QuorvexSystem.xml and QuorvexUI.xml beside this file; the build turns them
// into text constants.
//
// The texts are built on first use and never change: safe from any thread.
class ProductDescriptions {
public:
    static const std::string& systemDescription();
    static const std::string& uiDescription();

private:
    // Defined in the source generated from the XML files.
    static const char systemText[];
    static const std::size_t systemTextSize;
    static const char uiText[];
    static const std::size_t uiTextSize;
};
