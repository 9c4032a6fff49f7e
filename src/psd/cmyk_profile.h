#pragma once

// A CMYK file's process colours as a colour-managed viewer shows them on an sRGB screen, as
// Photoshop shows them: through the file's own ICC profile, relative colorimetric with black
// point compensation. Worked out here, not by the converter, so that a picture with spot plates
// laid over it reaches the converter finished, as one plane, and comes out alike from every
// converter, with colour management of its own or without.

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <optional>
#include <vector>

// One of a profile's tables (mft1, mft2): a curve for each input, a grid of colours, a curve for
// each output, every value 0 to 1.
struct ProfileTable {
    int inputs = 0;
    int outputs = 0;
    int grid = 0;
    bool sixteen_bit = false;
    std::array<double, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<std::vector<double>> input_curves;
    std::vector<double> colours; // grid^inputs entries of outputs values, the first input slowest
    std::vector<std::vector<double>> output_curves;

    void apply(const double* in, double* out) const;
    // From values the input curves gave, each 0 to 1.
    void apply_after_curves(const double* curved, double* out) const;
};

// sRGB's red, green or blue (0, 1, 2) as XYZ (D50): the colorants of the sRGB profile a
// converted picture is given.
std::array<double, 3> srgb_colorant(int primary);

class CmykToSrgb {
  public:
    // Empty unless the profile is a CMYK one whose tables this reading follows: the
    // device-to-PCS table for relative colorimetric (the perceptual one where that is missing)
    // and the perceptual PCS-to-device table, each an 8- or 16-bit table (mft1, mft2), to a Lab or
    // XYZ PCS. Other profiles are left to the converter. The picture's colours are worked out
    // at up to grid_side points a side, and at least at the profile's own grid's.
    static constexpr int finest_grid = 33;
    // Far above any printer profile: a bound on what is read.
    static constexpr qsizetype largest_profile_size = 64 * 1024 * 1024;
    static std::optional<CmykToSrgb> from_profile(const QByteArray& profile,
                                                  int grid_side = finest_grid);

    // The sRGB colour (each 0 to 1) of ink amounts 0 (none) to 1, worked out in full.
    std::array<double, 3> exact(const std::array<double, 4>& cmyk) const;

    // A row of 8-bit ink amounts (0 none, 255 full) to sRGB, three values 0 to 1 a pixel, from
    // exact colours at a grid of points between which the colours are interpolated, as the
    // colour engines converters use do.
    void convert_row(const std::array<const quint8*, 4>& inks, qint64 width, float* rgb) const;

    // The PCS black this profile's black is brought to pure black from, as XYZ (D50).
    std::array<double, 3> black_point() const { return black; }

  private:
    std::array<double, 3> xyz_of(const std::array<double, 4>& cmyk) const;
    std::array<double, 3> linear_of(const std::array<double, 4>& cmyk) const;
    std::array<double, 3> linear_of_curved(const double* curved) const;
    std::array<double, 3> linear_of_xyz(std::array<double, 3> xyz) const;

    ProfileTable to_pcs;
    bool lab_pcs = true;
    std::array<double, 3> black{0, 0, 0};
    int side = 0;
    std::vector<float> grid_colours; // linear sRGB at side^4 points, cyan slowest
    std::array<std::array<quint8, 256>, 4> cells{};
    std::array<std::array<float, 256>, 4> fractions{};
    std::array<float, 4097> tone{}; // sRGB's tone curve over linear 0 to 1
};
