// The concrete media probe. Besides what every probe answers it knows the
// file's primary stream (the first video stream, else the first audio
// stream) and where that stream starts, and holds the picture state of a
// decoding subclass: a decoder, a converter to 24-bit bitmaps and the
// position of the last picture, released when the file closes, and a frame
// buffer kept until the probe goes.
#pragma once

#include <cstdint>

#include "probe/CustomAVProbe.h"
#include "services/AVPtr.h"
#include "services/FrameToBitmap.h"

namespace kolmo {

// Where the last decoded picture sat; unknown after a load or a close.
struct TFramePosition {
    std::int64_t FrameNumber = -1;
    std::int64_t PTS = AV_NOPTS_VALUE;  // microseconds
};

class TAVProbe : public TCustomAVProbe {
public:
    TAVProbe();
    ~TAVProbe() override;

    void CloseFile() override;

    // The first video stream, else the first audio stream; -1 when neither
    // exists or no file is open.
    std::int32_t PrimaryStream() const { return primaryStream_; }
    // Where the primary stream starts, in microseconds; the container's start
    // without a primary stream; 0 when unknown.
    std::int64_t PrimaryStartTime() const { return primaryStartTime_; }
    const TFramePosition& FramePosition() const { return framePosition_; }

protected:
    void Refresh() override;

    // Picture state; CloseFile frees the decoder (under CodecLock), resets
    // the converter and forgets the position.
    AVCodecContextPtr decoder_;  // opened and freed under CodecLock
    AVFramePtr frame_;           // freed with the probe
    TFrameToBitmap toRGB_;
    TFramePosition framePosition_;

private:
    void releasePictureState();

    std::int32_t primaryStream_ = -1;
    std::int64_t primaryStartTime_ = 0;
};

}  // namespace kolmo
