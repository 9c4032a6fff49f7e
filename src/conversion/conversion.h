#pragma once

// Converting one PSD or EPS file to JPEG: what the source needs (a plain name, an EPS's fonts),
// one run of the converter, and the outcome with its log line.

#include "command.h"
#include "converter_run.h"
#include "outcome.h"

#include <QString>

#include <atomic>
#include <functional>

// Converts one file. The converter writes a temporary file beside jpg_path, which replaces
// jpg_path only after a clean exit; otherwise jpg_path stays as it was. settings() is called
// once, when the argument vector is built. Setting *stop ends the conversion at once, as an
// error, with nothing of it left running or left on disk.
ConversionResult convert_file(const QString& source_path, const QString& jpg_path,
                              const std::function<ImageSettings()>& settings,
                              const ConverterSetup& setup, const std::atomic<bool>* stop = nullptr);
