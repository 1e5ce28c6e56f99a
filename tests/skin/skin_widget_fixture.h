#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QBitmap>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "bmp_fixture.h"
#include "common/widget_test_support.h"
#include "platform/message_box.h"
#include "skin/bitmap_dialog.h"
#include "skin/skin_resources.h"

// Each test runs in a fresh skin folder (the current directory) and answers message boxes
// through the seam, recording what they would have shown.
class SkinWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        previousDir_ = QDir::currentPath();
        QDir::setCurrent(folder_.path());
        previousHandler_ = SetMessageBoxHandler([this](const MessageBoxRequest& request) {
            boxes_.push_back(request);
            return boxAnswer_;
        });
    }
    void TearDown() override {
        SetMessageBoxHandler(previousHandler_);
        QDir::setCurrent(previousDir_);
    }

    QString Folder() const { return folder_.path(); }
    std::string PathOf(const QString& name) const {
        return QDir(folder_.path()).filePath(name).toStdString();
    }
    void Picture(const QString& name, const BmpSpec& spec) {
        ASSERT_TRUE(WriteBmp(PathOf(name), spec));
    }
    static void AddDescription(const QString& name, const QString& text) {
        const std::u16string wide = text.toStdU16String();
        std::vector<char16_t> buffer(wide.begin(), wide.end());
        buffer.push_back(0);
        CSkinResources::Instance().AddDescription(name.toStdU16String(), std::move(buffer));
    }

    // What the window shows, with the parts its shape cuts away transparent; saved to the
    // build tree for a look.
    static QImage Shot(QWidget& window, const QString& name) {
        QImage image = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        if (auto* dialog = qobject_cast<CBitmapDialog*>(&window)) {
            dialog->WindowRegion();  // a window not shown yet has its shape cut now
        }
        if (!window.mask().isEmpty()) {
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (!window.mask().contains(QPoint(x, y))) {
                        image.setPixel(x, y, 0);
                    }
                }
            }
        }
        QDir().mkpath(QStringLiteral(TARK_SKIN_SHOT_DIR));
        image.save(QStringLiteral(TARK_SKIN_SHOT_DIR "/") + name + QStringLiteral(".png"));
        return image;
    }

    std::vector<MessageBoxRequest> boxes_;
    int boxAnswer_ = IDOK;

private:
    QTemporaryDir folder_;
    QString previousDir_;
    MessageBoxHandler previousHandler_;
};
