#pragma once

#include <string>

// The hidden file a clip is written under, beside its target, until it is complete: so a
// failed, cancelled or killed export leaves nothing under the chosen name. Named "." + name +
// "." + 8 hex digits + ".part", with the muxer's index scratch (".part.mdat") beside it; both
// are removed when the holder goes, unless the clip was placed under its name.
class ClipScratchFile {
public:
    ClipScratchFile() = default;
    ~ClipScratchFile() { Remove(); }
    ClipScratchFile(const ClipScratchFile&) = delete;
    ClipScratchFile& operator=(const ClipScratchFile&) = delete;

    // Creates the file beside `target`, after removing what killed exports left in that folder.
    // Empty when it was made; otherwise the sentence.
    std::string Create(const std::string& target);
    const std::string& Path() const { return path_; }
    const std::string& IndexPath() const { return indexPath_; }
    // Puts what was written on the disk, so a crash after the rename cannot leave a cut file.
    void Sync() const;
    // Gives the file the name `target`, replacing a file there only with `overwrite`. Empty when
    // it was placed; otherwise the sentence (and the scratch file stays until the holder goes).
    std::string PlaceAs(const std::string& target, bool overwrite);
    void Remove();

private:
    std::string path_;  // empty once placed
    std::string indexPath_;
};
