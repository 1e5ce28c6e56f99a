#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/widget_test_support.h"
#include "platform/window_message.h"

// 0x00BBGGRR as the pixel value Qt reads back (opaque).
inline QRgb RefToRgb(uint32_t colour) {
    return qRgb(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}

// A parent window that keeps every window message it gets.
class MessageLog : public QWidget {
public:
    struct Entry {
        UINT message = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
    };
    std::vector<Entry> entries;

protected:
    bool event(QEvent* event) override {
        if (CWindowMessage* message = CWindowMessage::From(event)) {
            entries.push_back({message->message, message->wParam, message->lParam});
            return true;
        }
        return QWidget::event(event);
    }
};

// What a window shows now, as a plain 32-bit picture; saved under the build tree for a look.
inline QImage Snapshot(QWidget& widget, const QString& shotName = QString()) {
    QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
#ifdef TARK_DISPLAYS_SHOT_DIR
    if (!shotName.isEmpty()) {
        QDir().mkpath(QStringLiteral(TARK_DISPLAYS_SHOT_DIR));
        const QString base = QStringLiteral(TARK_DISPLAYS_SHOT_DIR "/") + shotName;
        image.save(base + QStringLiteral(".png"));
        // Small windows are easier to judge enlarged.
        image.scaled(image.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation)
            .save(base + QStringLiteral("_x3.png"));
    }
#endif
    return image;
}

inline void ProcessPostedMessages() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
