/*
 * Table-driven checks of two text helpers behind the snapshot dialog, one turning a pipe-separated
 * filter list into Qt's form and one completing a chosen path.
 */
#include <gtest/gtest.h>

#include "reports/save_file_dialog.h"
#include "reports/snapshot.h"

namespace {

// Semicolons between patterns become spaces, and the closing bars may be absent; empty input and
// bars alone both give an empty filter.
TEST(SnapshotNames, FilterInQtForm) {
    struct Case {
        const char* skin;
        const char* qt;
    } cases[] = {
        {"JPEG pictures (*.jpg)|*.jpg|All files (*.*)|*.*||",
         "JPEG pictures (*.jpg);;All files (*.*)"},
        {"Pictures|*.jpg;*.jpeg||", "Pictures (*.jpg *.jpeg)"},
        {"JPEG|*.jpg", "JPEG (*.jpg)"},
        // A name without its pattern ends the list.
        {"JPEG|*.jpg|Other||", "JPEG (*.jpg)"},
        {"", ""},
        {"||", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QtFileFilter(QString::fromUtf8(c.skin)), QString::fromUtf8(c.qt)) << c.skin;
    }
}

// Only a dot in the last path component counts, so "/d.v/shot" still gains ".jpg"; "/d/shot."
// reuses its trailing dot.
TEST(SnapshotNames, DefaultExtensionOnlyWhenNoneWasTyped) {
    struct Case {
        const char* chosen;
        const char* path;
    } cases[] = {
        {"/d/shot", "/d/shot.jpg"},  {"/d/shot.png", "/d/shot.png"}, {"/d/shot.jpg", "/d/shot.jpg"},
        {"/d/shot.", "/d/shot.jpg"}, {"/d.v/shot", "/d.v/shot.jpg"}, {"/d/a.b.c", "/d/a.b.c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SnapshotPath(QString::fromUtf8(c.chosen), QStringLiteral("jpg")),
                  QString::fromUtf8(c.path))
            << c.chosen;
    }
}

}  // namespace
