#pragma once

#include "platform/gui/CControlListener.h"
#include "platform/gui/CView.h"

namespace VSTGUI {

// A view with a float value between a minimum and a maximum (0 and 1 unless
// set), a default value, a tag and a listener that it tells of the user's
// edits: beginEdit, valueChanged (one or more), endEdit. A control is dirty
// while its value differs from the value it last drew (the old value).
class CControl : public CView {
public:
    CControl(const CRect& size, CControlListener* listener = nullptr, int32 tag = -1, CBitmap* background = nullptr);
    CControl(const CControl& other);

    // Sets the value, bounded to the range (a NaN is taken as the minimum).
    // Not an edit: the listener is not told.
    virtual void setValue(float value);
    float getValue() const { return value; }
    void setValueNormalized(float normalized);
    float getValueNormalized() const;
    virtual void setMin(float value) { vmin = value; }
    float getMin() const { return vmin; }
    virtual void setMax(float value) { vmax = value; }
    float getMax() const { return vmax; }
    float getRange() const { return vmax - vmin; }
    void setOldValue(float value) { oldValue = value; }
    float getOldValue() const { return oldValue; }
    virtual void setDefaultValue(float value) { defaultValue = value; }
    float getDefaultValue() const { return defaultValue; }
    // Keeps the value inside the range.
    virtual void bounceValue();

    void setListener(CControlListener* l) { listener = l; }
    CControlListener* getListener() const { return listener; }
    void setTag(int32 value) { tag = value; }
    int32 getTag() const { return tag; }

    // Tells the listener that the user changed the value.
    virtual void valueChanged();
    // Edits nest; the listener hears the outermost begin and end.
    virtual void beginEdit();
    virtual void endEdit();
    bool isEditing() const { return editCount > 0; }

    // The default-value click (the left button with kDefaultValueModifier, or
    // a left double-click): sets the default value as one edit and answers
    // true; any other press answers false.
    virtual bool checkDefaultValue(CButtonState button);

    // Value change per wheel step; 0 (the default) leaves the wheel unhandled.
    void setWheelInc(float inc) { wheelInc = inc; }
    float getWheelInc() const { return wheelInc; }
    bool onWheel(const CPoint& where, const float& distance, const CButtonState& buttons) override;

    void setDirty(bool state = true) override;
    bool isDirty() const override;

    bool isTypeOf(IdStringPtr type) const override;

protected:
    ~CControl() override;

    // Within an edit: tells the listener of the value and asks for a redraw
    // when the value differs from the one last drawn.
    void valueChangedIfDirty();
    // Asks for a redraw, then tells the listener of a value already set as
    // one whole edit (begin, value, end).
    void valueChangedAsOneEdit();

    float value = 0;
    float oldValue = 1;

private:
    CControlListener* listener;
    int32 tag;
    float vmin = 0;
    float vmax = 1;
    float defaultValue = 0.5f;
    float wheelInc = 0;
    int32 editCount = 0;
};

} // namespace VSTGUI
