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

// Sets QTWEBENGINE_CHROMIUM_FLAGS. Call it before QApplication is constructed. It does not ask
// for shared OpenGL contexts: that would start OpenGL with the program, which costs a GPU-less
// machine more time than the rest of the start; the engine's module shares a context of its
// own when it is loaded (web_view.h).
void PrepareWebEngine();

// Only the switches. The engine reads them when its first page is made, so the browser
// window calls this before it makes one: a program that forgot PrepareWebEngine() still gets
// a working browser as root instead of an engine that refuses to start.
void SetWebEngineSwitches(bool softwareRendering = false);

class QOpenGLContext;

// How web views are drawn. A web view drawn through OpenGL makes Qt compose its whole
// top-level window with OpenGL from then on; with a software rasteriser (no GPU) that costs the
// CPU more than everything else the window does, video included. So the views are drawn
// through OpenGL only when a hardware renderer answers, and in software (Qt Quick's software
// back end, the engine without GPU) otherwise. A choice made through the environment
// (QT_QUICK_BACKEND, QSG_RHI_BACKEND) stands. `context` (may be null) receives the OpenGL
// context that answered, for the engine to share (the caller owns it).
bool HasHardwareOpenGl(QOpenGLContext** context = nullptr);
