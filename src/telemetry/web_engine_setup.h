#pragma once

#include <string>
#include <string_view>

// Qt WebEngine takes its Chromium switches from the environment and needs one attribute set
// before the application object exists, so the set-up has to run first thing in main().

// The switches for this process: `existing` (what the user put in QTWEBENGINE_CHROMIUM_FLAGS,
// kept first) plus what is missing of the ones we need. Chromium refuses to start its sandbox
// as root, so the sandbox goes off only then, never for an ordinary user. Without a real
// display (offscreen, minimal) there is no GPU to talk to.
// `softwareRendering`: the page is drawn without a GPU, so the engine starts none.
std::string WebEngineChromiumFlags(std::string_view existing, bool runningAsRoot,
                                   std::string_view qpaPlatform, bool softwareRendering = false);

// Whether an OpenGL renderer name (GL_RENDERER) is a software rasteriser, which draws on the
// CPU what a GPU would.
bool IsSoftwareGlRenderer(std::string_view renderer);

// Sets QTWEBENGINE_CHROMIUM_FLAGS and the shared OpenGL contexts attribute. Call it before
// QApplication is constructed: the attribute counts only then.
void PrepareWebEngine();

// Only the switches. The engine reads them when its first page is made, so the browser
// window calls this before it makes one: a program that forgot PrepareWebEngine() still gets
// a working browser as root instead of an engine that refuses to start.
void SetWebEngineSwitches(bool softwareRendering = false);

// How web views are drawn, chosen once, before the first one is made. A web view drawn
// through OpenGL makes Qt compose its whole top-level window with OpenGL from then on; with a
// software rasteriser (no GPU) that costs the CPU more than everything else the window does,
// video included, so without a hardware renderer the views are drawn in software (Qt Quick's
// software back end, the engine without GPU). A choice the user made through the environment
// (QT_QUICK_BACKEND, QSG_RHI_BACKEND) stands. True when the views are drawn in software.
bool PrepareWebViewRendering();
