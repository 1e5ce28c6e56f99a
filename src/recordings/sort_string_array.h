#pragma once

#include <QString>
#include <QStringList>

// The recordings of a list: full paths, sorted by file name.
class CSortStringArray : public QStringList {
public:
    using QStringList::QStringList;

    // Ascending by the part after the last "/", ignoring case; equal names keep their order.
    void Sort();
};
