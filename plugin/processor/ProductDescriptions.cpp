/*
 * Builds each string once, on first call, from the generated array and its explicit length.
 */
#include "plugin/processor/ProductDescriptions.h"

const std::string& ProductDescriptions::systemDescription() {
    static const std::string text(systemText, systemTextSize);
    return text;
}

const std::string& ProductDescriptions::uiDescription() {
    static const std::string text(uiText, uiTextSize);
    return text;
}
