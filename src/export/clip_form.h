#pragma once

#include <memory>
#include <string>
#include <vector>

#include "export/clip_encode_pipeline.h"
#include "export/clip_exporter.h"
#include "export/frame_layout.h"
#include "export/piece_sources.h"

// What a clip looks like, chosen from its pieces' recordings and the options: the places of
// the cameras, the part of the picture the overlay goes over, and what it is encoded as.
struct ClipForm {
    FrameLayout frame;
    PictureRect overlayArea;
    ClipEncoding encoding;
};

// Chooses the form of a clip of `pieces` (each probed, at least one). The picture's size and
// rate are the shown camera's, the sound's those of the first recording with sound, and the
// encoders the installed ones. Empty when the clip can be made so; otherwise the sentence, with
// `form` filled as far as it was chosen.
std::string ChooseClipForm(const std::vector<std::unique_ptr<PieceSources>>& pieces,
                           const ExportOptions& options, ClipForm* form);
