// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "color/adjustment_curve.h"

namespace slidepack {

// Turns the seven sliders of a job into a transformation of one RGB colour. Load it once with
// SetSliders, then call AdjustPixel per colour; the stages run in a fixed order: tone curve, CMYK
// curves, white point, saturation, each only while its slider is non-zero.
class ColorAdjuster {
 public:
  ColorAdjuster() = default;
  ColorAdjuster(const ColorAdjuster&) = delete;
  ColorAdjuster& operator=(const ColorAdjuster&) = delete;
  virtual ~ColorAdjuster();

  // Channels are always red, green, blue, three distinct bytes, replaced in place.
  virtual void AdjustPixel(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue);

  // count colours of three bytes each, red, green, blue, one after another, replaced in place: each
  // gets exactly the bytes AdjustPixel gives it. For the two adjusters of this header the stages
  // run across blocks of colours, so that independent colours overlap in the processor; an
  // adjuster of any class derived from them gets one AdjustPixel call per colour, in order, and so
  // does every adjuster while no floating-point stage is on (see AdjustsInBlocks).
  void AdjustPixels(std::uint8_t* rgb, std::size_t count);
  // The same for count colours held as three arrays of channels, as a lattice walk makes them.
  void AdjustPlanes(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue, std::size_t count);

  // True when AdjustPixels and AdjustPlanes run blocks through this adjuster's own pipeline: for
  // the two adjusters of this header while a floating-point stage is on. False when they call
  // AdjustPixel per colour instead (a class derived beyond these two may adjust otherwise).
  bool AdjustsInBlocks() const;

  // Arguments in this order (not the descriptor's). Rebuilds only curves whose slider changed;
  // returns 1 when every curve that had to be built was built, else 0 (and leaves the adjuster
  // disabled, so that AdjustPixel passes colours through).
  std::int32_t SetSliders(std::int8_t saturation, std::int8_t tone, std::int8_t whitePoint,
                          std::int8_t black, std::int8_t cyan, std::int8_t magenta,
                          std::int8_t yellow);

  // Keeps each colour's excess over its grey component and maps the grey through blackCurve.
  void ApplyCmykCurves(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const;

  // Target white point from the white point slider (WhitePointStage::ForSlider).
  void SetWhitePoint(std::int8_t whitePoint);
  // Shifts one colour from the reference white to the target white through CIELAB
  // (WhitePointStage).
  void AdjustWhitePoint(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const;
  // Passes the colour's HSI saturation through saturationCurve (SaturationStage).
  void AdjustSaturation(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const;

 protected:
  // The pipeline with the maths functions of Maths (see stage_maths.h); AdjustPixel is this with
  // the module's RoundedMaths. Defined in adjuster_pipeline.h, so that a benchmark can run the
  // real stages on maths that record.
  template <class Maths>
  void AdjustPixelWith(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const;

  // Colours per block of the batch path; its working arrays are on the stack.
  static constexpr std::size_t kBlockColours = 128;

  // The base pipeline on up to kBlockColours colours held as three arrays of channels, each
  // colour given what AdjustPixelWith<RoundedMaths> gives it.
  void AdjustBlock(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue,
                   std::size_t count) const;

  // Fields in this order; curves are read only while their cached slider value is non-zero, so
  // their initial content never matters. They are zeroed anyway to keep the object deterministic.
  AdjustmentCurve saturationCurve{};
  AdjustmentCurve toneCurve{};
  AdjustmentCurve blackCurve{};
  AdjustmentCurve cyanCurve{};
  AdjustmentCurve magentaCurve{};
  AdjustmentCurve yellowCurve{};
  double whiteX = 0.9502;  // target white X (Y is 1); starts at the reference white
  double whiteZ = 1.0875;
  std::uint8_t enabled = 0;
  std::int8_t cachedSaturation = 0;
  std::int8_t cachedTone = 0;
  std::int8_t cachedWhitePoint = 0;
  std::int8_t cachedBlack = 0;
  std::int8_t cachedCyan = 0;
  std::int8_t cachedMagenta = 0;
  std::int8_t cachedYellow = 0;

 private:
  // How AdjustPixels and AdjustPlanes adjust: one AdjustPixel call per colour, or blocks through
  // the base pipeline, with the range mapping before and after it for the range-limited adjuster.
  enum class BatchPath { kPerColour, kBlocks, kRangeLimitedBlocks };
  BatchPath ChooseBatchPath() const;
};

// Takes its input channels to lie in 32..255: stretches them to 0..255, runs the base pipeline,
// and squeezes the result back into 32..255.
class RangeLimitedColorAdjuster : public ColorAdjuster {
 public:
  void AdjustPixel(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) override;
};

// Inline: the pipeline runs it once per pixel.
inline void ColorAdjuster::ApplyCmykCurves(std::uint8_t& red, std::uint8_t& green,
                                           std::uint8_t& blue) const {
  const int c = cyanCurve[255 - red];
  const int m = magentaCurve[255 - green];
  const int y = yellowCurve[255 - blue];
  const int k = std::min({c, m, y});
  const int newK = blackCurve[k];
  // c - k, m - k, y - k and newK are never negative, so only the lower bound can act.
  red = static_cast<std::uint8_t>(std::max(255 - (c - k + newK), 0));
  green = static_cast<std::uint8_t>(std::max(255 - (m - k + newK), 0));
  blue = static_cast<std::uint8_t>(std::max(255 - (y - k + newK), 0));
}

}  // namespace slidepack
