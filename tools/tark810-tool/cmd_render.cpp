// render: builds a window from a description of a skin pack off screen and saves what it
// shows as a PNG, with the parts its shape cuts away transparent. For skin authors and for
// looking at a skin without starting the viewer.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "controls/register_control_kinds.h"
#include "json_writer.h"
#include "skin/skin_dialog.h"
#include "skin/skin_resources.h"
#include "tool_command.h"

namespace {

// The widget layer needs a display; without one the window is drawn off screen.
void ChoosePlatform() {
    // Qt picks its platform when the QApplication is constructed, so this has to run before that.
    // A platform or display already named in the environment is left as it is.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
        std::getenv("WAYLAND_DISPLAY") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
}

// Takes a picture of the window and clears the pixels outside its mask. An empty mask means the
// window has no shape of its own, and the picture is then returned as grabbed.
QImage WithShape(QWidget& window) {
    // The format gives each pixel 32 bits with an alpha channel; the QRgb access to the scan lines
    // below relies on that.
    QImage image = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRegion mask = window.mask();
    if (!mask.isEmpty()) {
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (!mask.contains(QPoint(x, y))) {
                    // Zero sets alpha as well as colour, so the pixel becomes fully transparent.
                    line[x] = 0;
                }
            }
        }
    }
    return image;
}

// The order of steps matters: paths are resolved before the current directory changes, the
// application exists before the first widget, and the control kinds are registered before the
// window loads its description.
int RunRender(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    std::string skinDir;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--skin-dir") {
            if (i + 1 >= args.size()) {
                return ToolError("--skin-dir needs a folder.");
            }
            // Stepping i onto the folder keeps it from being counted among the three positional
            // arguments.
            skinDir = args[++i];
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 3) {
        return ToolError("render needs a pack, a description name and an output file.");
    }
    const std::string& packPath = positional[0];
    const QString description = QString::fromStdString(positional[1]);
    // Made absolute now, because the current directory moves to the skin folder below and a
    // relative name would then put the picture there.
    const QString output = QFileInfo(QString::fromStdString(positional[2])).absoluteFilePath();

    ChoosePlatform();
    // QApplication keeps references to argc and argv for as long as it lives, so they are static
    // rather than temporary.
    static int argc = 1;
    static char name[] = "tark810-tool";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    // Qt allows one application object per process, so an existing one is used and app stays null.
    // Being declared before the window, app is destroyed after it.
    if (QCoreApplication::instance() == nullptr) {
        app = std::make_unique<QApplication>(argc, argv);
    }

    if (!LoadSkinPack(packPath)) {
        return ToolError("cannot read the skin pack " + packPath + ".");
    }
    // Pictures are files of the skin folder, which is the current directory while building.
    const QString folder = skinDir.empty()
                               ? QFileInfo(QString::fromStdString(packPath)).absolutePath()
                               : QString::fromStdString(skinDir);
    if (!QDir::setCurrent(folder)) {
        return ToolError("cannot use the skin folder " + folder.toStdString() + ".");
    }
    RegisterSkinControlKinds();

    CSkinDialog window(CSkinDialog::kSkinTemplateId);
    window.InitDialog();
    if (!window.LoadSkin(description)) {
        return ToolError("the skin pack has no description named " + positional[1] + ".");
    }
    // Showing the window and handling the waiting events lets its show and resize handling run
    // before the picture is taken.
    window.show();
    QCoreApplication::processEvents();
    const QImage image = WithShape(window);
    // The format is named outright, so the file is a PNG whatever suffix the output name has.
    if (image.isNull() || !image.save(output, "PNG")) {
        return ToolError("cannot write " + output.toStdString() + ".");
    }

    JsonWriter json;
    json.BeginObject();
    json.Key("description").String(description.toStdU16String());
    json.Key("output").String(output.toStdU16String());
    json.Key("width").Int(image.width());
    json.Key("height").Int(image.height());
    json.Key("shaped").Bool(window.IsShaped());
    json.Key("title").String(window.windowTitle().toStdU16String());
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
    return 0;
}

const ToolCommandRegistration kRegistration({"render",
                                             "render PACK DESCRIPTION OUT.png [--skin-dir DIR]",
                                             RunRender});

}  // namespace
