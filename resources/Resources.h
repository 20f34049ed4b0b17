#pragma once
#include <QByteArray>
#include <QString>

namespace pelko {

// Reads an embedded resource by its short name ("gbbig5", "j2f", ...).
// Returns an empty array when the resource does not exist.
QByteArray ReadResource(const QString& name);

}  // namespace pelko
