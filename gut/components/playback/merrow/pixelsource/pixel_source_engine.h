#pragma once

#include "playback/merrow/pixelsource/pixel_axis.h"
#include "playback/merrow/pixelsource/pixel_effect.h"
#include "playback/merrow/pixelsource/pixel_media.h"
#include "playback/merrow/pixelsource/pixel_source_base.h"

#include "cloud/cloud_handles.h"
#include "system/os/ostime.h"

#include <QImage>
#include <QString>
#include <QTransform>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace pb {
class PSE_State;
}

namespace pb::PixelSource {

// The percentage of a byte as an actual value: 255 gives 100.
std::int32_t byteToPercent(int v);

// One pixel-source fixture's media as a moving colour field: the picture or
// the clip's frame due at the engine's frame time, turned, scaled, scrolled,
// tiled and keyed by the fixture's parameters. It runs on the output
// thread; only its media loads elsewhere, and are taken at a frame boundary.
class Engine final : public Base {
public:
    enum PLAY_MODE : std::int32_t {
        OnceForward = 3,
        OnceReverse = 4,
        LoopForward = 5,
        LoopReverse = 6,
        ScrubInframe = 19,
        ScrubOutframe = 20,
        Pause = 21,
        ForwardBounce = 28,
        ReverseBounce = 29
    };
    // The axes, in order.
    enum Axis {
        RotateX,
        RotateY,
        RotateZ,
        ScrollX,
        ScrollY,
        AxisCount
    };
    static constexpr std::int32_t NoMedia = 0x101;
    static constexpr std::int32_t LastFrame = 65536;

    // Publishes its own replicated state when the playback cloud runs.
    explicit Engine(std::uint32_t id);
    // Deletes its replicated state; its media go with it.
    ~Engine() override;
    Engine(Engine const&) = delete;
    Engine& operator=(Engine const&) = delete;

    std::uint32_t GetValue(float x, float y) override;
    void Refresh(std::vector<PlayParam>& params) override;
    // Takes new media, rebuilds the transform, publishes and, every 8th
    // frame, takes the reference node's timing.
    void Refresh() override;

    void changeMedia();
    void buildVideoFramePlaybackOrder();
    void reverseFrameOrder();
    void CalculateAnimationFrame();
    void doStartTime(int frame);
    bool readFrame(int index);
    int getFrameIndexFromDmx(int position) const;
    void onNewTransform();
    void applyTilingEffect(int& x, int& y) const;
    void applyWrap(int& x, int& y) const;
    std::uint32_t applyEffects(std::uint32_t colour) const;
    void publishState();
    void SyncWithCloud();
    // The media in place of those shown so far, as a finished load gives them.
    void ShowMedia(Media media);
    // A change of media asked for and not yet taken.
    bool MediaLoading() const { return m_pending != nullptr; }

    static std::uint8_t GetDMXFromPercent(double percent);
    static std::uint16_t getModValue(unsigned short unitId, int actVal);
    static void roundToNearestRefresh(Os::TimeMs& time);
    static QString stringFromEnum(std::int32_t mode);
    static QTransform rotateMatrix(QTransform const& t, int width, int height, int angle, Qt::Axis axis);
    static std::uint32_t GetComposite(std::uint32_t top, std::uint32_t bottom);
    static int getLayeredColor(int c1, int a1, int c2, int a2);
    static int getLayeredAlpha(int a1, int a2);
    static std::int32_t GetChannelValue(std::uint32_t colour, std::int32_t channel);

    std::uint32_t m_id;
    int m_frameIndex = -1;
    std::int32_t m_mediaFolder = NoMedia;
    std::int32_t m_mediaFile = NoMedia;
    std::int32_t m_cyan = 0;
    std::int32_t m_magenta = 0;
    std::int32_t m_yellow = 0;
    std::int32_t m_inFrame = 0;
    std::int32_t m_outFrame = LastFrame;
    std::int32_t m_playSpeed = 100;
    // The picture, the bytes, their buffer and, for a clip, its reader.
    Media m_media;
    std::int32_t m_playMode = LoopForward;
    bool m_fresh = true;
    QTransform m_transform;
    float m_intensity = 0;
    Os::TimeMs m_lastAnimation;
    std::int32_t m_syncedPauseFrame = 0;
    Os::TimeMs m_startTime;
    std::int32_t m_lastListPosition = -1;
    bool m_complete = false;
    std::vector<std::int32_t> m_frames;
    std::uint8_t m_brightness = 128;
    std::uint8_t m_contrast = 128;
    std::uint8_t m_gamma = 128;
    std::array<PixelAxis, AxisCount> m_axes{};
    std::array<PixelEffect, 3> m_effects{};
    cloud::HObject<pb::PSE_State> m_state;
    std::int32_t m_syncCount = 0;

private:
    // Shows a finished load.
    void TakeMedia();
    bool Syncing() const;
    Os::TimeMs Now() const;
    bool HasClip() const { return m_media.clip != nullptr; }
    // Decoded the clip frame's form once for every fetch.
    void SetPicture(QImage const& image);

    // The frame's transform as plain numbers, mapped as QTransform maps a
    // point, and what of the sampling the frame needs.
    void CacheTransform();
    // The axes' and effects' part of it, as the parameters last set them.
    void CacheFlags();
    void MapPoint(int x, int y, int& tx, int& ty) const;
    struct Sampling {
        double m11 = 1, m12 = 0, m13 = 0, m21 = 0, m22 = 1, m23 = 0, dx = 0, dy = 0, m33 = 1;
        QTransform::TransformationType type = QTransform::TxNone;
        bool visible = true;
        bool tiling = false;
        bool wraps = false;
        bool effects = false;
    } m_sampling;

    std::shared_ptr<MediaLoad> m_pending;
    // The picture's bits and size, read by every fetch.
    QRgb const* m_bits = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
};

} // namespace pb::PixelSource
