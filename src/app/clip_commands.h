#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <vector>

#include "export/export_plan.h"
#include "recordings/recording_name_layout.h"

class CExportDlg;
class CRecordingTrips;
struct ExportChoice;
class CTARK810Dlg;

// The consecutive recordings around `current`: those of its folder among `recordings`, in the
// order the camera wrote them (by file name), each with its rear file where one exists. The
// index of `current` goes to `*index`; a file not among them stands alone.
std::vector<ClipRecording> ConsecutiveRecordings(const QStringList& recordings,
                                                 const QString& current, RecordingNameLayout layout,
                                                 size_t* index);

// The recordings of trip `trip` in the order they were recorded, each with its rear file where
// one exists, and the index of the list's recording `current` among them (empty when the trip
// does not hold it).
std::vector<ClipRecording> TripRecordings(const CRecordingTrips& trips, int trip, int current,
                                          RecordingNameLayout layout, size_t* index);

// A clip's name from the recording and the position it was cut around: "<name>_<mm>m<ss>s.mp4".
QString ClipFileName(const QString& recording, int64_t positionMs);

// Where "save this frame" writes the rear picture beside the front one chosen: "<name>_rear.png".
QString RearFramePath(const QString& frontPath);

// The main window's commands around clips, kept out of the window class: the export of a range
// (around the playing position, or between in and out marks set while playing) across the
// recordings of the playing trip (of its folder where no trip is known) in the export window, the
// marks themselves (shown by their clock times, and drawn on the position slider and the trip
// timeline), and "save this frame", which writes the current front (and rear) picture at the
// recording's own size as PNG. Buttons: "export" and "save_frame"; keys E, I (in mark), O (out
// mark), X (clear the marks) and F. A skin without the buttons keeps the keys; a static "marks"
// shows the marks where the skin has it.
class CClipCommands : public QObject {
    Q_OBJECT
public:
    // A mark is a time of a recording; where the recording's start is known that is also a
    // moment of the folder's time line (trip time where the recordings form trips).
    struct Mark {
        QString recording;
        int64_t ms = 0;
    };

    explicit CClipCommands(CTARK810Dlg* window);
    ~CClipCommands() override;

    void Bind();

    void OnExport();
    void OnMarkIn();
    void OnMarkOut();
    void OnClearMarks();
    void OnSaveFrame();

    const std::optional<Mark>& MarkIn() const { return markIn_; }
    const std::optional<Mark>& MarkOut() const { return markOut_; }
    CExportDlg* ExportWindow() const;
    // Where a mark lies on the folder's time line (ms since the epoch, local wall clock as the
    // trips read it); nothing where its recording's start is not known.
    std::optional<int64_t> TimeLineMs(const Mark& mark) const;

private:
    bool HasRecording() const;
    bool SetMark(std::optional<Mark>* mark);
    void ShowMarks();
    QString MarkText(const Mark& mark) const;
    void DrawMarksOnSlider();
    void DrawMarksOnTimeline();
    // Puts the marks into `choice` when both lie in one run of consecutive recordings: the
    // playing one, their trip's, or their folder's; otherwise says why in its refusal.
    void ChooseMarkedRun(ExportChoice* choice) const;
    QString Text(const char* key, const QString& fallback) const;

    CTARK810Dlg* window_;
    std::optional<Mark> markIn_;
    std::optional<Mark> markOut_;
    QPointer<CExportDlg> exportWindow_;
    QString lastFolder_;  // where the last clip went
};
