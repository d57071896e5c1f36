/*
 * Turns finished measurements of impulse responses into chart pictures with cairo. Each public
 * Draw function first works out the spans of its axes from the measures, then hands Paint a lambda
 * that draws the panels. Paint alone owns the surface, the context and the writing to the
 * descriptor. Panels return no errors: a failure stays in the cairo context's status, which Paint
 * reads once they are done. In a list of bands, index 0 is the broadband one and must exist; band
 * b after it takes colour b - 1 in the charts that show bands.
 */
#include "IrPlot.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <unistd.h>

#include <cerrno>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <tuple>

#include "ChartFrame.h"
#include "Spectrogram.h"

namespace qvir {

namespace {

// Both the bottom of the level charts and the threshold that ends their time axes, so lowering it
// also makes the pictures span more time.
constexpr double kFloorOfPlotsDb = -100.0;
// The envelope's title spells this out as "1 ms", so the two must change together.
constexpr double kEnvelopeWindowSeconds = 0.001;
// A log axis cannot start at 0, so the spectrogram starts here; half the sample rate must lie
// above it.
constexpr double kLowestShownHz = 50.0;
// Sets both the spectrogram's colours and the scale beside it: 0 dB is the brightest, -100 dB the
// darkest.
constexpr double kSpectrumRangeDb = 100.0;
constexpr Colour kBroadband{0.1, 0.1, 0.1};
constexpr Colour kWhite{1.0, 1.0, 1.0};  // a legend line that explains, with no curve of its own
// One colour per octave band, 125 Hz to 8 kHz, told apart at a glance.
constexpr std::array<Colour, 7> kBandColours = {{{0.12, 0.47, 0.71},
                                                 {1.00, 0.50, 0.05},
                                                 {0.17, 0.63, 0.17},
                                                 {0.84, 0.15, 0.16},
                                                 {0.58, 0.40, 0.74},
                                                 {0.55, 0.34, 0.29},
                                                 {0.89, 0.47, 0.76}}};
// A stereo response's left and right broadband curves, apart from the bands' colours.
constexpr std::array<Colour, 2> kChannelColours = {{{0.0, 0.0, 0.55}, {0.55, 0.0, 0.0}}};

// FitSeconds decides whether a fit counts, as it does for the drawn T30 lines, so a legend that
// says "n/a" goes with a chart without that line.
std::string SecondsText(const std::optional<DecayFit>& fit) {
    const auto seconds = FitSeconds(fit);
    return seconds ? ShortNumber(*seconds) + " s" : "n/a";
}

// Cairo's stream callback, for PNG and SVG alike; `closure` points to the descriptor. One write
// may take only part of the data: of 8192 bytes with 5000 taken, the next round sends the
// remaining 3192.
cairo_status_t WriteToDescriptor(void* closure, const unsigned char* data, unsigned int length) {
    const int fd = *static_cast<const int*>(closure);
    while (length > 0) {
        const ssize_t written = write(fd, data, length);
        // A signal came before any byte was written; that is no failure, so the same bytes are
        // tried again.
        if (written < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as an error too, as the loop would otherwise never move on.
        if (written <= 0) return CAIRO_STATUS_WRITE_ERROR;
        data += written;
        length -= static_cast<unsigned int>(written);
    }
    return CAIRO_STATUS_SUCCESS;
}

// Paints on a cairo surface of the target's kind and writes it out.
bool Paint(const PictureTarget& target, const std::function<void(cairo_t*)>& draw,
           std::string& error) {
    // The callback receives this variable's address, and an SVG surface keeps it until it is
    // finished, so it must outlive the surface.
    int fd = target.fd;
    cairo_surface_t* surface =
        target.format == PictureFormat::Png
            ? cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPictureWidth, kPictureHeight)
            : cairo_svg_surface_create_for_stream(WriteToDescriptor, &fd, kPictureWidth,
                                                  kPictureHeight);
    cairo_t* cr = cairo_create(surface);
    // A new ARGB32 image is transparent; without this white ground a PNG would show the viewer's
    // background through the charts.
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    cairo_paint(cr);
    draw(cr);
    // A cairo context keeps its first error and ignores later drawing, so this one check covers
    // the whole of `draw`. It has to be read before the context is destroyed.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    // A PNG is written here in one go, and only if the drawing succeeded; an SVG goes out through
    // its own surface, at the latest when that is finished.
    if (status == CAIRO_STATUS_SUCCESS && target.format == PictureFormat::Png) {
        status = cairo_surface_write_to_png_stream(surface, WriteToDescriptor, &fd);
    }
    // Finishing sends the rest of an SVG to the descriptor, so a failed write may show only in the
    // surface's status afterwards. An error found earlier is kept.
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    // With no cairo object left, hand back the fonts cairo and fontconfig keep for the next
    // picture, which leak checkers would otherwise report at exit; the next picture loads
    // them again.
    cairo_debug_reset_static_data();
    // Comes after cairo's reset, as cairo's cached fonts may still hold fontconfig objects. Both
    // calls act on the whole process, so no other thread may be using either library meanwhile.
    FcFini();
    if (status != CAIRO_STATUS_SUCCESS) error = cairo_status_to_string(status);
    return status == CAIRO_STATUS_SUCCESS;
}

// Dark to bright through blue, red and yellow: louder reads brighter.
Colour HeatColour(double f) {
    constexpr std::array<Colour, 5> stops = {{{0.0, 0.0, 0.02},
                                              {0.25, 0.04, 0.45},
                                              {0.75, 0.15, 0.35},
                                              {0.98, 0.55, 0.05},
                                              {0.99, 0.99, 0.75}}};
    // Spreads 0..1 over the four gaps between the five stops. For 0.6 this gives 2.4, so i = 2 and
    // t = 0.4: red is 0.75 + 0.4 * 0.23 = 0.842.
    f = std::clamp(f, 0.0, 1.0) * static_cast<double>(stops.size() - 1);
    // At f = 1 the position is 4, which has no next stop; held to 3, it gives t = 1 and so exactly
    // the last colour.
    const size_t i = std::min(static_cast<size_t>(f), stops.size() - 2);
    const double t = f - static_cast<double>(i);
    return {stops[i].r + t * (stops[i + 1].r - stops[i].r),
            stops[i].g + t * (stops[i + 1].g - stops[i].g),
            stops[i].b + t * (stops[i + 1].b - stops[i].b)};
}

// The picture's titles say what they are of: "", or ", both channels".
std::string OfChannels(const Channels& response) {
    return response.size() == 2 ? ", both channels" : "";
}

// Shows the energy of all channels per short window, relative to the loudest window, with the
// noise floor and the integration cut as dashed lines.
void DrawEnvelope(cairo_t* cr, const PlotArea& area, const Channels& response, double rate,
                  double seconds, const DecayMeasures& broadband) {
    // 48 samples at 48000 Hz. The lower limit of 1 matters below 1000 Hz, where the product would
    // truncate to an empty window.
    const size_t window = std::max<size_t>(1, static_cast<size_t>(kEnvelopeWindowSeconds * rate));
    std::vector<double> level = EnvelopeDb(EnergyOf(response), window);
    // An empty envelope has no largest element to read, so its peak is taken as 0.
    const double peak = level.empty() ? 0.0 : *std::max_element(level.begin(), level.end());
    std::vector<double> times;
    for (size_t i = 0; i < level.size(); ++i) {
        // Moves the loudest window to 0 dB, the top of the chart: with a peak of -3 dB, a window
        // at -12 dB is drawn at -9 dB.
        level[i] -= peak;
        // Places each value at its window's centre: window 10 of 48 samples at 48000 Hz lies at
        // 10.5 * 48 / 48000 = 0.0105 s.
        times.push_back((static_cast<double>(i) + 0.5) * static_cast<double>(window) / rate);
    }
    const Axis x = area.X(0.0, seconds);
    const Axis y = area.Y(kFloorOfPlotsDb, 0.0);
    DrawAxes(cr, area, x, y, "Envelope (1 ms windows" + OfChannels(response) + ")", "time (s)",
             "level (dB)");
    DrawCurve(cr, area, x, y, times, level, kBandColours[0], 1.2);
    std::vector<LegendEntry> legend = {{"envelope", kBandColours[0]}};
    // A response without a noise floor gets neither the line nor its legend entry.
    if (broadband.noiseFloorDb) {
        DrawCurve(cr, area, x, y, {0.0, seconds},
                  {*broadband.noiseFloorDb, *broadband.noiseFloorDb}, kBandColours[3], 1.5, true);
        legend.push_back(
            {"noise floor " + ShortNumber(*broadband.noiseFloorDb) + " dB", kBandColours[3], true});
    }
    // ResponsePictureSeconds keeps the axis 2% beyond this time, unless the response itself ends
    // sooner, so the line falls inside the frame.
    const double cut = broadband.truncationSeconds;
    DrawCurve(cr, area, x, y, {cut, cut}, {kFloorOfPlotsDb, 0.0}, kBandColours[2], 1.5, true);
    legend.push_back({"integration cut at " + ShortNumber(cut) + " s", kBandColours[2], true});
    DrawLegend(cr, area, legend);
}

// One time for each value of the decay curve, so the two lists pair by index. With the onset at
// 0.02 s and a step of 0.001 s, value 30 lies at 0.05 s.
std::vector<double> CurveTimes(const DecayMeasures& m) {
    std::vector<double> times;
    for (size_t i = 0; i < m.curveDb.size(); ++i) {
        times.push_back(m.onsetSeconds + static_cast<double>(i) * m.curveStepSeconds);
    }
    return times;
}

// The fitted T30 line from the onset down to -60 dB; for the broadband curve also a mark at
// the T30 itself, counted from the onset.
void DrawT30Fit(cairo_t* cr, const PlotArea& area, const Axis& x, const Axis& y,
                const DecayMeasures& m, Colour colour, bool marked) {
    // Everything below reads the fit directly, so this relies on FitSeconds giving nothing for an
    // absent one.
    if (!FitSeconds(m.t30)) return;
    const DecayFit& f = *m.t30;
    const double start = m.onsetSeconds;
    // Solves intercept + slope * t = -60 for t, counted from the onset. An intercept of -1 dB and
    // a slope of -30 dB/s give 59 / 30 = 1.97 s.
    const double end = start + (-60.0 - f.interceptDb) / f.slopeDbPerSecond;
    DrawCurve(cr, area, x, y, {start, end}, {f.interceptDb, -60.0}, colour, marked ? 1.8 : 1.0,
              true);
    // Counts the decay time from the onset, whereas the line's end also depends on the intercept,
    // so the mark and that end need not coincide.
    const double at = start + f.seconds;
    // A time beyond the right edge gets no mark, as its label would land outside the chart.
    if (!marked || at > x.max) return;
    DrawCurve(cr, area, x, y, {at, at}, {y.min, y.max}, colour, 1.0, true);
    // Keeps the label's colour and font from carrying over to whatever is drawn next.
    cairo_save(cr);
    cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
    SetFont(cr, 13.0, true);
    DrawText(cr, x.Pixel(at) - 6.0, area.top + area.height - 8.0,
             "T30 = " + ShortNumber(f.seconds) + " s", 1.0, 1.0);
    cairo_restore(cr);
}

void DrawDecayCurves(cairo_t* cr, const PlotArea& area, const ResponseMeasures& measures,
                     double seconds) {
    const std::vector<BandAnalysis>& bands = measures.bands;
    const Axis x = area.X(0.0, seconds);
    const Axis y = area.Y(kFloorOfPlotsDb, 0.0);
    // A mono response has no separate channel entries; its curves are in `bands` alone.
    const bool stereo = !measures.channels.empty();
    DrawAxes(cr, area, x, y,
             stereo ? "Decay curves (Schroeder, both channels' energy) and T30 fits"
                    : "Decay curves (Schroeder) and T30 fits",
             "time (s)", "energy left (dB)");
    std::vector<LegendEntry> legend;
    // The channels' curves go first, so the bands and the combined broadband curve are drawn over
    // them.
    for (size_t c = 0; c < measures.channels.size(); ++c) {
        const DecayMeasures& m = measures.channels[c].bands.front().measures;
        const Colour colour = kChannelColours[c % kChannelColours.size()];
        DrawCurve(cr, area, x, y, CurveTimes(m), m.curveDb, colour, 1.6, true);
        legend.push_back({measures.channels[c].name + " broadband: T30 " + SecondsText(m.t30) +
                              ", EDT " + SecondsText(m.edt),
                          colour, true});
    }
    // Counts down without an unsigned index passing below 0: eight bands run from 7 to 0.
    // Broadband, at 0, is drawn last and stays on top.
    for (size_t b = bands.size(); b-- > 0;) {
        const bool broadband = b == 0;
        // Band 0 is dealt with before the subtraction, which would wrap for it. Band 1 takes
        // colour 0, and the modulo makes band 8 take colour 0 again.
        const Colour colour = broadband ? kBroadband : kBandColours[(b - 1) % kBandColours.size()];
        const DecayMeasures& m = bands[b].measures;
        DrawCurve(cr, area, x, y, CurveTimes(m), m.curveDb, colour, broadband ? 2.4 : 1.2);
        DrawT30Fit(cr, area, x, y, m, colour, broadband);
    }
    for (size_t b = 0; b < bands.size(); ++b) {
        const Colour colour = b == 0 ? kBroadband : kBandColours[(b - 1) % kBandColours.size()];
        // Inserting at b puts the bands in rising order ahead of the channel entries already
        // there: with eight bands and two channels, bands fill places 0 to 7 and channels 8 and 9.
        legend.insert(legend.begin() + static_cast<std::ptrdiff_t>(b),
                      {bands[b].label + (stereo && b == 0 ? " (both)" : "") + ": T30 " +
                           SecondsText(bands[b].measures.t30) + ", EDT " +
                           SecondsText(bands[b].measures.edt),
                       colour});
    }
    legend.push_back({"T30 fits, extended to -60 dB", kBroadband, true});
    DrawLegend(cr, area, legend);
}

// Builds the spectrogram as an image with one pixel per unit of the plot area, paints it unscaled,
// then draws the axes and the colour scale.
void DrawSpectrogram(cairo_t* cr, const PlotArea& area, const Channels& response, double rate,
                     double seconds) {
    const int width = static_cast<int>(area.width);
    const int height = static_cast<int>(area.height);
    // The channels' mean, so a stereo response shows as one picture.
    std::vector<double> mono(response.front().size(), 0.0);
    for (const auto& channel : response) {
        // The first channel's length sets the loop, so every other channel must be at least as
        // long. Samples of 0.4 and 0.2 in two channels become 0.3.
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] += channel[i] / static_cast<double>(response.size());
    }
    // Asks for one column of spectrum per pixel column; the loop below indexes the result by pixel
    // and relies on having that many.
    const Spectrogram s = ComputeSpectrogram(mono, rate, seconds, static_cast<size_t>(width));
    // The logarithmic axis has to match the row formula below, or the tick labels would not name
    // the frequencies painted beside them.
    const Axis frequency = area.Y(kLowestShownHz, rate / 2.0, true);

    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    // Cairo asks for a flush before its pixels are touched directly, and for
    // cairo_surface_mark_dirty afterwards.
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    // Setting the failed surface as the source puts its error into the context, which makes Paint
    // return false with the reason.
    if (data == nullptr) {  // out of memory: the picture's status reports it
        cairo_set_source_surface(cr, image, 0.0, 0.0);
        cairo_surface_destroy(image);
        return;
    }
    const int stride = cairo_image_surface_get_stride(image);
    // Each row is sampled at its centre. At 48000 Hz and 270 rows, row 0 stands for about 23727 Hz
    // and row 269 for about 50.6 Hz.
    for (int row = 0; row < height; ++row) {
        // Row 0 is the top, the highest frequency; log spacing gives each octave equal room.
        const double hz =
            kLowestShownHz *
            std::pow(rate / 2.0 / kLowestShownHz, 1.0 - (row + 0.5) / static_cast<double>(height));
        // Takes the nearest bin: with bins 10 Hz apart, 1234 Hz reads bin 123. The limit keeps
        // rounding at the top from going past the last bin.
        const size_t bin = std::min(s.bins - 1, static_cast<size_t>(std::lround(hz / s.binHz)));
        // The stride is in bytes and may exceed four per pixel, so a row's start is computed in
        // bytes before the cast.
        auto* pixels = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(row) * stride);
        for (int column = 0; column < width; ++column) {
            const double db = s.powerDb[static_cast<size_t>(column)][bin];
            // -40 dB becomes 0.6. Levels outside the range are clamped by HeatColour, so they take
            // its end colours.
            const Colour c = HeatColour(1.0 + db / kSpectrumRangeDb);
            // RGB24 holds a pixel in one native 32-bit word, with red in bits 16 to 23, green in 8
            // to 15 and blue lowest. The brightest stop becomes 252, 252, 191.
            pixels[column] = (static_cast<uint32_t>(c.r * 255.0) << 16) |
                             (static_cast<uint32_t>(c.g * 255.0) << 8) |
                             static_cast<uint32_t>(c.b * 255.0);
        }
    }
    // Without this cairo could go on using a copy of the image from before the pixels were
    // written.
    cairo_surface_mark_dirty(image);
    cairo_set_source_surface(cr, image, area.left, area.top);
    cairo_paint(cr);
    // The context's source holds its own reference to the image, so this one can be dropped now.
    cairo_surface_destroy(image);
    // Drawn after the image, which would otherwise cover the frame and ticks. A frame of N samples
    // has N / 2 + 1 bins, so 1025 bins at 48000 Hz mean 2048 samples, or 42.7 ms.
    DrawAxes(cr, area, area.X(0.0, seconds), frequency,
             "Spectrogram (" + ShortNumber(2.0 * static_cast<double>(s.bins - 1) / rate * 1000.0) +
                 " ms Hann frames" + (response.size() == 2 ? ", the channels' mean" : "") + ")",
             "time (s)", "frequency (Hz)");

    // The colour scale beside it.
    const PlotArea bar{area.left + area.width + 24.0, area.top, 18.0, area.height};
    // Runs from the brightest colour at the top to the darkest at the bottom, one pixel row at a
    // time, in line with the level axis made from the same bar.
    for (int row = 0; row < height; ++row) {
        const Colour c = HeatColour(1.0 - (row + 0.5) / static_cast<double>(height));
        cairo_set_source_rgb(cr, c.r, c.g, c.b);
        cairo_rectangle(cr, bar.left, bar.top + row, bar.width, 1.0);
        cairo_fill(cr);
    }
    const Axis level = bar.Y(-kSpectrumRangeDb, 0.0);
    cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
    SetFont(cr, 12.0);
    // Gives six labels, 0 to -100 dB; steps of 20 are exact in a double, so the last one is not
    // lost to rounding.
    for (double db = 0.0; db >= -kSpectrumRangeDb; db -= 20.0) {
        DrawText(cr, bar.left + bar.width + 4.0, level.Pixel(db), ShortNumber(db) + " dB", 0.0,
                 0.5);
    }
}

// The echo density of all channels (and of each, thinner), the Gaussian's 1, and the mixing
// time; the correlation between the channels in the legend.
void DrawEchoDensity(cairo_t* cr, const PlotArea& area, const ResponseMeasures& measures) {
    // These times count from the onset, while the other panels' count from the start of the
    // response, so the axes do not line up.
    const EchoDensity& d = measures.echoDensity;
    const double profileEnd =
        d.firstSeconds + static_cast<double>(d.profile.size()) * d.stepSeconds;
    // Enough to show the mixing, where there is one; the rest reads about 1.
    const double seconds = std::max(
        0.05, d.mixingSeconds ? std::min(profileEnd, std::max(0.2, 3.0 * *d.mixingSeconds))
                              : profileEnd);
    // A mixing time of 0.04 s shows 0.2 s and one of 0.1 s shows 0.3 s, both cut to the profile's
    // end. The least span of 0.05 s keeps the axis from collapsing when the profile is empty.
    const Axis x = area.X(0.0, seconds);
    const Axis y = area.Y(0.0, 1.5);
    DrawAxes(cr, area, x, y,
             std::string("Echo density (20 ms") +
                 (measures.channels.empty() ? "" : ", both channels") + ")",
             "time after the onset (s)", "normalised");
    const auto times = [](const EchoDensity& e) {
        std::vector<double> t;
        for (size_t i = 0; i < e.profile.size(); ++i) {
            t.push_back(e.firstSeconds + static_cast<double>(i) * e.stepSeconds);
        }
        return t;
    };
    DrawCurve(cr, area, x, y, {0.0, seconds}, {1.0, 1.0}, kBandColours[2], 1.2, true);
    // The thin channel curves go below the combined one, which is drawn after them.
    for (size_t c = 0; c < measures.channels.size(); ++c) {
        const EchoDensity& own = measures.channels[c].echoDensity;
        DrawCurve(cr, area, x, y, times(own), own.profile,
                  kChannelColours[c % kChannelColours.size()], 0.8);
    }
    DrawCurve(cr, area, x, y, times(d), d.profile, kBroadband, 1.8);
    const auto ms = [](std::optional<double> s) {
        return s ? std::to_string(std::lround(*s * 1000.0)) + " ms" : std::string("n/a");
    };
    std::vector<LegendEntry> legend = {
        {(measures.channels.empty() ? "mixing at " : "both: mixing at ") + ms(d.mixingSeconds),
         kBroadband}};
    for (size_t c = 0; c < measures.channels.size(); ++c) {
        legend.push_back({measures.channels[c].name + ": mixing at " +
                              ms(measures.channels[c].echoDensity.mixingSeconds),
                          kChannelColours[c % kChannelColours.size()]});
    }
    if (!measures.channels.empty()) {
        const auto value = [](const std::optional<ChannelCorrelation>& c) {
            // Rounds to two decimals before formatting: -0.4567 reads -0.46.
            return c ? ShortNumber(std::round(c->value * 100.0) / 100.0) : std::string("n/a");
        };
        legend.push_back({"L/R correlation: early " + value(measures.correlation.early) +
                              ", late " + value(measures.correlation.late),
                          kBandColours[2], true});
    }
    DrawLegend(cr, area, legend);
    // The axis may end before the mixing time, as it stops at the profile's end; the line is then
    // left out and the legend still gives the number.
    if (d.mixingSeconds && *d.mixingSeconds <= seconds) {
        DrawCurve(cr, area, x, y, {*d.mixingSeconds, *d.mixingSeconds}, {0.0, 1.5},
                  kBandColours[3], 1.2, true);
    }
}

}  // namespace

// Gives the one time span that the envelope, decay and spectrogram panels share. `bands` must not
// be empty.
double ResponsePictureSeconds(const std::vector<BandAnalysis>& bands, double lengthSeconds) {
    const DecayMeasures& broadband = bands.front().measures;
    // Up to where the broadband curve leaves the charts (or the integration stops), and a little
    // beyond; never short of the integration cut, which the envelope's legend names.
    const auto belowCharts = std::find_if(broadband.curveDb.begin(), broadband.curveDb.end(),
                                          [](double db) { return db < kFloorOfPlotsDb; });
    const double shown =
        belowCharts == broadband.curveDb.end()
            ? broadband.truncationSeconds
            : broadband.onsetSeconds +
                  static_cast<double>(belowCharts - broadband.curveDb.begin()) *
                      broadband.curveStepSeconds;
    // Onset 0.02 s, step 0.01 s and a first value below the floor at index 150 give 1.52 s, or
    // 1.596 s with the margin; a cut at 1.6 s then wins with 1.632 s. The response's length is
    // applied last, so it overrides even the least span of 0.01 s.
    return std::min(lengthSeconds,
                    std::max({shown * 1.05, broadband.truncationSeconds * 1.02, 0.01}));
}

// Needs at least one channel and one band, as it takes the length from the first channel and the
// broadband measures from the first band.
bool DrawResponsePicture(const Channels& response, double rate, const ResponseMeasures& measures,
                         const PictureTarget& target, std::string& error) {
    const std::vector<BandAnalysis>& bands = measures.bands;
    const DecayMeasures& broadband = bands.front().measures;
    const double seconds =
        ResponsePictureSeconds(bands, static_cast<double>(response.front().size()) / rate);
    // Capturing by reference is sound because Paint calls the lambda before it returns.
    return Paint(
        target,
        [&](cairo_t* cr) {
            DrawEnvelope(cr, {80.0, 50.0, 470.0, 330.0}, response, rate, seconds, broadband);
            DrawDecayCurves(cr, {640.0, 50.0, 530.0, 330.0}, measures, seconds);
            // The panel ends at 640, and its colour scale takes 664 to 682 with labels to the
            // right; the gap before the next panel at 840 is for these.
            DrawSpectrogram(cr, {80.0, 470.0, 560.0, 270.0}, response, rate, seconds);
            DrawEchoDensity(cr, {840.0, 470.0, 330.0, 270.0}, measures);
        },
        error);
}

bool DrawSweepPicture(const std::string& sliderName, const std::string& measuredOn,
                      const std::vector<SweepPoint>& points, const PictureTarget& target,
                      std::string& error) {
    // Starting from opposite infinities lets the first point set both ends, whatever its sign.
    double minValue = std::numeric_limits<double>::infinity(), maxValue = -minValue;
    double minPositive = minValue;
    double low = std::numeric_limits<double>::infinity(), high = 0.0;
    for (const SweepPoint& p : points) {
        minValue = std::min(minValue, p.sliderValue);
        maxValue = std::max(maxValue, p.sliderValue);
        // The smallest positive value is kept apart because a log axis can start there but not at
        // 0.
        if (p.sliderValue > 0.0) minPositive = std::min(minPositive, p.sliderValue);
        // Both decay times share one y axis, so both widen its range; a missing one leaves it
        // alone.
        for (const auto& v : {p.t30, p.edt}) {
            if (v) {
                low = std::min(low, *v);
                high = std::max(high, *v);
            }
        }
    }
    // Values spanning a decade or more read best on log axes; a value of 0 then has no place,
    // and it is the one that leaves nothing to measure.
    const bool logX = maxValue > 0.0 && maxValue / minPositive >= 10.0;
    // Times from 0.3 to 4 s have a ratio of 13.3 and get a log axis. When nothing was measured
    // `high` is still 0, and the ratio is never formed.
    const bool logY = high > 0.0 && high / low >= 10.0;
    // For slider values 0, 1 and 20 the axis starts at 1, and the loop below drops the point at 0
    // to match.
    if (logX) minValue = minPositive;
    // A single slider value, or several equal ones, would give an axis of no width: 5 alone
    // becomes 5 to 6.
    if (!(maxValue > minValue)) maxValue = minValue + 1.0;
    if (!(high > 0.0)) low = 0.1, high = 1.0;  // nothing measured: an empty chart with its axes
    std::vector<double> values, t30, edt;
    for (const SweepPoint& p : points) {
        if (logX && p.sliderValue <= 0.0) continue;
        values.push_back(p.sliderValue);
        // A missing time becomes NaN instead of being skipped, so that all three lists keep the
        // same length and pair by index.
        t30.push_back(p.t30.value_or(NAN));
        edt.push_back(p.edt.value_or(NAN));
    }
    return Paint(
        target,
        [&](cairo_t* cr) {
            const PlotArea area{100.0, 60.0, 1040.0, 640.0};
            // A little room either side, so the end points sit inside the frame.
            const Axis x = logX ? area.X(minValue / 1.15, maxValue * 1.15, true)
                                : area.X(minValue - 0.05 * (maxValue - minValue),
                                         maxValue + 0.05 * (maxValue - minValue));
            // Log axes get their room by a factor, linear ones by adding: 1 to 20 becomes 0.87 to
            // 23, while 0 to 10 becomes -0.5 to 10.5. A linear time axis starts at 0, so heights
            // compare directly.
            const Axis y = logY ? area.Y(low / 1.3, high * 1.3, true) : area.Y(0.0, high * 1.1);
            DrawAxes(cr, area, x, y,
                     "Broadband decay time against " + sliderName + " (" + measuredOn + ")",
                     sliderName, "seconds");
            // The tuples hold pointers, which spares copying the lists; colours and dashes must
            // agree with the legend below.
            for (const auto& [series, colour, dashed] : {std::tuple{&t30, kBandColours[0], false},
                                                         std::tuple{&edt, kBandColours[1], true}}) {
                DrawCurve(cr, area, x, y, values, *series, colour, 2.4, dashed);
                cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
                for (size_t i = 0; i < values.size(); ++i) {
                    // A dot marks each measured value, so one with gaps on both sides, which no
                    // line could show, is still visible.
                    if (!std::isfinite((*series)[i])) continue;
                    cairo_arc(cr, x.Pixel(values[i]), y.Pixel((*series)[i]), 5.0, 0.0,
                              2.0 * std::numbers::pi);
                    cairo_fill(cr);
                }
            }
            DrawLegend(cr, area, {{"T30", kBandColours[0]}, {"EDT", kBandColours[1], true}}, true);
            cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
            SetFont(cr, 12.0);
            DrawText(cr, area.left + area.width, area.top - 10.0,
                     "values that could not be measured (n/a) are left out", 1.0, 1.0);
        },
        error);
}

namespace {

// Told apart at a glance, and in print: the bands' colours and a dark one.
Colour DecayColour(size_t i) {
    // Decays 0 to 6 get a colour each; from the eighth on they share the dark one.
    return i < kBandColours.size() ? kBandColours[i] : kBroadband;
}

}  // namespace

// Draws every decay on two charts with the same level range, as the early seconds would be cramped
// on the axis of a long decay.
bool DrawDecayCurvesPicture(const std::string& title, const std::vector<NamedDecay>& decays,
                            const PictureTarget& target, std::string& error) {
    // The upper chart's span, and also the least span of the lower one before its margin.
    constexpr double kEarlySeconds = 1.0;
    // Until the longest curve has fallen 60 dB (or its integration stopped), and a little beyond.
    double longest = kEarlySeconds;
    for (const NamedDecay& d : decays) {
        const DecayMeasures& m = d.measures;
        // If the curve never falls below -60 dB this is its end, and its whole length counts.
        const auto end = std::find_if(m.curveDb.begin(), m.curveDb.end(),
                                      [](double db) { return db < -60.0; });
        longest = std::max(longest, m.onsetSeconds + static_cast<double>(end - m.curveDb.begin()) *
                                                         m.curveStepSeconds);
    }
    // A curve that passes -60 dB at 2.01 s gives an axis of 2.11 s.
    longest *= 1.05;
    return Paint(
        target,
        [&](cairo_t* cr) {
            const PlotArea early{90.0, 60.0, 760.0, 290.0};
            const PlotArea whole{90.0, 450.0, 760.0, 290.0};
            // Reaches 10 dB below the level at which the search above stops, so the crossing of
            // -60 dB is inside the chart.
            const Axis y = early.Y(-70.0, 0.0);
            const Axis yWhole = whole.Y(-70.0, 0.0);
            const Axis xEarly = early.X(0.0, kEarlySeconds);
            const Axis xWhole = whole.X(0.0, longest);
            DrawAxes(cr, early, xEarly, y, title + ": the first second", "seconds",
                     "decay curve (dB)");
            DrawAxes(cr, whole, xWhole, yWhole, title + ": the whole decay", "seconds",
                     "decay curve (dB)");
            std::vector<LegendEntry> legend;
            for (size_t i = 0; i < decays.size(); ++i) {
                const DecayMeasures& m = decays[i].measures;
                const Colour colour = DecayColour(i);
                DrawCurve(cr, early, xEarly, y, CurveTimes(m), m.curveDb, colour, 2.0);
                DrawCurve(cr, whole, xWhole, yWhole, CurveTimes(m), m.curveDb, colour, 2.0);
                legend.push_back({decays[i].name + ": T30 " + SecondsText(m.t30) +
                                      (decays[i].note.empty() ? "" : " " + decays[i].note),
                                  colour});
            }
            const bool notes = std::any_of(decays.begin(), decays.end(),
                                           [](const NamedDecay& d) { return !d.note.empty(); });
            // One explanation serves all notes, and appears only if some decay has one. Its white
            // swatch vanishes on Paint's white ground.
            if (notes) legend.push_back({"(L, R: each channel alone)", kWhite});
            // Beside the charts, where no curve runs under it.
            DrawLegend(cr, {860.0, 60.0, 330.0, 680.0}, legend, true);
        },
        error);
}

bool DrawMatchPicture(const std::vector<BandAnalysis>& target,
                      const std::vector<BandAnalysis>& reached, const PictureTarget& picture,
                      std::string& error) {
    // Until the longer broadband curve falls off the chart.
    double seconds = 0.01;
    // Both lists need a broadband entry at the front; the longer of the two curves sets the axis.
    for (const auto* bands : {&target, &reached}) {
        const DecayMeasures& m = bands->front().measures;
        const auto below = std::find_if(m.curveDb.begin(), m.curveDb.end(),
                                        [](double db) { return db < kFloorOfPlotsDb; });
        // A curve that never passes below the floor counts with its full length, as the search
        // then ends one past its last value.
        seconds = std::max(seconds, m.onsetSeconds + static_cast<double>(below - m.curveDb.begin()) *
                                                         m.curveStepSeconds);
    }
    return Paint(
        picture,
        [&](cairo_t* cr) {
            const PlotArea area{100.0, 60.0, 1040.0, 660.0};
            const Axis x = area.X(0.0, seconds);
            const Axis y = area.Y(kFloorOfPlotsDb, 0.0);
            DrawAxes(cr, area, x, y, "Decay curves: target (solid) and the effect's match (dashed)",
                     "time (s)", "energy left (dB)");
            std::vector<LegendEntry> legend;
            // Bands pair by index and stop at the shorter list, so both must be in the same order:
            // eight against seven gives seven pairs, and the eighth is not drawn.
            for (size_t b = 0; b < target.size() && b < reached.size(); ++b) {
                const Colour colour =
                    b == 0 ? kBroadband : kBandColours[(b - 1) % kBandColours.size()];
                const DecayMeasures& want = target[b].measures;
                const DecayMeasures& have = reached[b].measures;
                DrawCurve(cr, area, x, y, CurveTimes(want), want.curveDb, colour,
                          b == 0 ? 2.4 : 1.4);
                DrawCurve(cr, area, x, y, CurveTimes(have), have.curveDb, colour,
                          b == 0 ? 2.4 : 1.4, true);
                // The target's time comes first and the match's second, under the target's band
                // label.
                legend.push_back({target[b].label + ": T30 " + SecondsText(want.t30) + " / " +
                                      SecondsText(have.t30),
                                  colour});
            }
            legend.push_back({"target solid, match dashed", kBroadband, true});
            DrawLegend(cr, area, legend);
        },
        error);
}

}  // namespace qvir
