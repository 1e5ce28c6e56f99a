/*
 * Hands frames to a viewer it does not own, after looking each one up in shared memory. Once the
 * viewer is destroyed its guarded pointer reads null, and showing or repainting does nothing.
 */
#include "controls/video_output.h"

#include <QImage>
#include <QSizeF>
#include <cstddef>

#include "controls/vrk_viewer.h"
#include "controls/x_shm_presenter.h"
#include "playback/shared_frame_memory.h"

bool CVideoOutput::WantsSharedFrames() {
    if (!CXShmPresenter::Ready()) {
        return false;
    }
    SharedFrameMemory::Enable();
    return true;
}

void CVideoOutput::ForgetFreedFrames() {
    if (CXShmPresenter* presenter = CXShmPresenter::Instance()) {
        presenter->Forget(SharedFrameMemory::TakeFreed());
    }
}

void CVideoOutput::SetViewer(CVrkViewer* viewer) {
    viewer_ = viewer;
}

CVrkViewer* CVideoOutput::Viewer() const {
    return viewer_.data();
}

QSize CVideoOutput::FrameSize() const {
    // Rounded as the viewer's paintEvent rounds it, so a frame of this size is drawn unscaled:
    // 640x360 at ratio 1.5 gives 960x540.
    return viewer_ ? (QSizeF(viewer_->size()) * viewer_->devicePixelRatioF()).toSize() : QSize();
}

void CVideoOutput::Show(const QImage& frame) {
    if (!viewer_) {
        return;
    }
    // Stays at its default when the frame is null or not found in shared memory.
    SharedFramePlace place;
    SharedFrameMemory::Piece piece;
    if (!frame.isNull() &&
        SharedFrameMemory::Find(frame.constBits(), static_cast<size_t>(frame.sizeInBytes()),
                                &piece)) {
        place = SharedFramePlace{piece.id, piece.fd, piece.offset};
    }
    viewer_->SetFrame(frame, place);
}

void CVideoOutput::Repaint() {
    if (viewer_) {
        viewer_->update();
    }
}
