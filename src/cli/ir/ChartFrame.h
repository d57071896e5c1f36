// The parts every chart of `qvhost ir` shares, drawn with cairo: value-to-pixel axes with
// readable ticks, a framed plot area with labels, and a legend.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

namespace qvir {

struct Colour {
    double r, g, b;
};

// Maps values in [min, max] to pixels [from, to] (to < from for an upward y axis).
struct Axis {
    double min;
    double max;
    double from;
    double to;
    bool logarithmic = false;

    double Pixel(double value) const;
};

struct PlotArea {
    double left, top, width, height;
    Axis X(double min, double max, bool logarithmic = false) const {
        return {min, max, left, left + width, logarithmic};
    }
    Axis Y(double min, double max, bool logarithmic = false) const {
        return {min, max, top + height, top, logarithmic};
    }
};

// Frame, grid, tick labels, axis labels and a title over `area`.
void DrawAxes(cairo_t* cr, const PlotArea& area, const Axis& x, const Axis& y,
              const std::string& title, const std::string& xLabel, const std::string& yLabel);

struct LegendEntry {
    std::string text;
    Colour colour;
    bool dashed = false;
};

// A boxed list of line samples and their texts in the area's top right (or left) corner.
void DrawLegend(cairo_t* cr, const PlotArea& area, const std::vector<LegendEntry>& entries,
                bool topLeft = false);

// A polyline through the points, broken where a value is not finite; clipped to the area.
void DrawCurve(cairo_t* cr, const PlotArea& area, const Axis& x, const Axis& y,
               const std::vector<double>& xs, const std::vector<double>& ys, Colour colour,
               double width, bool dashed = false);

void SetFont(cairo_t* cr, double size, bool bold = false);
void DrawText(cairo_t* cr, double x, double y, const std::string& text, double alignX = 0.0,
              double alignY = 0.0);

// A number for a tick or a legend: as few digits as it needs.
std::string ShortNumber(double value);

}  // namespace qvir
