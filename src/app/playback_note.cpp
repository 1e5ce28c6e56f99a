/*
 * Keeps a list of reasons with their files and shows its newest entries as one text over the
 * picture. Add and ShowBriefly change the list and Compose rebuilds the text from it; a click or
 * the timer empties and hides the note through Dismiss. The timer runs only for a brief note.
 */
#include "app/playback_note.h"

#include <QDir>
#include <QMouseEvent>
#include <algorithm>

namespace {

constexpr int kMargin = 8;

}  // namespace

CPlaybackNote::CPlaybackNote(QWidget* window) : QLabel(window) {
    setObjectName(QStringLiteral("playback_note"));
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setMargin(kMargin);
    // Light text on a dark, nearly opaque ground reads over any picture and any skin.
    setAutoFillBackground(true);
    setStyleSheet(
        QStringLiteral("CPlaybackNote { color: #FFFFFF; background-color: "
                       "rgba(20, 22, 26, 230); border: 2px solid #FF8080; }"));
    setCursor(Qt::PointingHandCursor);
    dismissTimer_.setSingleShot(true);
    connect(&dismissTimer_, &QTimer::timeout, this, &CPlaybackNote::Dismiss);
    hide();
}

void CPlaybackNote::ShowBriefly(const QString& sentence, const QString& file, int ms) {
    // Earlier entries go first, so the sentence stands alone. The timer has to start after Add,
    // which stops it.
    Dismiss();
    Add(sentence, file);
    dismissTimer_.start(ms);
}

void CPlaybackNote::Add(const QString& reason, const QString& file) {
    // Dropping the file's older entry keeps one per file and puts the newest last. Entries without
    // a file replace each other in the same way.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&file](const Entry& entry) { return entry.file == file; }),
                   entries_.end());
    // A brief note's pending timeout would otherwise take the new entry away with it.
    dismissTimer_.stop();
    entries_.push_back({reason, file});
    Compose();
    show();
    raise();
}

void CPlaybackNote::Dismiss() {
    entries_.clear();
    clear();
    hide();
}

void CPlaybackNote::Compose() {
    QStringList parts;
    const int shown = std::min<int>(static_cast<int>(entries_.size()), kShownEntries);
    const int older = static_cast<int>(entries_.size()) - shown;
    if (older > 0) {
        parts << (older == 1
                      ? QStringLiteral("1 more recording was passed over before.")
                      : QStringLiteral("%1 more recordings were passed over before.").arg(older));
    }
    // With five entries, shown is 3 and older is 2, so this starts at index 2 and the first two
    // are only counted.
    for (size_t i = entries_.size() - static_cast<size_t>(shown); i < entries_.size(); ++i) {
        parts << (entries_[i].file.isEmpty() ? entries_[i].reason
                                             : entries_[i].reason + QLatin1Char('\n') +
                                                   QDir::toNativeSeparators(entries_[i].file));
    }
    setText(parts.join(QStringLiteral("\n\n")));
    if (parentWidget() != nullptr) {
        adjustSize();
    }
}

void CPlaybackNote::PlaceOver(const QRect& area) {
    const int width = std::max(area.width() - 2 * kMargin, 0);
    const int height = std::min(heightForWidth(width), std::max(area.height() - 2 * kMargin, 0));
    // QRect::bottom() is top + height - 1, hence the + 1 to reach the true lower edge before going
    // up by margin and height.
    setGeometry(area.left() + kMargin, area.bottom() + 1 - kMargin - height, width, height);
}

void CPlaybackNote::mousePressEvent(QMouseEvent* event) {
    Dismiss();
    event->accept();
}
