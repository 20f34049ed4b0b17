/*
 * Classifies a stroke by its geometry, with thresholds in the points' own units. Short paths are
 * dropped, and a chord close to the path length makes a flick whose direction is the dominant
 * axis. A closed stroke is then judged by how evenly its points lie around their centroid and by
 * how many corners Ramer-Douglas-Peucker simplification leaves, which tells a triangle from a
 * circle.
 */
#include "view/GestureRecognizer.h"

#include <QLineF>
#include <QRectF>

#include <cmath>
#include <numeric>

namespace pelko {

namespace {

double PathLength(const QVector<QPointF>& p) {
  double len = 0;
  for (int i = 1; i < p.size(); ++i) len += QLineF(p[i - 1], p[i]).length();
  return len;
}

double DistanceToSegment(QPointF p, QPointF a, QPointF b) {
  const QPointF ab = b - a;
  const double len2 = QPointF::dotProduct(ab, ab);
  // A zero-length segment falls back to the distance to its single point.
  if (len2 == 0) return QLineF(p, a).length();
  // The projection is clamped to the segment, so points beyond either end are measured to that
  // end.
  const double u = std::clamp(QPointF::dotProduct(p - a, ab) / len2, 0.0, 1.0);
  return QLineF(p, a + ab * u).length();
}

// Ramer-Douglas-Peucker: the corner points of a stroke.
void Simplify(const QVector<QPointF>& p, int first, int last, double epsilon, QVector<int>& keep) {
  double worst = 0;
  int index = -1;
  for (int i = first + 1; i < last; ++i) {
    const double d = DistanceToSegment(p[i], p[first], p[last]);
    if (d > worst) {
      worst = d;
      index = i;
    }
  }
  // No interior point, or none farther than epsilon, means no corner here; recursing left before
  // appending and right after keeps indices ascending.
  if (index < 0 || worst <= epsilon) return;
  Simplify(p, first, index, epsilon, keep);
  keep.append(index);
  Simplify(p, index, last, epsilon, keep);
}

}  // namespace

Gesture RecognizeStroke(const QVector<QPointF>& points) {
  if (points.size() < 2) return Gesture::None;
  const double length = PathLength(points);
  if (length < 40) return Gesture::None;
  const QPointF start = points.first(), end = points.last();
  const double chord = QLineF(start, end).length();
  // Length 100 with chord 90 (above 80) is a flick; ties between the axes go horizontal.
  if (chord > 0.8 * length) {
    const QPointF d = end - start;
    if (std::abs(d.x()) >= std::abs(d.y())) return d.x() < 0 ? Gesture::Left : Gesture::Right;
    return d.y() < 0 ? Gesture::Up : Gesture::Down;
  }
  // A zero-size rect is null and ignored by the union, so each point is added as a tiny non-empty
  // rect.
  QRectF box(start, QSizeF(0, 0));
  for (const QPointF& p : points) box |= QRectF(p, QSizeF(0.001, 0.001));
  const double diag = std::hypot(box.width(), box.height());
  // Closed means the ends lie within a quarter of the bounding diagonal: diagonal 100 allows a
  // chord of at most 25.
  if (diag < 30 || chord > 0.25 * diag) return Gesture::None;  // not closed
  // A circle keeps its distance from the centre.
  QPointF centre(0, 0);
  for (const QPointF& p : points) centre += p;
  centre /= points.size();
  double mean = 0;
  for (const QPointF& p : points) mean += QLineF(p, centre).length();
  mean /= points.size();
  double var = 0;
  for (const QPointF& p : points) var += std::pow(QLineF(p, centre).length() - mean, 2);
  // Standard deviation of the radii relative to their mean (floored at 1): 0 for a perfect circle.
  const double spread = std::sqrt(var / points.size()) / std::max(1.0, mean);
  // keep starts with the first index, gains the interior corners in order and ends with the last.
  QVector<int> keep{0};
  Simplify(points, 0, int(points.size()) - 1, 0.08 * diag, keep);
  keep.append(int(points.size()) - 1);
  // Corners of the closed figure: the simplified points without the end,
  // which comes back to the start.
  const int corners = int(keep.size()) - 1;
  // Three corners with uneven radii is a triangle before the circle test; three corners with even
  // radii still falls through to the triangle test below.
  if (corners == 3 && spread > 0.12) return Gesture::Triangle;
  if (spread < 0.15 && corners >= 4) return Gesture::Circle;
  if (corners == 3) return Gesture::Triangle;
  return Gesture::None;
}

}  // namespace pelko
