// The JPEGs one run has written: see written_targets.h.

#include "written_targets.h"

QString WrittenTargets::writer_of(const QString& jpg_path) const {
    return writers_.value(path_identity(jpg_path, style_));
}

void WrittenTargets::record(const QString& jpg_path, const QString& source_path) {
    writers_.insert(path_identity(jpg_path, style_), source_path);
}
