#pragma once

#include "paths.h"

#include <QHash>
#include <QString>

// The JPEGs one run has written so far, each with the source it came from, so that a later
// source with the same target (logo.psd beside logo.eps) cannot silently replace one of them.
class WrittenTargets {
  public:
    explicit WrittenTargets(PathStyle style = native_style()) : style_(style) {}

    // The source that wrote jpg_path in this run, or an empty text.
    QString writer_of(const QString& jpg_path) const;
    void record(const QString& jpg_path, const QString& source_path);

  private:
    PathStyle style_;
    QHash<QString, QString> writers_;
};
