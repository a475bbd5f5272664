// Radiation-pattern multipliers of a component's spectrum: the double-couple far-field S-wave
// pattern at the ray's own angles (the theoretical gain) at low frequency, blended into a pattern
// averaged over randomly perturbed angles around them (the conical gain) at high frequency.
//
// Notation (radians, 32-bit floats): lambda the rake, delta the dip, i the takeoff angle of the
// ray at the source, phi = azimuth - strike the station azimuth relative to strike; cos2x stands
// for cos^2 x - sin^2 x. SH and SV are the dimensionless radiation coefficients of the shear
// wave's horizontal and vertical polarisations. A horizontal component at direction angle c
// (0 north, -pi/2 east) sees SH sin(c - azimuth) + SV cos(c - azimuth).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "rng/draw_source.hpp"

namespace korvex::radiation {

// The fault's orientation and the ray's direction at the source, for one arrival.
struct RadiationAngles {
    float strike_rad = 0;
    float dip_rad = 0;
    float rake_rad = 0;
    float azimuth_rad = 0;  // from the subfault to the station, in the strike's reference
    float takeoff_rad = 0;
};

// The sines and cosines the coefficients are built from; az is the azimuth relative to strike.
struct AngleTerms {
    float sin_rake = 0;
    float cos_rake = 0;
    float sin_dip = 0;
    float cos_dip = 0;
    float sin_takeoff = 0;
    float cos_takeoff = 0;
    float sin_az = 0;
    float cos_az = 0;

    static AngleTerms of(const RadiationAngles& angles);
};

struct ShearRadiation {
    float sh = 0;
    float sv = 0;
};

float sh_from(const AngleTerms& t);
float sv_from(const AngleTerms& t);

ShearRadiation radiation_pattern(const RadiationAngles& angles);
float sv_radiation(const RadiationAngles& angles);

// The multiplier of a horizontal component at direction angle component_rad, one value per
// frequency of frequency_hz into radiation: the signed theoretical projection up to 0.5 Hz, the
// conical gain of sample_count perturbations with the theoretical sign above 2 Hz, and a blend
// linear in log frequency between. Each perturbation moves every angle of `angles` by up to
// +-45 degrees, takes 5 uniforms from rng (takeoff, azimuth, strike, dip, rake), and starts
// again from the ray's own angles. Throws std::runtime_error when radiation and frequency_hz
// differ in length.
void horizontal_radiation_spectrum(rng::DrawSource& rng, const RadiationAngles& angles,
                                   std::span<const float> frequency_hz, float component_rad,
                                   std::size_t sample_count, std::span<float> radiation);

// The blend of the horizontal multiplier at each frequency: the weight of the conical gain's
// excess over the theoretical value, 0 up to 0.5 Hz, 1 above 2 Hz, ln(2f) / ln 4 between. It
// depends on the frequencies alone, so every pair of one transform length shares it.
struct HorizontalBlend {
    std::vector<float> excess_weight;

    static HorizontalBlend of(std::span<const float> frequency_hz);
};

// The same with the blend computed beforehand from the frequencies; radiation holds a value per
// weight. Throws std::runtime_error when their lengths differ.
void horizontal_radiation_spectrum(rng::DrawSource& rng, const RadiationAngles& angles,
                                   const HorizontalBlend& blend, float component_rad,
                                   std::size_t sample_count, std::span<float> radiation);

// The azimuth terms of the vertical component's cone: for pair j, the sine and cosine of
// uniform_b[j] 2 pi - strike_rad, for the first min(sample_count, uniform_b.size()) uniforms. They
// depend on the station's uniforms and the segment's strike alone, so a segment's pairs share
// them.
struct ConeAzimuths {
    std::vector<float> sin_az;
    std::vector<float> cos_az;

    static ConeAzimuths of(std::span<const float> uniform_b, float strike_rad,
                           std::size_t sample_count);
};

// The multiplier of the vertical component: the signed theoretical SV sin(takeoff) up to
// 0.001 Hz, the non-negative conical gain above 0.01 Hz and a blend linear in frequency between.
// The conical gain is half the mean of |SV sin t| over any azimuth and over takeoffs t uniform in
// cos t between max(takeoff - 40 deg, pi/2) and min(takeoff + 40 deg, pi), pair j drawn from
// uniform_a[j] and uniform_b[j]. A uniform_b shorter than sample_count limits the pairs but not
// the divisor. Throws std::runtime_error when radiation and frequency_hz differ in length or
// uniform_a holds fewer than sample_count values.
void vertical_radiation_spectrum(const RadiationAngles& angles, std::span<const float> frequency_hz,
                                 std::span<const float> uniform_a, std::span<const float> uniform_b,
                                 std::size_t sample_count, std::span<float> radiation);

// The same with the cone's azimuth terms computed beforehand from uniform_b and the strike of
// `angles`.
void vertical_radiation_spectrum(const RadiationAngles& angles, std::span<const float> frequency_hz,
                                 std::span<const float> uniform_a, const ConeAzimuths& azimuths,
                                 std::size_t sample_count, std::span<float> radiation);

}  // namespace korvex::radiation
