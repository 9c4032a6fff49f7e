#pragma once

// Which way the converter in use reads a 32-bit PSD, found out once per run by having it convert
// a small one.

#include "command.h"

#include <QByteArray>

#include <functional>
#include <mutex>
#include <optional>

// An 8 × 8 greyscale PSD at 32 bits of one linear value, 0.2159: 55 of 255 as stored, 128 once
// encoded for display.
QByteArray linear_light_probe_psd();

// What the converter made of the probe, written as an 8-bit PGM. nullopt for anything else.
std::optional<LinearLightReading> reading_of_probe(const QByteArray& pgm);

// The answer of a run's first 32-bit PSD, kept for the others; shared by the copies of a setup.
class LinearLightLookup {
  public:
    // Asks only the first time; a probe that could not be run counts as read as stored, the way
    // of every ImageMagick but the one built for the package.
    LinearLightReading reading(const std::function<std::optional<LinearLightReading>()>& ask) {
        const std::lock_guard lock(mutex_);
        if (!answer_)
            answer_ = ask().value_or(LinearLightReading::AsStored);
        return *answer_;
    }

  private:
    std::mutex mutex_;
    std::optional<LinearLightReading> answer_;
};
