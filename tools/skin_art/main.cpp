// Draws every picture of the default skin into one folder: window backgrounds, the four states
// of each image button, slider parts, the speed gauge's strips, the map pictures and the
// application icon. Run at build time; the pictures are not kept in the source tree.
#include <QDir>
#include <QGuiApplication>
#include <cstdio>

#include "art_kit.h"
#include "button_art.h"
#include "calendar_art.h"
#include "glyphs.h"
#include "timeline_art.h"
#include "window_art.h"

namespace {

// Keeps a tally instead of stopping at the first failure: a picture that cannot be saved is named
// on standard error, and the run goes on to the rest. The folder must exist before a writer is
// used, since nothing here creates it; main makes it first.
class PictureWriter {
public:
    explicit PictureWriter(const QString& folder) : folder_(folder) {}

    // The ".bmp" is added here, so callers pass a bare name. Png below differs: its name must
    // already carry the extension.
    void Picture(const QString& name, const QImage& picture) {
        Count(SaveBmp(picture, folder_.filePath(name + ".bmp")), name);
    }
    // A button adds one to the tally however many states it has, so Written() counts calls that
    // succeeded and not files on disk.
    void Button(const QString& name, const ButtonStates& states) {
        Count(WriteButton(folder_.path(), name, states), name);
    }
    // The format is given outright, so the encoding does not depend on the extension in the name.
    void Png(const QString& name, const QImage& picture) {
        Count(picture.save(folder_.filePath(name), "PNG"), name);
    }
    int Written() const { return written_; }
    int Failed() const { return failed_; }

private:
    void Count(bool ok, const QString& name) {
        if (ok) {
            ++written_;
        } else {
            ++failed_;
            std::fprintf(stderr, "skin art: cannot write %s\n", qPrintable(name));
        }
    }

    QDir folder_;
    int written_ = 0;
    int failed_ = 0;
};

// The last colour handed to a picture follows the area it lies on: the title bar, the window's
// base or the side panel. A control that moves to another area needs the other colour here, or its
// edges will be blended into the wrong background.
void MainWindowPictures(PictureWriter& out) {
    out.Picture("main_bg", MainBackground());

    const QColor title = SkinColours::TitleBar();
    // TextButton takes its optional glyph by address, and an enumerator has no address, so the
    // glyph needs a named constant that lives through the call. Text buttons without a glyph
    // simply leave the argument out.
    const Glyph folder = Glyph::Folder;
    out.Button("btn_open", TextButton(84, 32, "Open", true, title, true, &folder));
    out.Button("btn_photo", IconButton(36, 32, Glyph::Camera, title, IconShape::Rounded, 20));
    out.Button("btn_frame", IconButton(36, 32, Glyph::Picture, title, IconShape::Rounded, 20));
    out.Button("btn_export", IconButton(36, 32, Glyph::Clip, title, IconShape::Rounded, 20));
    out.Button("btn_import", IconButton(36, 32, Glyph::Import, title, IconShape::Rounded, 20));
    out.Button("btn_fullscreen",
               IconButton(36, 32, Glyph::FullScreen, title, IconShape::Rounded, 20));
    out.Button("btn_report", IconButton(36, 32, Glyph::Report, title, IconShape::Rounded, 20));
    out.Button("btn_setting", IconButton(36, 32, Glyph::Gear, title, IconShape::Rounded, 20));
    out.Button("btn_archive", IconButton(36, 32, Glyph::Calendar, title, IconShape::Rounded, 20));
    out.Button("btn_format", IconButton(36, 32, Glyph::SdCard, title, IconShape::Rounded, 20));
    out.Button("btn_about", IconButton(36, 32, Glyph::Info, title, IconShape::Rounded, 20));
    out.Button("btn_search", IconButton(36, 32, Glyph::Search, title, IconShape::Rounded, 20));
    out.Button("btn_prefs", IconButton(36, 32, Glyph::Sliders, title, IconShape::Rounded, 20));
    out.Button("btn_minimize", IconButton(36, 32, Glyph::Minimise, title, IconShape::Rounded, 18));
    out.Button("btn_close", CloseButton(36, 32, title));

    const QColor base = SkinColours::Base();
    // These buttons differ only in name and glyph, so one loop gives them the same 40 by 40 circle
    // and glyph size 24. Play and pause are not in the table because they are larger and drawn by
    // another function.
    const struct {
        const char* name;
        Glyph glyph;
    } transport[] = {
        {"btn_stop", Glyph::Stop},           {"btn_prev", Glyph::PrevFile},
        {"btn_rew10", Glyph::Back10},        {"btn_rewstep", Glyph::StepBack},
        {"btn_fwdstep", Glyph::StepForward}, {"btn_fwd10", Glyph::Forward10},
        {"btn_next", Glyph::NextFile},
    };
    for (const auto& button : transport) {
        out.Button(button.name, IconButton(40, 40, button.glyph, base, IconShape::Circle, 24));
    }
    // Play and pause are both drawn at 48, so either picture fits in the other's place.
    out.Button("btn_play", AccentRoundButton(48, Glyph::Play, base));
    // The full-screen bar lies on the window's colour: its transport takes the pictures above.
    out.Button("btn_fsleave",
               IconButton(32, 32, Glyph::LeaveFullScreen, base, IconShape::Rounded, 20));
    out.Button("btn_pause", AccentRoundButton(48, Glyph::Pause, base));

    const QColor panel = SkinColours::Panel();
    out.Button("tab_list", TabButton(130, 36, "Recordings", Glyph::List, panel));
    out.Button("tab_map", TabButton(130, 36, "Map", Glyph::Pin, panel));
    out.Button("btn_delete", IconButton(32, 30, Glyph::Trash, panel, IconShape::Rounded, 18));
    out.Button("btn_mapzoom", IconButton(32, 30, Glyph::Expand, panel, IconShape::Rounded, 18));
    out.Button("btn_trip", IconButton(32, 30, Glyph::Route, panel, IconShape::Rounded, 18));

    // A channel and its active part must keep the same size, as both span the whole slider; a new
    // length has to be entered in both calls. The thumb's 16 equals the height of the channel. The
    // first three pictures are for the base colour, the next three for the panel.
    out.Picture("slider_play_channel", SliderChannel(832, 16, false, base));
    out.Picture("slider_play_active", SliderChannel(832, 16, true, base));
    out.Picture("slider_thumb_base", SliderThumb(16, base));
    out.Picture("slider_channel", SliderChannel(216, 16, false, panel));
    out.Picture("slider_active", SliderChannel(216, 16, true, panel));
    out.Picture("slider_thumb_panel", SliderThumb(16, panel));

    // The sizes are those of one cell, not of the strip: the digit strip holds eleven cells of 36
    // by 56, the ten digits and the blank one, and the unit strip two cells of 80 by 28.
    out.Picture("speed_digits", SpeedDigitStrip(36, 56, panel));
    out.Picture("speed_units", SpeedUnitStrip(80, 28, panel));

    // All three have one size, so each can stand in for another in the same map control.
    out.Picture("map_bg", MapPictureOf(MapPicture::Background, 400, 388));
    out.Picture("map_noconnect", MapPictureOf(MapPicture::NoConnection, 400, 388));
    out.Picture("map_nogps", MapPictureOf(MapPicture::NoGps, 400, 388));

    // The trip timeline, 32 high, on the panel under the list.
    out.Picture("timeline_bar", TimelineBar(16, panel));
    // The position in the array is the kind passed to TimelineSegment: index 1 draws kind 1, an
    // event, and saves it as timeline_event. Reordering the names would save a picture under
    // another kind's name.
    const char* const segments[] = {"timeline_normal", "timeline_event", "timeline_parking"};
    for (int kind = 0; kind < 3; ++kind) {
        out.Picture(segments[kind], TimelineSegment(kind, 12, panel));
    }
    // Here too the index is the kind, but in the markers' own numbering, where 0 is braking and 3
    // an event. The loop's limit is written by hand, so a name added to the array is drawn only
    // once the limit is raised as well.
    const char* const markers[] = {"timeline_braking", "timeline_acceleration",
                                   "timeline_cornering", "timeline_eventmark"};
    for (int kind = 0; kind < 4; ++kind) {
        out.Picture(markers[kind], TimelineMarker(kind, panel));
    }
    out.Picture("timeline_cursor", TimelineCursor(32, panel));
}

void DialogPictures(PictureWriter& out) {
    const QColor body = SkinColours::Body();
    out.Button("dlg_close", CloseButton(32, 28, SkinColours::Base()));
    out.Button("btn_ok", TextButton(100, 36, "OK", true, body, false));
    out.Button("btn_cancel", TextButton(100, 36, "Cancel", false, body, false));
    out.Button("btn_change", TextButton(100, 36, "Change", true, body, false));
    out.Button("btn_changepw", TextButton(160, 36, "Change password", false, body, false));
    out.Button("btn_save", TextButton(100, 36, "Save", true, body, false));
    out.Button("btn_defaults", TextButton(120, 36, "Defaults", false, body, false));
    out.Button("btn_closetext", TextButton(100, 36, "Close", true, body, false));
    const Glyph folder = Glyph::Folder;
    out.Button("btn_browse", TextButton(110, 30, "Browse", false, body, false, &folder));
    const Glyph play = Glyph::Play;
    out.Button("btn_playall", TextButton(110, 36, "Play", true, body, false, &play));
    out.Button("seg_all", SegmentButton(150, 30, "All recordings", true, body));
    out.Button("seg_events", SegmentButton(150, 30, "Events & parking", false, body));

    // The empty braces are the list of cards: this dialog gets a plain body.
    out.Picture("open_bg", DialogBackground(680, 500, "Open recordings", Glyph::Folder, {}));
    out.Picture("about_bg", AboutBackground(440, 250));
    // The cards are placed in the dialog's own coordinates and must fit its size. Across, 16 + 568
    // + 16 gives the width of 600. Down, the first card ends at 56 + 200 = 256 and the second
    // starts at 268, a gap of 12; it ends at 444, which leaves 86 of the 530 free below.
    out.Picture("setup_bg",
                DialogBackground(600, 530, "Camera settings", Glyph::Gear,
                                 {{QRect(16, 56, 568, 200), "RECORDING AND SOUND"},
                                  {QRect(16, 268, 568, 176), "CAMERA NUMBER AND CLOCK"}}));
    out.Picture("auth_bg", DialogBackground(440, 240, "Enter password", Glyph::Lock, {}));
    out.Button("btn_startexport", TextButton(100, 36, "Export", true, body, false));
    out.Button("btn_openfolder", TextButton(130, 36, "Open folder", false, body, false, &folder));
    out.Picture("export_bg", DialogBackground(520, 480, "Export clip", Glyph::Clip,
                                              {{QRect(16, 56, 488, 132), "RANGE"},
                                               {QRect(16, 200, 488, 146), "CLIP"}}));
    out.Picture("import_bg", DialogBackground(440, 280, "Import card", Glyph::Import, {}));
    out.Picture("change_bg", DialogBackground(400, 330, "Change password", Glyph::Key, {}));
    out.Picture("set_bg", DialogBackground(400, 320, "Set a password", Glyph::Lock, {}));
    // The same grid as the camera settings: 16 + 488 + 16 = 520 across, and the first card's end
    // at 184 plus 12 gives the second card's top, 196.
    out.Picture("prefs_bg", DialogBackground(520, 500, "Viewer settings", Glyph::Sliders,
                                             {{QRect(16, 56, 488, 128), "ARCHIVE"},
                                              {QRect(16, 196, 488, 200), "TRIPS AND MOMENTS"}}));
    const Glyph search = Glyph::Search;
    out.Button("btn_find", TextButton(100, 36, "Search", true, body, false, &search));
    out.Picture("search_bg", DialogBackground(640, 556, "Search the archive", Glyph::Search,
                                              {{QRect(16, 56, 608, 118), "WHEN AND WHAT"},
                                               {QRect(16, 186, 608, 118), "PLACE"}}));
    // This dialog is packed more tightly: margins of 12 at the sides, a gap of 8 between the cards
    // (50 + 210 = 260, then 268), and 8 below the second, which ends at 416 of 424.
    out.Picture("trip_bg", DialogBackground(400, 424, "Trip", Glyph::Route,
                                            {{QRect(12, 50, 376, 210), "FIGURES"},
                                             {QRect(12, 268, 376, 148), "MOMENTS"}}));

    // One rectangle feeds both the window's background and the three map pictures, so they cannot
    // drift apart in size. It leaves 12 at the left, right and bottom: 12 + 956 + 12 = 980 and 56
    // + 592 + 12 = 660.
    const QRect map(12, 56, 956, 592);
    out.Picture("mapwin_bg", MapWindowBackground(980, 660, map));
    out.Picture("mapwin_map_bg", MapPictureOf(MapPicture::Background, map.width(), map.height()));
    out.Picture("mapwin_noconnect",
                MapPictureOf(MapPicture::NoConnection, map.width(), map.height()));
    out.Picture("mapwin_nogps", MapPictureOf(MapPicture::NoGps, map.width(), map.height()));

    // The archive window: the calendar on its panel, the routes' map beside it.
    const QRect calendar(16, 58, 300, 300);
    // Starts 16 to the right of the calendar, which ends at 16 + 300 = 316, and leaves 16 at the
    // right (332 + 552 = 884 of 900) and at the bottom (58 + 486 = 544 of 560). The pictures below
    // take their size from it.
    const QRect routes(332, 58, 552, 486);
    out.Picture("archive_bg", ArchiveWindowBackground(900, 560, calendar, routes));
    out.Picture("archive_map_bg",
                MapPictureOf(MapPicture::Background, routes.width(), routes.height()));
    out.Picture("archive_map_noconnect",
                MapPictureOf(MapPicture::NoConnection, routes.width(), routes.height()));
    out.Picture("archive_map_nogps",
                MapPictureOf(MapPicture::NoGps, routes.width(), routes.height()));
    const QColor panelBack = SkinColours::Panel();
    out.Picture("cal_drive", CalendarDriveDay(40, 36, panelBack));
    out.Picture("cal_event", CalendarEventMark(10, SkinColours::Accent()));
    // Two pixels larger each way than the 40 by 36 picture of a drive day, so when centred on it
    // this one reaches one pixel beyond on every side.
    out.Picture("cal_chosen", CalendarChosenDay(42, 38, panelBack));
    out.Picture("cal_prev", CalendarArrow(24, true, panelBack));
    out.Picture("cal_next", CalendarArrow(24, false, panelBack));
}

}  // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before it can draw text into an image, so it comes before
    // any picture. It also takes Qt's own options, such as -platform, out of argc and argv; that
    // is why the arguments are counted only afterwards.
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: tark810-skin-art SKIN_FOLDER ICON_FOLDER\n");
        return 2;
    }
    const QString skinFolder = QString::fromLocal8Bit(argv[1]);
    const QString iconFolder = QString::fromLocal8Bit(argv[2]);
    // mkpath also succeeds when the folder is already there, so a repeated build passes here.
    if (!QDir().mkpath(skinFolder) || !QDir().mkpath(iconFolder)) {
        std::fprintf(stderr, "skin art: cannot make the output folders\n");
        return 1;
    }
    PictureWriter out(skinFolder);
    MainWindowPictures(out);
    DialogPictures(out);
    // The skin has its own copy of the icon, counted among the pictures; the sizes below go to the
    // icon folder, for example tark810_48.png.
    out.Png("tark810.png", AppIcon(256));
    PictureWriter icons(iconFolder);
    for (int size : {48, 128, 256}) {
        icons.Png(QStringLiteral("tark810_%1.png").arg(size), AppIcon(size));
    }
    std::printf("skin art: %d pictures and %d icons written\n", out.Written(), icons.Written());
    // The sum is formed before the comparison, so a single failure in either folder gives status 1
    // and can stop the build, even though the line above has been printed.
    return out.Failed() + icons.Failed() == 0 ? 0 : 1;
}
