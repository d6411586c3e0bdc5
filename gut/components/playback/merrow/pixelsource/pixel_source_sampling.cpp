// The engine's geometry and colour sampling: the transform built once a
// frame, the per-fixture fetch, and the colour arithmetic of the playels.

#include "playback/merrow/pixelsource/pixel_source_engine.h"

#include "playback/merrow/pixelsource/pixel_source_log.h"

#include "playback/merrow/refresh_period.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace pb::PixelSource {

namespace {

// Stands in for a scale of 0; inverted, it is a finite factor of 20000.
constexpr double MinScale = 0.00005;

// Moves a phase on by one frame, with value in whole ranges per minute and period in milliseconds.
// At value 10, period 25 and range 360 the step is 10 × 25 / 60000 × 360 = 1.5 degrees. The
// conversion to double comes first, so the product neither overflows nor loses its fraction. One
// range at most is taken off or added, so a phase of exactly the range stays as it is.
double Advance(double phase, std::int32_t value, std::uint32_t period, double range)
{
    phase += static_cast<double>(value) * period / 60000 * range;
    if (phase > range)
        phase -= range;
    else if (phase < -range)
        phase += range;
    return phase;
}

// A wrap that also holds a scroll of more than a whole picture inside it.
int Wrapped(int v, int size)
{
    if (v >= size)
        v -= size;
    else if (v < 0)
        v += size;
    // Reached only when one step was not enough: with size 100, 250 becomes 150 above and 50 here,
    // and -250 becomes -150, then -50, then 50.
    if (v < 0 || v >= size) {
        v %= size;
        if (v < 0)
            v += size;
    }
    return v;
}

int Clamped(int v)
{
    return std::clamp(v, 0, 255);
}

} // namespace

// Turns about the picture's centre instead of its top left corner. QTransform applies the latest
// call to a point first, so the calls read backwards: centre to origin, turn, and back. Turns
// about X or Y bring in perspective, which MapPoint leaves to Qt.
QTransform Engine::rotateMatrix(QTransform const& t, int width, int height, int angle, Qt::Axis axis)
{
    QTransform turned = t;
    turned.translate(width * 0.5, height * 0.5);
    turned.rotate(angle, axis);
    turned.translate(-width * 0.5, -height * 0.5);
    return turned;
}

// Builds the matrix that takes an output point to the picture point to sample. It starts from the
// identity every time; only the axes' m_position carries motion from one frame to the next. Every
// way out goes through CacheTransform, since GetValue reads the cached copy and its flags.
void Engine::onNewTransform()
{
    m_transform.reset();
    if (m_media.picture.isNull()) {
        CacheTransform();
        return;
    }
    bool tiling = false;
    for (PixelEffect const& effect : m_effects)
        tiling = tiling || effect.m_mode == PixelEffect::Tiling;
    if (!tiling && std::none_of(m_axes.begin(), m_axes.end(), [](PixelAxis const& a) { return a.needsTransform(); })) {
        CacheTransform();
        return;
    }

    int const w = m_width, h = m_height;
    std::uint32_t const period = g_refreshPeriodms.load(std::memory_order_relaxed);
    bool caughtUp = false;
    // Syncs at most once a build, before the first running axis advances, and not at all when
    // nothing runs.
    auto catchUp = [&] {
        if (caughtUp)
            return;
        caughtUp = true;
        if (Syncing())
            SyncWithCloud();
    };
    static constexpr Qt::Axis rotationAxes[] = {Qt::XAxis, Qt::YAxis, Qt::ZAxis};
    // The loop also indexes rotationAxes, so RotateX, RotateY and RotateZ must be 0, 1 and 2.
    for (int i = RotateX; i <= RotateZ; ++i) {
        PixelAxis& axis = m_axes[static_cast<std::size_t>(i)];
        // On a stopped axis m_value is the angle itself; on a running one it is the speed, and the
        // angle is the position cut to whole degrees.
        int angle = axis.m_value;
        if (axis.m_running) {
            catchUp();
            axis.m_position = Advance(axis.m_position, axis.m_value, period, 360);
            angle = static_cast<int>(axis.m_position);
        }
        m_transform = rotateMatrix(m_transform, w, h, angle, rotationAxes[i]);
    }
    // The sign of a scale is dropped here, so a negative one does not mirror the picture.
    double sx = std::fabs(m_axes[RotateX].m_scale), sy = std::fabs(m_axes[RotateY].m_scale);
    // Never 0, so that the transform can be inverted.
    if (sx == 0)
        sx = MinScale;
    if (sy == 0)
        sy = MinScale;
    m_transform.translate(w * 0.5, h * 0.5);
    m_transform.scale(sx, sy);
    m_transform.translate(-w * 0.5, -h * 0.5);
    for (PixelEffect const& effect : m_effects) {
        if (effect.m_mode != PixelEffect::Tiling)
            continue;
        // Runs from 1 at m_value3 = 0 down to 0.5 at 255, so it never reaches 0 and the matrix
        // stays invertible. Several tiling effects multiply.
        double const z = (510.0 - effect.m_value3) / 510.0;
        m_transform.translate(w * 0.5, h * 0.5);
        m_transform.scale(z, z);
        m_transform.translate(-w * 0.5, -h * 0.5);
    }
    // So far the matrix places the picture on the output; sampling needs the opposite direction. A
    // picture turned edge-on has no inverse and Qt then returns the identity, so it is the visible
    // flag that keeps it from showing unturned.
    m_transform = m_transform.inverted();
    // Coming after the inversion, this acts on the output point first. Offsets are percentages of
    // the picture: with width 400 and offset 25, output x 300 samples from 200, so the picture
    // moves right by 100. The y term has the other sign, so a positive offset moves it up.
    m_transform.translate(-(w * m_axes[RotateX].m_offset / 100), h * m_axes[RotateY].m_offset / 100);
    // Scrolling is not part of the matrix: only the phase advances here, in percent of the
    // picture, and applyWrap uses it for each sample.
    for (int i = ScrollX; i <= ScrollY; ++i) {
        PixelAxis& axis = m_axes[static_cast<std::size_t>(i)];
        if (!axis.needsTransform() || !axis.m_running)
            continue;
        catchUp();
        axis.m_position = Advance(axis.m_position, axis.m_value, period, 100);
    }
    CacheTransform();
}

void Engine::CacheTransform()
{
    Sampling& s = m_sampling;
    QTransform const& t = m_transform;
    s.m11 = t.m11();
    s.m12 = t.m12();
    s.m13 = t.m13();
    s.m21 = t.m21();
    s.m22 = t.m22();
    s.m23 = t.m23();
    s.dx = t.dx();
    s.dy = t.dy();
    s.m33 = t.m33();
    s.type = t.type();
    CacheFlags();
}

// Works out once what would otherwise be tested for every sample.
void Engine::CacheFlags()
{
    Sampling& s = m_sampling;
    // The Z axis is not asked, as a quarter turn in the picture's own plane still shows it whole.
    s.visible = m_axes[RotateX].visible() && m_axes[RotateY].visible();
    s.tiling = std::any_of(m_effects.begin(), m_effects.end(),
                           [](PixelEffect const& e) { return e.m_mode == PixelEffect::Tiling; });
    s.wraps = m_axes[ScrollX].needsTransform() || m_axes[ScrollY].needsTransform();
    // 128 is the neutral setting of all three adjustments. The range test below relies on the key
    // modes being numbered without a gap.
    s.effects = m_brightness != 128 || m_contrast != 128 || m_gamma != 128 ||
                std::any_of(m_effects.begin(), m_effects.end(), [](PixelEffect const& e) {
                    return e.m_mode >= PixelEffect::BlackKey && e.m_mode <= PixelEffect::ColourKey;
                });
}

void Engine::MapPoint(int x, int y, int& tx, int& ty) const
{
    Sampling const& s = m_sampling;
    double const fx = x, fy = y;
    double nx, ny;
    // Each type computes only the terms that can differ from the identity; a pure scale, for one,
    // has m12 and m21 at 0.
    switch (s.type) {
    case QTransform::TxNone:
        tx = x;
        ty = y;
        return;
    case QTransform::TxTranslate:
        nx = fx + s.dx;
        ny = fy + s.dy;
        break;
    case QTransform::TxScale:
        nx = s.m11 * fx + s.dx;
        ny = s.m22 * fy + s.dy;
        break;
    case QTransform::TxRotate:
    case QTransform::TxShear:
        nx = s.m11 * fx + s.m21 * fy + s.dx;
        ny = s.m12 * fx + s.m22 * fy + s.dy;
        break;
    default:
        // A perspective: Qt's own mapping, with its near clip.
        m_transform.map(x, y, &tx, &ty);
        return;
    }
    tx = qRound(nx);
    ty = qRound(ny);
}

void Engine::applyTilingEffect(int& x, int& y) const
{
    // Each effect folds the point that the one before it left, so their order matters.
    for (PixelEffect const& effect : m_effects)
        effect.tileXY(m_width, m_height, x, y);
}

void Engine::applyWrap(int& x, int& y) const
{
    auto wrap = [](PixelAxis const& axis, int& v, int size) {
        if (!axis.needsTransform())
            return;
        double const s = axis.m_running ? axis.m_position : axis.m_value;
        if (s == 0)
            return;
        // The scroll is a percentage, subtracted from the sampling point: at 25 on a width of 400,
        // x 50 becomes -50 and wraps to 350, which moves the picture right. Wrapped divides by
        // size, which GetValue's bounds check has already shown to be above 0.
        v = Wrapped(v + static_cast<int>(static_cast<float>(s) / -100 * size), size);
    };
    wrap(m_axes[ScrollX], x, m_width);
    wrap(m_axes[ScrollY], y, m_height);
}

std::uint32_t Engine::applyEffects(std::uint32_t colour) const
{
    // The adjustment comes before the keys, so a key compares against the adjusted colour.
    colour = PixelEffect::applyPictureAdjust(colour, m_brightness, m_contrast, m_gamma);
    for (PixelEffect const& effect : m_effects)
        colour = effect.applyEffect(colour);
    return colour;
}

std::uint32_t Engine::GetValue(float x, float y)
{
    m_fresh = false;
    QRgb colour = 0;
    if (!m_media.picture.isNull()) {
        if (HasClip())
            CalculateAnimationFrame();
        int const w = m_width, h = m_height;
        // x and y are percentages of the picture: 50 on a width of 400 is pixel 200, while 100
        // gives 400, one past the last column.
        int px = static_cast<int>(w * x / 100), py = static_cast<int>(h * y / 100);
        // Folded into a tile before mapping, so that the transform applies within every tile.
        if (m_sampling.tiling)
            applyTilingEffect(px, py);
        int tx = 0, ty = 0;
        MapPoint(px, py, tx, ty);
        // Tested before the wrap, so that a scroll repeats the picture only inside its own area
        // and the rest stays transparent.
        if (tx >= 0 && tx < w && ty >= 0 && ty < h && m_sampling.visible) {
            if (m_sampling.wraps)
                applyWrap(tx, ty);
            // m_stride counts elements of m_bits, and the product is widened first so that it
            // cannot overflow an int.
            colour = m_bits[static_cast<std::ptrdiff_t>(ty) * m_stride + tx];
            if (m_sampling.effects)
                colour = applyEffects(colour);
            if (m_cyan != 0 || m_magenta != 0 || m_yellow != 0) {
                // fromRgba keeps the alpha, which QColor's constructor from a QRgb would ignore.
                QColor c = QColor::fromRgba(colour);
                int cc = 0, mm = 0, yy = 0, kk = 0, aa = 0;
                c.getCmyk(&cc, &mm, &yy, &kk, &aa);
                // Moves cyan towards full by a percentage of what is left: 55 at 50 % becomes 55 +
                // 200 × 50 / 100 = 155. Magenta and yellow do the same, and black is kept.
                if (m_cyan != 0)
                    cc = Clamped(cc + (255 - cc) * m_cyan / 100);
                if (m_magenta != 0)
                    mm = Clamped(mm + (255 - mm) * m_magenta / 100);
                if (m_yellow != 0)
                    yy = Clamped(yy + (255 - yy) * m_yellow / 100);
                c.setCmyk(cc, mm, yy, kk, aa);
                colour = c.rgba();
            }
        }
    }
    // Held to a byte: an intensity above 100 % gives full alpha.
    double const alpha = std::trunc(qAlpha(colour) * static_cast<double>(m_intensity));
    int const a = alpha > 255 ? 255 : alpha < 0 ? 0 : static_cast<int>(alpha);
    // Intensity goes into the alpha alone; red, green and blue are not multiplied by it.
    return (colour & 0x00FFFFFF) | (static_cast<std::uint32_t>(a) << 24);
}

// Weights the top by its alpha and the bottom by its own alpha and what the top lets through. With
// c1 100 at alpha 51 over c2 200 at 255, that is 100 × 0.2 + 200 × 0.8 = 180. The result is
// already weighted by alpha, unlike the inputs.
int Engine::getLayeredColor(int c1, int a1, int c2, int a2)
{
    float const f1 = a1 / 255.0f;
    auto const value = static_cast<float>(c1 * f1 + c2 * (a2 / 255.0f) * (1 - f1));
    if (!(value > 0))
        return 0;
    return value >= 255 ? 255 : static_cast<int>(value);
}

int Engine::getLayeredAlpha(int a1, int a2)
{
    float const f1 = a1 / 255.0f;
    // Two layers of alpha 51 give 0.2 + 0.2 × 0.8 = 0.36, which is 91.8 and truncates to 91.
    auto const value = static_cast<float>(f1 + a2 / 255.0f * (1 - f1)) * 255;
    if (!(value > 0))
        return 0;
    return value >= 255 ? 255 : static_cast<int>(value);
}

std::uint32_t Engine::GetComposite(std::uint32_t top, std::uint32_t bottom)
{
    int const a1 = qAlpha(top), a2 = qAlpha(bottom);
    return qRgba(getLayeredColor(qRed(top), a1, qRed(bottom), a2), getLayeredColor(qGreen(top), a1, qGreen(bottom), a2),
                 getLayeredColor(qBlue(top), a1, qBlue(bottom), a2), getLayeredAlpha(a1, a2));
}

std::int32_t Engine::GetChannelValue(std::uint32_t colour, std::int32_t channel)
{
    QColor const c(qRed(colour), qGreen(colour), qBlue(colour), qAlpha(colour));
    // Qt reports a hue of -1 for greys, which the clamp turns into 0.
    auto hue = [](int degrees) { return std::clamp(degrees, 0, 359) * 16384; };
    switch (channel) {
    case 1:
        return hue(c.hsvHue());
    case 2:
        return byteToPercent(c.hsvSaturation());
    case 3:
        return byteToPercent(c.value());
    case 4:
        return hue(c.hslHue());
    case 5:
        return byteToPercent(c.hslSaturation());
    case 6:
        return byteToPercent(c.lightness());
    case 7:
        return byteToPercent(c.cyan());
    case 8:
        return byteToPercent(c.magenta());
    case 9:
        return byteToPercent(c.yellow());
    case 10:
        return byteToPercent(c.black());
    case 11:
        return byteToPercent(255 - c.black());
    case 12:
        return byteToPercent(c.red());
    case 13:
        return byteToPercent(c.green());
    case 14:
        return byteToPercent(c.blue());
    case 15:
        return byteToPercent(c.alpha());
    default:
        // The 0 returned here is also a valid channel value, so only the log tells the two apart.
        OS_LOG(EngineLogContext(), Os::Log::Error, "Channel " << channel << " is not supported");
        return 0;
    }
}

} // namespace pb::PixelSource
