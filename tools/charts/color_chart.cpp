// SPDX-License-Identifier: MIT
#include "color_chart.h"

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "tools/files/tool_error.h"

namespace slidepack::tooling {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

// ---- The chart's colours -------------------------------------------------------------------

constexpr int kHues = 24;  // every 15 degrees

// An HSL colour, rounded to the nearest level.
Rgb HslColor(double hue, double saturation, double lightness) {
  // Chroma is the spread between the largest and smallest channel and x is the middle channel
  // before the lift by m. Hue 30 at saturation 1 and lightness 0.5 gives chroma 1, sector 0.5, x
  // 0.5 and m 0, so the result is (255, 128, 0).
  const double chroma = (1.0 - std::fabs(2.0 * lightness - 1.0)) * saturation;
  const double sector = hue / 60.0;
  const double x = chroma * (1.0 - std::fabs(std::fmod(sector, 2.0) - 1.0));
  double r = 0, g = 0, b = 0;
  // Each 60-degree sector fixes which channel is largest and which is in the middle; the third
  // stays 0. HueRow passes hues 0 to 345, so the default case serves sector 5, as 345 / 60 = 5.75
  // truncates to 5.
  switch (static_cast<int>(sector)) {
    case 0:
      r = chroma, g = x;
      break;
    case 1:
      r = x, g = chroma;
      break;
    case 2:
      g = chroma, b = x;
      break;
    case 3:
      g = x, b = chroma;
      break;
    case 4:
      r = x, b = chroma;
      break;
    default:
      r = chroma, b = x;
      break;
  }
  const double m = lightness - chroma / 2.0;
  // For saturation and lightness within 0..1, v + m also stays within 0..1, so the rounded value
  // fits a byte.
  auto level = [m](double v) { return static_cast<std::uint8_t>(std::lround((v + m) * 255.0)); };
  return {level(r), level(g), level(b)};
}

// One colour per hue, at this HSL saturation and lightness.
std::vector<Rgb> HueRow(double saturation, double lightness) {
  std::vector<Rgb> row;
  for (int h = 0; h < kHues; ++h) {
    row.push_back(HslColor(h * 360.0 / kHues, saturation, lightness));
  }
  return row;
}

// Sixteen even steps with both ends included: 255 / 15 is exactly 17, so entry i is 17 * i, from 0
// to 255, and the + 7 for rounding changes nothing with these counts. The layouts divide or
// multiply by 16 and must follow if the number of steps changes.
std::vector<Rgb> Greys() {
  std::vector<Rgb> greys;
  for (int i = 0; i < 16; ++i) {
    const auto v = static_cast<std::uint8_t>((255 * i + 7) / 15);
    greys.push_back({v, v, v});
  }
  return greys;
}

// Skin-like colours from fair to deep, about as a camera renders them in sRGB.
const std::vector<Rgb> kSkins = {{243, 205, 180}, {224, 172, 138}, {194, 150, 130},
                                 {168, 117, 86},  {115, 82, 68},   {74, 48, 38}};

struct NamedColor {
  const char* name;
  Rgb rgb;
};
// The order here sets both the patches and the names under them. The panel and sweep layouts use a
// literal 8 for the number of entries, so adding or removing a colour means changing those too.
const std::vector<NamedColor> kSaturated = {{"red", {255, 0, 0}},      {"orange", {255, 128, 0}},
                                            {"yellow", {255, 255, 0}}, {"green", {0, 255, 0}},
                                            {"cyan", {0, 255, 255}},   {"blue", {0, 0, 255}},
                                            {"violet", {128, 0, 255}}, {"magenta", {255, 0, 255}}};

std::vector<Rgb> SaturatedColors() {
  std::vector<Rgb> colors;
  for (const NamedColor& c : kSaturated) {
    colors.push_back(c.rgb);
  }
  return colors;
}

// Works on a copy, so the caller's input colours survive to be recorded beside the result. The
// callback gets one run of packed RGB bytes and the number of colours, not of bytes; this relies
// on the three-byte arrays lying back to back in the vector. An empty callback or an empty list
// gives the colours back unchanged.
std::vector<Rgb> Adjusted(const std::vector<Rgb>& colors, const AdjustColors& adjust) {
  std::vector<Rgb> out = colors;
  if (adjust && !out.empty()) {
    adjust(out.front().data(), out.size());
  }
  return out;
}

// ---- Drawing -------------------------------------------------------------------------------

constexpr double kBackground = 96.0 / 255.0;  // a neutral mid-dark surround
// RenderLabelStrip turns this and kBackground back into the bytes 240 and 96, so its strips match
// the cairo pictures.
constexpr double kText = 240.0 / 255.0;
constexpr int kMargin = 16;

// Owns the cairo handles, so a RunError thrown in the middle of a drawing still releases them, the
// context before its surface. The picture is only borrowed and must stay alive until Finish has
// run. Pass it by reference: a copy would release the same handles again.
struct Canvas {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  ChartPicture* picture = nullptr;
  ~Canvas() {
    if (cr)
      cairo_destroy(cr);
    if (surface)
      cairo_surface_destroy(surface);
  }
};

// Must come before any drawing on the canvas. It clears the picture first, so no patches or PNG
// bytes from an earlier use remain.
void Start(Canvas& canvas, ChartPicture& picture, int width, int height) {
  picture = ChartPicture{};
  picture.width = width;
  picture.height = height;
  canvas.picture = &picture;
  canvas.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  canvas.cr = cairo_create(canvas.surface);
  // One check covers both calls above: cairo_create on a failed surface returns a context that
  // carries the surface's error. The handles are already in the canvas, so its destructor frees
  // them after the throw.
  if (cairo_status(canvas.cr) != CAIRO_STATUS_SUCCESS) {
    throw RunError(std::string("cairo could not start a picture: ") +
                   cairo_status_to_string(cairo_status(canvas.cr)));
  }
  cairo_set_source_rgb(canvas.cr, kBackground, kBackground, kBackground);
  cairo_paint(canvas.cr);
}

// Only the shown colour is painted, but the picture records the input colour too, with the
// rectangle, so each patch can be traced from its place to both values. Whole-pixel coordinates
// keep the edges free of blending. Cairo errors are not checked here; they stick to the context
// until Label or Finish looks.
void Patch(Canvas& canvas, int x, int y, int width, int height, const Rgb& input,
           const Rgb& shown) {
  cairo_set_source_rgb(canvas.cr, shown[0] / 255.0, shown[1] / 255.0, shown[2] / 255.0);
  cairo_rectangle(canvas.cr, x, y, width, height);
  cairo_fill(canvas.cr);
  canvas.picture->patches.push_back({x, y, width, height, input, shown});
}

// Text whose top-left corner is at (x, y), shrunk to fit maxWidth when it would not.
void Label(Canvas& canvas, double x, double y, const std::string& text, double size,
           double maxWidth = 1e9, bool bold = false) {
  cairo_t* cr = canvas.cr;
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  // Scales by the ratio of the widths: size 14 with an advance of 480 and a limit of 384 becomes
  // 14 * 384 / 480 = 11.2.
  if (extents.x_advance > maxWidth) {
    cairo_set_font_size(cr, size * maxWidth / extents.x_advance);
  }
  cairo_font_extents_t font;
  // Read after any shrinking, so that the ascent belongs to the final size. Cairo places text by
  // its baseline, and adding the ascent turns the top edge y into that baseline.
  cairo_font_extents(cr, &font);
  cairo_set_source_rgb(cr, kText, kText, kText);
  cairo_move_to(cr, x, y + font.ascent);
  cairo_show_text(cr, text.c_str());
  // A font cairo could not make leaves the words out without a word of its own.
  cairo_status_t status = cairo_status(cr);
  // The context, the font face and the scaled font each keep their own status, so all three are
  // asked, and the first failure is the one reported.
  if (status == CAIRO_STATUS_SUCCESS) {
    status = cairo_font_face_status(cairo_get_font_face(cr));
  }
  if (status == CAIRO_STATUS_SUCCESS) {
    status = cairo_scaled_font_status(cairo_get_scaled_font(cr));
  }
  if (status != CAIRO_STATUS_SUCCESS) {
    throw RunError(std::string("cairo could not draw the label \"") + text +
                   "\": " + cairo_status_to_string(status));
  }
  // Uses the width measured before shrinking. Non-empty text without a positive advance counts as
  // not drawn; the negated comparison also catches a NaN.
  if (!text.empty() && !(extents.x_advance > 0)) {
    throw RunError("cairo drew no glyphs for the label \"" + text + "\"");
  }
}

// Cairo calls this once for each chunk of the PNG, with the picture's byte vector as closure. No
// exception may pass through cairo's C frames, so a failed insert becomes a status, which comes
// back to Finish as the result of the write.
cairo_status_t AppendPng(void* closure, const unsigned char* data, unsigned int length) {
  auto* png = static_cast<std::vector<std::uint8_t>*>(closure);
  try {
    png->insert(png->end(), data, data + length);
  } catch (const std::exception&) {
    return CAIRO_STATUS_NO_MEMORY;
  }
  return CAIRO_STATUS_SUCCESS;
}

// The last step of a picture: the PNG holds what has been drawn by now. A cairo context keeps its
// first error, so checking it here also catches failures from the Patch calls, and a failed
// drawing is never encoded.
void Finish(Canvas& canvas) {
  cairo_surface_flush(canvas.surface);
  cairo_status_t status = cairo_status(canvas.cr);
  if (status == CAIRO_STATUS_SUCCESS) {
    status = cairo_surface_status(canvas.surface);
  }
  if (status != CAIRO_STATUS_SUCCESS) {
    throw RunError(std::string("cairo could not draw the chart: ") +
                   cairo_status_to_string(status));
  }
  const cairo_status_t written =
      cairo_surface_write_to_png_stream(canvas.surface, AppendPng, &canvas.picture->png);
  if (written != CAIRO_STATUS_SUCCESS) {
    throw RunError(std::string("cairo could not write the chart: ") +
                   cairo_status_to_string(written));
  }
}

// A row of patches left to right; returns the x after the last.
int PatchRow(Canvas& canvas, int x, int y, int width, int height, const std::vector<Rgb>& input,
             const std::vector<Rgb>& shown) {
  // Input and shown are paired by index, so shown needs at least as many entries as input.
  for (std::size_t i = 0; i < input.size(); ++i, x += width) {
    Patch(canvas, x, y, width, height, input[i], shown[i]);
  }
  return x;
}

// ---- The chart -----------------------------------------------------------------------------

constexpr int kChartPatch = 16;
// 384 divides evenly by 16, 6 and 8, so the grey, skin and saturated rows (patches of 24, 64 and
// 48 pixels) each fill the whole panel width.
constexpr int kPanelWidth = kHues * kChartPatch;  // 384
constexpr int kLightnessRows = 9;                 // 10% .. 90%
constexpr int kMutedRows = 3;                     // 30%, 50%, 70%
// What ChartPanel draws, top to bottom: heading, then label and patches of each section.
constexpr int kPanelHeight = 26 + (17 + kLightnessRows * kChartPatch + 10) +
                             (17 + kMutedRows * kChartPatch + 10) + (17 + 28 + 10) +
                             (17 + 36 + 10) + (17 + 36 + 3 + 14);

// One panel of the chart at (x, y): the input colours, or with adjust, the adjusted ones.
void ChartPanel(Canvas& canvas, int x, int y, const std::string& heading,
                const AdjustColors* adjust) {
  // Without an adjustment the shown colours equal the input, so the "before" panel records patches
  // whose two colours are the same.
  const auto show = [&](const std::vector<Rgb>& colors) {
    return adjust == nullptr ? colors : Adjusted(colors, *adjust);
  };
  Label(canvas, x, y, heading, 14, kPanelWidth, true);
  // Each step of y from here on has its term in kPanelHeight, which comes to 26 + 171 + 75 + 55 +
  // 63 + 70 = 460. Change a step and its term together, or the last section no longer fits the
  // picture.
  y += 26;

  Label(canvas, x, y, "hue 0-345\u00b0 across, lightness 10-90% down", 11, kPanelWidth);
  y += 17;
  for (int row = 0; row < kLightnessRows; ++row, y += kChartPatch) {
    // Lightness stops at 0.1 and 0.9 because at 0 and 1 every hue would be the same black or
    // white.
    const std::vector<Rgb> hues = HueRow(1.0, (row + 1) / 10.0);
    PatchRow(canvas, x, y, kChartPatch, kChartPatch, hues, show(hues));
  }
  y += 10;

  // Colours with all three channels up, as most of a photograph is: here saturation shows.
  Label(canvas, x, y, "the same hues muted (half saturation), lightness 30, 50, 70%", 11,
        kPanelWidth);
  y += 17;
  for (int row = 0; row < kMutedRows; ++row, y += kChartPatch) {
    const std::vector<Rgb> hues = HueRow(0.5, 0.3 + 0.2 * row);
    PatchRow(canvas, x, y, kChartPatch, kChartPatch, hues, show(hues));
  }
  y += 10;

  Label(canvas, x, y, "grey 0-255", 11, kPanelWidth);
  y += 17;
  const std::vector<Rgb> greys = Greys();
  PatchRow(canvas, x, y, kPanelWidth / 16, 28, greys, show(greys));
  y += 28 + 10;

  Label(canvas, x, y, "skin-like, fair to deep", 11, kPanelWidth);
  y += 17;
  // The 6 is the number of entries in kSkins; it gives patches 64 pixels wide.
  PatchRow(canvas, x, y, kPanelWidth / 6, 36, kSkins, show(kSkins));
  y += 36 + 10;

  Label(canvas, x, y, "saturated", 11, kPanelWidth);
  y += 17;
  const std::vector<Rgb> saturated = SaturatedColors();
  PatchRow(canvas, x, y, kPanelWidth / 8, 36, saturated, show(saturated));
  y += 36 + 3;
  // The names take up the last 14 pixels of the panel. Each starts 2 pixels inside its own
  // 48-pixel patch and may be 44 wide, so neighbouring names keep apart.
  for (std::size_t i = 0; i < kSaturated.size(); ++i) {
    Label(canvas, x + static_cast<int>(i) * (kPanelWidth / 8) + 2, y, kSaturated[i].name, 9,
          kPanelWidth / 8 - 4);
  }
}

// ---- The sweep -----------------------------------------------------------------------------

constexpr int kSweepLabel = 120;
constexpr int kSweepHue = 14;
constexpr int kSweepStripe = 10;  // height of each of the three hue stripes
// The grey, skin and saturated patches are as tall as the three hue stripes stacked, 30 pixels,
// which makes a strip one even band.
constexpr int kSweepRow = 3 * kSweepStripe;
constexpr int kSweepGap = 12;
constexpr int kGreyPatch = 14;
constexpr int kSkinPatch = 24;
constexpr int kSaturatedPatch = 18;
// The three hue stripes: dark, muted and light, so that every slider has something to move.
constexpr double kSweepSaturation[3] = {1.0, 0.5, 1.0};
// Paired by index with kSweepSaturation: stripe 0 is (1.0, 0.3), stripe 1 is (0.5, 0.5) and stripe
// 2 is (1.0, 0.75).
constexpr double kSweepLightness[3] = {0.3, 0.5, 0.75};

// One strip at (x, y): the chart's colours in compact form.
void SweepStrip(Canvas& canvas, int x, int y, const AdjustColors* adjust) {
  const auto show = [&](const std::vector<Rgb>& colors) {
    return adjust == nullptr ? colors : Adjusted(colors, *adjust);
  };
  for (int stripe = 0; stripe < 3; ++stripe) {
    const std::vector<Rgb> hues = HueRow(kSweepSaturation[stripe], kSweepLightness[stripe]);
    PatchRow(canvas, x, y + stripe * kSweepStripe, kSweepHue, kSweepStripe, hues, show(hues));
  }
  // The stripes share one x, so their width is added by hand: 24 * 14 + 12 = 348. From here on
  // PatchRow's return value places the next group.
  x += kHues * kSweepHue + kSweepGap;
  const std::vector<Rgb> greys = Greys();
  x = PatchRow(canvas, x, y, kGreyPatch, kSweepRow, greys, show(greys)) + kSweepGap;
  x = PatchRow(canvas, x, y, kSkinPatch, kSweepRow, kSkins, show(kSkins)) + kSweepGap;
  const std::vector<Rgb> saturated = SaturatedColors();
  PatchRow(canvas, x, y, kSaturatedPatch, kSweepRow, saturated, show(saturated));
}

}  // namespace

// Draws the same colours twice, side by side, and passes the adjustment only to the right-hand
// panel. Failures in cairo leave as RunError, so a returned picture has both its patches and its
// PNG.
ChartPicture RenderChart(const std::string& title, const AdjustColors& adjust) {
  ChartPicture out;
  // Three margins and two panels: 48 + 768 = 816 pixels wide. The height is 46 + 460 + 16 = 522.
  const int width = 3 * kMargin + 2 * kPanelWidth;
  const int top = kMargin + 30;
  const int height = top + kPanelHeight + kMargin;
  Canvas canvas;
  Start(canvas, out, width, height);
  Label(canvas, kMargin, kMargin - 4, title, 14, width - 2 * kMargin, true);
  ChartPanel(canvas, kMargin, top, "before", nullptr);
  ChartPanel(canvas, 2 * kMargin + kPanelWidth, top, "after", &adjust);
  Finish(canvas);
  return out;
}

// Draws one unadjusted strip as the reference, then one strip per row in the order given. With no
// rows, only the reference strip is drawn.
ChartPicture RenderSweep(const std::string& title, const std::vector<SweepRow>& rows) {
  ChartPicture out;
  // Must match the steps SweepStrip takes: 336 + 12 + 224 + 12 + 144 + 12 + 144 = 884. The
  // literals 16, 6 and 8 are the numbers of greys, skins and saturated colours.
  const int stripWidth = kHues * kSweepHue + kSweepGap + 16 * kGreyPatch + kSweepGap +
                         6 * kSkinPatch + kSweepGap + 8 * kSaturatedPatch;
  const int width = 2 * kMargin + kSweepLabel + stripWidth;
  const int rowStep = kSweepRow + 6;
  const int header = kMargin + 30 + 18;
  // For three rows this is 64 + 36 + 10 + 3 * 36 + 16 = 234; the 10 sets the reference strip apart
  // from the adjusted ones.
  const int height = header + rowStep + 10 + static_cast<int>(rows.size()) * rowStep + kMargin;
  Canvas canvas;
  Start(canvas, out, width, height);
  Label(canvas, kMargin, kMargin - 4, title, 14, width - 2 * kMargin, true);

  // Moves through the same widths and gaps as SweepStrip, so that each heading stands over its own
  // group.
  int x = kMargin + kSweepLabel;
  const int columnsY = kMargin + 28;
  Label(canvas, x, columnsY, "hues: dark, muted, light", 11, kHues * kSweepHue);
  x += kHues * kSweepHue + kSweepGap;
  Label(canvas, x, columnsY, "grey 0-255", 11, 16 * kGreyPatch);
  x += 16 * kGreyPatch + kSweepGap;
  Label(canvas, x, columnsY, "skin-like", 11, 6 * kSkinPatch);
  x += 6 * kSkinPatch + kSweepGap;
  Label(canvas, x, columnsY, "saturated", 11, 8 * kSaturatedPatch);

  int y = header;
  Label(canvas, kMargin, y + 8, "before", 12, kSweepLabel - 8, true);
  SweepStrip(canvas, kMargin + kSweepLabel, y, nullptr);
  y += rowStep + 10;
  for (const SweepRow& row : rows) {
    Label(canvas, kMargin, y + 8, row.label, 12, kSweepLabel - 8);
    // Every strip starts again from the original colours, so the adjustments of earlier rows do
    // not add up.
    SweepStrip(canvas, kMargin + kSweepLabel, y, &row.adjust);
    y += rowStep;
  }
  Finish(canvas);
  return out;
}

namespace {

// DejaVu Sans straight from its file (fonts-dejavu-core), drawn with FreeType alone: fontconfig's
// font lookup never returns when an allocation fails inside it, and cairo's text path can crash
// then, while FreeType reports the failure.
constexpr const char* kLabelFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A FreeType failure while labels are drawn ends the run: a picture is never written with its
// labels quietly missing.
[[noreturn]] void FreeTypeFailed(FT_Error error, const char* what) {
  // Running out of memory keeps its usual C++ exception type, so callers can tell it from other
  // failures, which become RunError.
  if (error == FT_Err_Out_Of_Memory) {
    throw std::bad_alloc();
  }
  throw RunError(std::string("FreeType could not ") + what + " (error " + std::to_string(error) +
                 ")");
}

// The label font, or no face when its file is not installed (strips are then drawn without
// words, as before any font was asked for).
struct FreeTypeFont {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FreeTypeFont() {
    if (const FT_Error error = FT_Init_FreeType(&library); error != 0) {
      library = nullptr;
      FreeTypeFailed(error, "start");
    }
    if (const FT_Error error = FT_New_Face(library, kLabelFontFile, 0, &face); error != 0) {
      face = nullptr;
      std::error_code missing;
      const bool installed = std::filesystem::exists(kLabelFontFile, missing);
      // Only a file known to be absent is accepted. If the lookup itself failed, or the file
      // exists but could not be opened, the error is raised. On this return the library stays open
      // with a null face, and the destructor closes it.
      if (!installed && !missing) {
        return;
      }
      // A constructor that throws never reaches its destructor, so the library has to be released
      // here by hand.
      FT_Done_FreeType(library);
      library = nullptr;
      FreeTypeFailed(error, "open the label font");
    }
  }
  ~FreeTypeFont() {
    // The face goes first, because closing the library also destroys the faces opened from it.
    if (face != nullptr) {
      FT_Done_Face(face);
    }
    if (library != nullptr) {
      FT_Done_FreeType(library);
    }
  }
  FreeTypeFont(const FreeTypeFont&) = delete;
  FreeTypeFont& operator=(const FreeTypeFont&) = delete;
};

// The characters of UTF-8 text; a byte that starts no well-formed character stands for itself.
std::vector<FT_ULong> Characters(const std::string& text) {
  std::vector<FT_ULong> characters;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length. Continuation bytes, and 0xC0 and 0xC1, which could only
    // start overlong forms, get length 1 and then fail the test for being formed, as they are not
    // below 0x80.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    // The shifted mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and
    // 4. For the degree sign, C2 B0, this gives 2, and the loop makes it 2 << 6 | 0x30 = 0xB0.
    FT_ULong character = length == 1 ? lead : lead & (0x7Fu >> length);
    // The length is checked against the end of the text here, before the loop reads any following
    // byte, so a sequence cut off at the end is never read past.
    bool formed = lead < 0x80 || (length > 1 && lead < 0xF5 && i + length <= text.size());
    for (std::size_t k = 1; formed && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      formed = (next & 0xC0) == 0x80;
      character = character << 6 | (next & 0x3Fu);
    }
    characters.push_back(formed ? character : lead);
    // After a malformed sequence only the lead byte is used up: E2 41 yields 0xE2 and then the
    // letter A.
    i += formed ? length : 1;
  }
  return characters;
}

// The width of text in pixels at the face's current size.
long TextWidth(FT_Face face, const std::vector<FT_ULong>& text) {
  long width = 0;
  for (const FT_ULong c : text) {
    if (const FT_Error error = FT_Load_Char(face, c, FT_LOAD_NO_HINTING); error != 0) {
      FreeTypeFailed(error, "measure a label");
    }
    // Advances are in 1/64 pixel and each is cut to whole pixels before adding. RenderLabelStrip
    // moves its pen in the same way and also without hinting, so the measured width is the drawn
    // width.
    width += face->glyph->advance.x >> 6;
  }
  return width;
}

}  // namespace

// Returns width * height packed RGB triples, top row first. Each label is measured at full size,
// shrunk if it is too wide, then blended glyph by glyph onto the plain background.
std::vector<std::uint8_t> RenderLabelStrip(int width, int height,
                                           const std::vector<StripLabel>& labels) {
  const auto background = static_cast<std::uint8_t>(std::lround(kBackground * 255.0));
  const auto text = static_cast<std::uint8_t>(std::lround(kText * 255.0));
  std::vector<std::uint8_t> rgb(
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, background);
  const FreeTypeFont font;
  if (font.face == nullptr) {
    return rgb;  // no font: the strip without its words
  }
  // Six tenths of the strip's height, but at least 4 pixels: a height of 20 gives size 12.
  const auto fullSize = static_cast<FT_UInt>(std::max(4L, std::lround(height * 0.6)));
  for (const StripLabel& label : labels) {
    // Leaves 2 pixels free on either side, within both the label and the strip. In a strip 160
    // wide, a label at x 100 with width 80 has min(80, 60) - 4 = 56 pixels. Labels with no room
    // left, or starting left of the strip, are skipped.
    const int room = std::min(label.width, width - label.x) - 4;
    if (room <= 0 || label.x < 0) {
      continue;
    }
    // Set again for each label, since the one before may have left the shared face at a smaller
    // size.
    if (const FT_Error error = FT_Set_Pixel_Sizes(font.face, 0, fullSize); error != 0) {
      FreeTypeFailed(error, "size a label");
    }
    const std::vector<FT_ULong> characters = Characters(label.text);
    const long natural = TextWidth(font.face, characters);
    if (natural > room) {  // shrunk to fit
      // Size 12 with a natural width of 84 and room for 56 becomes 12 * 56 / 84 = 8. At the floor
      // of 4 the text can still be too wide, and the pixel test below then cuts it off.
      const auto size = static_cast<FT_UInt>(std::max(4L, fullSize * room / natural));
      if (const FT_Error error = FT_Set_Pixel_Sizes(font.face, 0, size); error != 0) {
        FreeTypeFailed(error, "size a label");
      }
    }
    const long baseline = 3 + (font.face->size->metrics.ascender >> 6);
    long pen = label.x + 2;
    for (const FT_ULong c : characters) {
      if (const FT_Error error = FT_Load_Char(font.face, c, FT_LOAD_RENDER | FT_LOAD_NO_HINTING);
          error != 0) {
        FreeTypeFailed(error, "draw a label");
      }
      const FT_GlyphSlot glyph = font.face->glyph;
      const FT_Bitmap& bitmap = glyph->bitmap;
      for (unsigned row = 0; row < bitmap.rows; ++row) {
        // FreeType's bitmap_top counts upwards from the baseline while rows of the strip count
        // downwards, hence the subtraction.
        const long y = baseline - glyph->bitmap_top + static_cast<long>(row);
        for (unsigned column = 0; column < bitmap.width; ++column) {
          const long x = pen + glyph->bitmap_left + static_cast<long>(column);
          // Keeps a glyph inside its own label and the write inside the buffer: room is at most
          // width - label.x - 4, so x stays below width - 2.
          if (y < 0 || y >= height || x < label.x || x >= label.x + 2 + room) {
            continue;
          }
          // Rows are pitch bytes apart, which need not equal the bitmap's width.
          const unsigned coverage =
              bitmap.buffer[static_cast<std::ptrdiff_t>(row) * bitmap.pitch + column];
          std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                  static_cast<std::size_t>(x)) *
                                 3];
          for (int k = 0; k < 3; ++k) {
            // A rounded mix of the two greys: coverage 0 gives 96, 255 gives 240, and 128 gives
            // (96 * 127 + 240 * 128 + 127) / 255 = 168.
            p[k] = static_cast<std::uint8_t>(
                (background * (255 - coverage) + text * coverage + 127) / 255);
          }
        }
      }
      pen += glyph->advance.x >> 6;
    }
  }
  return rgb;
}

}  // namespace slidepack::tooling
