/*
 * Draws the parts of a chart with cairo: axes with grid and labels, a legend, and curves. An Axis
 * maps values to pixels, and DrawAxes and DrawCurve must be given the same axes and area for the
 * curves to line up with the grid. Each of the three larger drawing functions saves and restores
 * the cairo state, so colour, dash, font and clip do not leak to the next. Later calls paint over
 * earlier ones, so a legend drawn last covers the curves behind it.
 */
#include "ChartFrame.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace qvir {

namespace {

constexpr Colour kInk{0.15, 0.15, 0.15};
constexpr Colour kGrid{0.88, 0.88, 0.88};

void SetColour(cairo_t* cr, Colour c) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

// Ticks at 1, 2 or 5 times a power of ten, about `target` of them; decades on a log axis.
std::vector<double> Ticks(const Axis& axis, int target) {
    std::vector<double> ticks;
    if (axis.logarithmic) {
        // Starts at the decade at or below the minimum, which must be above zero: for 20 to 20000
        // it starts at 10, drops 10 itself and keeps 20, 50, 100 and so on. The small factors keep
        // an end tick that rounding has pushed just outside.
        for (double d = std::pow(10.0, std::floor(std::log10(axis.min))); d <= axis.max * 1.0001;
             d *= 10.0) {
            for (const double m : {1.0, 2.0, 5.0}) {
                if (d * m >= axis.min * 0.9999 && d * m <= axis.max * 1.0001)
                    ticks.push_back(d * m);
            }
        }
        return ticks;
    }
    // Rounds the raw step up to 1, 2, 5 or 10 times a power of ten, so there are at most `target`
    // intervals. For 0 to 3.5 and a target of 8, raw is 0.4375, power 0.1 and the step 0.5. Needs
    // max above min.
    const double raw = (axis.max - axis.min) / target;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        if (raw <= m * power) {
            step = m * power;
            break;
        }
    }
    for (double v = std::ceil(axis.min / step) * step; v <= axis.max + step * 1e-6; v += step) {
        // Repeated addition can leave a tiny remainder where zero belongs, which would be labelled
        // as something like 1e-17.
        ticks.push_back(std::fabs(v) < step * 1e-6 ? 0.0 : v);
    }
    return ticks;
}

// Six digits keep 20000 as "20000"; the three of ShortNumber would turn it into "2e+04".
std::string TickText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

}  // namespace

// Maps min to `from` and max to `to`, without clamping. `from` may be the larger pixel, as for a y
// axis that grows upwards. On a log axis, equal ratios take equal distances: 200 lies a third of
// the way from 20 to 20000.
double Axis::Pixel(double value) const {
    const double f =
        logarithmic ? std::log(value / min) / std::log(max / min) : (value - min) / (max - min);
    return from + f * (to - from);
}

std::string ShortNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

void SetFont(cairo_t* cr, double size, bool bold) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// Places the ink box of the text, not its baseline origin: alignment 0 puts its left or top edge
// at the point, 0.5 its centre, 1 its right or bottom edge. Subtracting the bearings makes this
// exact. Uses the font and colour already set.
void DrawText(cairo_t* cr, double x, double y, const std::string& text, double alignX,
              double alignY) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    cairo_move_to(cr, x - alignX * e.width - e.x_bearing, y - alignY * e.height - e.y_bearing);
    cairo_show_text(cr, text.c_str());
}

void DrawAxes(cairo_t* cr, const PlotArea& area, const Axis& x, const Axis& y,
              const std::string& title, const std::string& xLabel, const std::string& yLabel) {
    cairo_save(cr);
    cairo_set_line_width(cr, 1.0);
    SetFont(cr, 13.0);
    for (const double t : Ticks(x, 8)) {
        const double px = x.Pixel(t);
        // Set again for each tick, because the label before it left the ink colour behind.
        SetColour(cr, kGrid);
        cairo_move_to(cr, px, area.top);
        cairo_line_to(cr, px, area.top + area.height);
        cairo_stroke(cr);
        SetColour(cr, kInk);
        DrawText(cr, px, area.top + area.height + 6.0, TickText(t), 0.5, 0.0);
    }
    for (const double t : Ticks(y, 6)) {
        const double py = y.Pixel(t);
        SetColour(cr, kGrid);
        cairo_move_to(cr, area.left, py);
        cairo_line_to(cr, area.left + area.width, py);
        cairo_stroke(cr);
        SetColour(cr, kInk);
        DrawText(cr, area.left - 6.0, py, TickText(t), 1.0, 0.5);
    }
    SetColour(cr, kInk);
    // Drawn after the grid, so the frame covers grid lines that fall on the edges.
    cairo_rectangle(cr, area.left, area.top, area.width, area.height);
    cairo_stroke(cr);
    SetFont(cr, 14.0);
    DrawText(cr, area.left + area.width / 2.0, area.top + area.height + 26.0, xLabel, 0.5, 0.0);
    cairo_save(cr);
    // Moves the origin to the label's centre before turning, so the text rotates about its own
    // middle and reads upwards.
    cairo_translate(cr, area.left - 60.0, area.top + area.height / 2.0);
    cairo_rotate(cr, -std::numbers::pi / 2.0);
    DrawText(cr, 0.0, 0.0, yLabel, 0.5, 0.5);
    cairo_restore(cr);
    SetFont(cr, 15.0, true);
    DrawText(cr, area.left, area.top - 10.0, title, 0.0, 1.0);
    cairo_restore(cr);
}

void DrawLegend(cairo_t* cr, const PlotArea& area, const std::vector<LegendEntry>& entries,
                bool topLeft) {
    if (entries.empty()) return;
    cairo_save(cr);
    SetFont(cr, 12.0);
    double widest = 0.0;
    for (const LegendEntry& e : entries) {
        cairo_text_extents_t extents;
        cairo_text_extents(cr, e.text.c_str(), &extents);
        widest = std::max(widest, extents.x_advance);
    }
    const double line = 17.0;
    // The text starts 38 from the left edge, after the line sample; the other 8 are the right
    // margin.
    const double boxWidth = widest + 46.0;
    const double boxHeight = line * static_cast<double>(entries.size()) + 8.0;
    const double left = topLeft ? area.left + 8.0 : area.left + area.width - boxWidth - 8.0;
    const double top = area.top + 8.0;
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.88);
    cairo_rectangle(cr, left, top, boxWidth, boxHeight);
    cairo_fill_preserve(cr);
    SetColour(cr, kGrid);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    for (size_t i = 0; i < entries.size(); ++i) {
        // Middle of the row, shared by line sample and text: 12.5 below the box top for the first
        // entry, 29.5 for the second.
        const double y = top + 4.0 + line * (static_cast<double>(i) + 0.5);
        SetColour(cr, entries[i].colour);
        cairo_set_line_width(cr, 2.0);
        if (entries[i].dashed) {
            const double dash[] = {6.0, 4.0};
            cairo_set_dash(cr, dash, 2, 0.0);
        }
        cairo_move_to(cr, left + 6.0, y);
        cairo_line_to(cr, left + 32.0, y);
        cairo_stroke(cr);
        // Back to solid, or the entries after a dashed one would be dashed too.
        cairo_set_dash(cr, nullptr, 0, 0.0);
        SetColour(cr, kInk);
        DrawText(cr, left + 38.0, y, entries[i].text, 0.0, 0.5);
    }
    cairo_restore(cr);
}

void DrawCurve(cairo_t* cr, const PlotArea& area, const Axis& x, const Axis& y,
               const std::vector<double>& xs, const std::vector<double>& ys, Colour colour,
               double width, bool dashed) {
    cairo_save(cr);
    // Clips to the plot area, so values beyond the axes do not run over labels; the restore at the
    // end lifts the clip.
    cairo_rectangle(cr, area.left, area.top, area.width, area.height);
    cairo_clip(cr);
    SetColour(cr, colour);
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (dashed) {
        const double dash[] = {7.0, 5.0};
        cairo_set_dash(cr, dash, 2, 0.0);
    }
    bool open = false;
    for (size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
        // A value that is not finite breaks the line instead of being bridged; the next finite one
        // starts a new piece. A single finite point between two gaps has no segment and leaves no
        // mark.
        if (!std::isfinite(ys[i])) {
            open = false;
            continue;
        }
        // Far below the axis is drawn at its edge, so a curve falling away stays visible.
        const double py = std::min(y.Pixel(ys[i]), area.top + area.height + 2.0);
        if (open) {
            cairo_line_to(cr, x.Pixel(xs[i]), py);
        } else {
            cairo_move_to(cr, x.Pixel(xs[i]), py);
        }
        open = true;
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

}  // namespace qvir
