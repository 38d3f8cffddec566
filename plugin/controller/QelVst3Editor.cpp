#include "plugin/controller/QelVst3Editor.h"

#include "plugin/controller/QelVst3Controller.h"

QelVst3Editor::QelVst3Editor(QelVst3Controller* controller) : EditorView(controller) {}

QelVst3Editor::~QelVst3Editor() = default;

void QelVst3Editor::setControlValue(Steinberg::int32, double) {}
