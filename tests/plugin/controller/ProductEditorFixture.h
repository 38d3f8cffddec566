#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/gui/CControl.h"
#include "platform/gui/OffscreenFrame.h"
#include "plugin/controller/Controller.h"
#include "plugin/controller/Editor.h"
#include "RecordingComponentHandler.h"

// The product's controller with a recording host and its editor, which a
// test opens offscreen (as the host's attach would, with the controller told
// of the attachment) and drives with synthetic mouse events. The skin is the
// one the build drew into the bundle.
class ProductEditorFixture : public ::testing::Test {
public:
    // Points the editor's images at the build's (BuildSkin) and says whether
    // they are there; where they are not, the test has said why, and the
    // caller goes no further.
    static bool useTheBuildsImages();

protected:
    void SetUp() override;
    void TearDown() override;

    void openWindow();
    void closeWindow();
    // One tick of the editor's timer.
    void tick();

    Steinberg::int32 idOf(const std::string& name) const;
    VSTGUI::CControl* view(const std::string& name) const;
    VSTGUI::CPoint centreOf(const std::string& name) const;
    double parameter(const std::string& name) const;
    void setParameter(const std::string& name, double value);

    RecordingComponentHandler handler;
    Controller* controller = nullptr;
    Editor* editor = nullptr;
    VSTGUI::OffscreenFrame* window = nullptr;
};
