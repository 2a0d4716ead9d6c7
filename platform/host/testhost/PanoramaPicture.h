#pragma once
// A panorama line painted as a person reads it: level over the offset from the tuned centre,
// round ticks on both axes, a title and, where stations are known, each one marked at its
// offset with its name and dial frequency. The demo's road and the recording tool share it.
#include <QImage>
#include <QRect>
#include <QString>

#include <vector>

namespace zvroad {

struct PanoramaMark
{
    double offsetHz = 0.0; // from the tuned centre
    QString label;
};

struct PanoramaPicture
{
    QString title;
    QString subtitle;
    QString note; // a line below the subtitle, in the marks' colour, when not empty
    QString levelAxis = QStringLiteral("level (dBFS)");
    double spanHz = 0.0; // the whole line: point k lies at (k - n/2) * spanHz / n
    std::vector<float> line; // dB, DC in the middle
    std::vector<PanoramaMark> marks;
};

// 1200 x 600; an empty line gives a null image.
QImage paintPanorama(const PanoramaPicture& picture);

// Where the picture puts each mark's label, in the order of picture.marks: an empty rectangle
// for a mark outside the line. Labels stack in rows at the top of the plot, each in the first
// row where it overlaps no other, so neighbours never print over each other; the level axis
// leaves room for the rows above the line's highest point.
std::vector<QRect> panoramaLabelBoxes(const PanoramaPicture& picture);

// Where a line of n points over spanHz puts offsetHz: its point, or -1 outside the line.
int panoramaPoint(double offsetHz, double spanHz, std::size_t n);

} // namespace zvroad
