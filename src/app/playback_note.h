#pragma once

#include <QLabel>
#include <QString>
#include <QTimer>
#include <vector>

// A note in the main window that says which recordings playback passed over and why, without
// stopping anything or waiting for an answer: unlike a box per recording it lets a trip play
// on. Each file is named once, the newest last; a click puts the note away.
class CPlaybackNote : public QLabel {
    Q_OBJECT
public:
    explicit CPlaybackNote(QWidget* window);

    // One more recording passed over: `reason` says why, `file` names it. A file named already
    // moves to the end with its new reason.
    void Add(const QString& reason, const QString& file);
    // The note says only `sentence` about `file` (none: empty) and goes by itself after
    // `ms` unless something is added meanwhile: an answer to a key, not a report to read.
    void ShowBriefly(const QString& sentence, const QString& file, int ms);
    // Hidden and emptied.
    void Dismiss();
    // Over the foot of `area` (in the window's coordinates), as wide as it allows.
    void PlaceOver(const QRect& area);
    int EntryCount() const { return static_cast<int>(entries_.size()); }

    // The entries shown at most; older ones are only counted.
    static constexpr int kShownEntries = 3;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Entry {
        QString reason;
        QString file;
    };
    void Compose();

    std::vector<Entry> entries_;
    QTimer dismissTimer_;
};
