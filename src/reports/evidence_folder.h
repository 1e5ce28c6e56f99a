#pragma once

#include <QString>
#include <QStringList>
#include <string>

// The files that go with a report, kept so that they can be shown unchanged later: copies of
// the recording's files and its trip as GPX in a folder of their own, and a SHA-256 manifest
// of every file of the report.

// `base` + "_evidence", or with "-2", "-3" ... added when that name is taken: an earlier
// report's evidence is never written over.
QString FreshEvidenceFolder(const QString& base);

// Makes `folder` (it must not exist yet) and fills it with copies of `front` and, when it is
// not empty, `rear`, under their own names, and `gpx` as "trip.gpx". False with one sentence
// in `error` at the first failure; what was written stays.
bool WriteEvidenceFolder(const QString& folder, const QString& front, const QString& rear,
                         const std::string& gpx, QString* error);

// The SHA-256 of the file as lower-case hex; empty when it cannot be read.
QString FileSha256(const QString& path);

// Writes the manifest at `manifestPath` in the form "sha256sum -c" checks: one line per file,
// its digest, two spaces and its path relative to `root`. `files` are files or folders; a
// folder stands for every file inside it (sorted). False with one sentence in `error` when a
// file cannot be read or the manifest cannot be written.
bool WriteSha256Manifest(const QString& manifestPath, const QString& root, const QStringList& files,
                         QString* error);
