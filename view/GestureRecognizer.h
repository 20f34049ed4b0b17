#pragma once
#include <QPointF>
#include <QVector>

namespace pelko {

enum class Gesture { None, Left, Right, Up, Down, Triangle, Circle };

// Classifies one stroke drawn with the mouse or a finger: straight flicks,
// a closed three-cornered stroke (triangle) and a closed round one (circle).
Gesture RecognizeStroke(const QVector<QPointF>& points);

}  // namespace pelko
