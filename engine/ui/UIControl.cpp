/*
 * Forwards each pending-value operation to the control's ValueHandOff, which does the locking,
 * flagging and serial numbering; the constructor stores the value read from the description as the
 * starting one.
 */
#include "engine/ui/UIControl.h"

namespace qel::ui {

UIControl::UIControl(const std::string& name, float value, bool uiOnly, bool readOnly)
    : name(name), value(value), uiOnly(uiOnly), readOnly(readOnly) {}

UIControl::~UIControl() = default;

void UIControl::setPendingValue(float newValue) { value.set(newValue); }

bool UIControl::hasPendingValue() const { return value.isChanged(); }

float UIControl::getPendingValue() const { return value.load(); }

void UIControl::clearPendingValue() { value.clearChanged(); }

bool UIControl::takePendingValue(float& out) { return value.tryTake(out); }

bool UIControl::takePendingValue(float& out, std::uint64_t& seen) { return value.tryTake(out, seen); }

} // namespace qel::ui
